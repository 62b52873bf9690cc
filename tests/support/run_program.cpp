// Runs a built program the way a user's console would, on POSIX systems and
// on Windows: in a given folder, with standard input from a file (empty by
// default) and standard output captured.
#include "tests/support/test_support.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves it to the program to declare this variable.
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

// NAME=value settings override the inherited environment entry of that name.
std::vector<std::string> mergedEnvironment(std::vector<std::string> inherited,
                                           const std::vector<std::string>& overrides,
                                           bool namesIgnoreCase) {
    // The search for '=' starts at index 1, so an entry such as "=C:=C:\dir", which Windows keeps
    // per drive, has the name "=C:" and not an empty one. An entry without '=' is all name.
    const auto name = [&](const std::string& entry) {
        std::string n = entry.substr(0, entry.find('=', 1));
        if (namesIgnoreCase)
            for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return n;
    };
    for (const std::string& o : overrides) {
        const std::string n = name(o);
        // Earlier overrides are in the list too, so when a name is set twice the last setting
        // wins.
        std::erase_if(inherited, [&](const std::string& e) { return name(e) == n; });
        inherited.push_back(o);
    }
    return inherited;
}

#if defined(_WIN32)

// One argument as the C runtime's command-line parser reads it back.
std::string quoteArgument(const std::string& arg) {
    // An empty argument needs quotes as well, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string q = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there each is doubled and one more escapes
        // the quote, so one backslash and a quote become three backslashes and a quote. Before
        // other characters they pass unchanged.
        if (c == '"') backslashes = 2 * backslashes + 1;
        q.append(backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    // The closing quote follows these, so they are doubled to keep it from being escaped: two
    // trailing backslashes are written as four.
    q.append(2 * backslashes, '\\');
    return q + "\"";
}

// Paths handed over by a Linux CTest running us under wine name the host's
// root, which wine shows as drive Z:.
std::string windowsPath(const std::string& program) {
    return !program.empty() && program[0] == '/' ? "Z:" + program : program;
}

RunResult runNative(const std::vector<std::string>& argv, const fs::path& dir,
                    const std::vector<std::string>& env, const fs::path& input,
                    const fs::path& errors) {
    RunResult result;
    std::vector<std::string> inherited;
    if (char* block = GetEnvironmentStringsA()) {
        // The block is a row of null-terminated strings, and an empty string ends it.
        for (const char* p = block; *p; p += std::strlen(p) + 1) inherited.emplace_back(p);
        FreeEnvironmentStringsA(block);
    }
    std::vector<std::string> entries = mergedEnvironment(inherited, env, true);
    // Windows expects the environment block sorted by name without regard to case.
    std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return _stricmp(a.c_str(), b.c_str()) < 0;
    });
    std::string block;
    for (const std::string& e : entries) block += e + '\0';
    // Each entry brought its own null; this extra one ends the block.
    block += '\0';

    std::string commandLine;
    for (const std::string& a : argv) {
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += quoteArgument(a);
    }

    // The child can use only handles marked inheritable, so all three standard streams are created
    // with this.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in =
        CreateFileA(input.empty() ? "NUL" : input.string().c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
    HANDLE outRead = nullptr, outWrite = nullptr;
    if (in == INVALID_HANDLE_VALUE) return result;
    HANDLE err = CreateFileA(errors.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                             CREATE_ALWAYS, 0, nullptr);
    if (err == INVALID_HANDLE_VALUE || !CreatePipe(&outRead, &outWrite, &inheritable, 0)) {
        CloseHandle(in);
        if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
        return result;
    }
    // The reading end stays with the parent; the child needs only the writing end.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = outWrite;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::string dirText = dir.string();
    // The program is named separately from the command line, so no search path is used. The
    // command line is passed as a writable buffer, as the parameter asks.
    const BOOL started = CreateProcessA(argv[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        0, block.data(), dirText.c_str(), &startup, &process);
    CloseHandle(in);
    CloseHandle(err);
    // While the parent held this writing end open, the read loop below would not see the end of
    // the output.
    CloseHandle(outWrite);
    if (started) {
        char buffer[4096];
        DWORD n = 0;
        // The pipe is drained before waiting for the exit: a child that filled it would block, and
        // the wait would never end.
        while (ReadFile(outRead, buffer, sizeof buffer, &n, nullptr) && n > 0)
            result.output.append(buffer, n);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(outRead);
    return result;
}

// The console's text mode ends lines in CR LF; the tests compare lines.
std::string withoutCarriageReturns(const std::string& text) {
    std::string lines;
    // Only a CR directly before an LF goes: "a\r\r\n" becomes "a\r\n", and a lone CR stays.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
    return lines;
}

#else

// The full path of a program named without a folder, searched in our PATH.
std::string inPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (program.find('/') != std::string::npos || !path) return program;
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry in PATH means the current folder.
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // A name found nowhere comes back unchanged; execve then fails unless the child's folder holds
    // such a file.
    return program;
}

RunResult runNative(std::vector<std::string> argv, const fs::path& dir,
                    const std::vector<std::string>& env, const fs::path& input,
                    const fs::path& errors) {
    RunResult result;
    // execve does not search PATH itself. The lookup uses the parent's PATH, so a PATH among the
    // overrides affects only the child.
    argv[0] = inPath(argv[0]);
    std::vector<std::string> inherited;
    for (char** e = environ; *e; ++e) inherited.emplace_back(*e);
    const std::vector<std::string> entries = mergedEnvironment(inherited, env, false);
    // These arrays point into argv and entries, which must stay unchanged until execve. They are
    // built before the fork because allocating memory in the child is not async-signal-safe.
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (const std::string& e : entries) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string dirText = dir.string();
    const std::string inputText = input.empty() ? "/dev/null" : input.string();
    const std::string errorsText = errors.string();

    int out[2];
    if (pipe(out) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int in = open(inputText.c_str(), O_RDONLY);
        // Both files are opened before chdir, so relative paths to them start from the caller's
        // folder, not from dir.
        const int err = open(errorsText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err, 2) < 0 ||
            chdir(dirText.c_str()) != 0)
            _exit(127);
        // Descriptors 0, 1 and 2 now hold the copies, so the originals need not reach the program.
        close(in);
        close(err);
        close(out[0]);
        close(out[1]);
        execve(argp[0], argp.data(), envp.data());
        // Reached only when execve fails. The caller sees status 127, the same as for a failed
        // setup step above and what shells report for a command not found.
        _exit(127);
    }
    // The parent's copy of the writing end must go, or read would never return 0 once the child is
    // done.
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return result;
    }
    char buffer[4096];
    ssize_t n;
    // Reads to the end of the output before waitpid, since a child facing a full pipe could not
    // exit. A read interrupted by a signal is tried again; other errors end the loop and keep what
    // has arrived.
    while ((n = read(out[0], buffer, sizeof buffer)) != 0) {
        if (n > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return result;
    // A child killed by a signal has no exit code, so status keeps its initial value.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

#endif

}  // namespace

RunResult runProgram(const std::string& program, const fs::path& dir,
                     const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const fs::path& input) {
#if defined(_WIN32)
    std::vector<std::string> argv{windowsPath(program)};
#else
    std::vector<std::string> argv{program};
#endif
    argv.insert(argv.end(), args.begin(), args.end());
    // Standard error goes to a file, which needs no reader while the program
    // runs (a second pipe would need a second reader).
    const TempDir scratch;
    const fs::path errors = scratch.path / "stderr.txt";
    RunResult result = runNative(argv, dir, env, input, errors);
    std::error_code missing;
    // The file is absent when runNative gave up before creating it. With the error code argument,
    // exists reports trouble there instead of throwing.
    if (fs::exists(errors, missing)) {
        const Bytes text = readFile(errors);
        result.errors.assign(text.begin(), text.end());
        // The text is also echoed to our own standard error, so that it shows up in the test log.
        std::cerr << result.errors;
    }
#if defined(_WIN32)
    // Done after the run on both streams, so that expected texts can use plain LF on every
    // platform.
    result.output = withoutCarriageReturns(result.output);
    result.errors = withoutCarriageReturns(result.errors);
#endif
    return result;
}

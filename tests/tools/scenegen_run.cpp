/*
 * Runs scenegen through a POSIX shell that sends standard error to a file of its own, and turns
 * texts and folder trees into values a test can compare.
 */
#include "tests/tools/scenegen_run.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

ScenegenRun runScenegen(const fs::path& dir, const std::vector<std::string>& args) {
    const TempDir errors;
    const fs::path errFile = errors.path / "stderr.txt";
    // The program is $0 and args are "$@", so this shell passes each on unsplit; exec leaves the
    // program's own exit status in run.status.
    std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" 2>\"$SCENEGEN_STDERR\"",
                                          scenegenBinary()};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    const RunResult run = runProgram("sh", dir, shellArgs, {"SCENEGEN_STDERR=" + errFile.string()});
    std::ifstream in(errFile, std::ios::binary);
    return {run.status, run.output, std::string(std::istreambuf_iterator<char>(in), {})};
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::map<std::string, Bytes> snapshot(const fs::path& dir) {
    std::map<std::string, Bytes> files;
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).generic_string();
        // A folder gets an empty entry, so one that comes or goes shows too.
        files[name] = entry.is_regular_file() ? readFile(entry.path()) : Bytes{};
    }
    return files;
}

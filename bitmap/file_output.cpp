// Whole files through a temporary file and a rename. The file is written with
// the system's own calls, in large blocks, so that a failure comes with its
// reason (errno) and a picture takes a handful of calls.
#include "bitmap/file_output.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The most one call writes, well inside every system's count type.
constexpr std::size_t MaxCall = std::size_t{1} << 30;
// Names tried for the temporary file before giving up, and links followed.
constexpr int MaxTemporaryNames = 100;
constexpr int MaxLinkHops = 40;

#ifdef _WIN32
int createNew(const fs::path& p) {
    return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int openForWriting(const fs::path& p) {
    return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
}
long long writeSome(int fd, const std::uint8_t* src, std::size_t n) {
    return _write(fd, src, static_cast<unsigned>(n));
}
int closeFile(int fd) { return _close(fd); }
bool isRegularFile(int fd) {
    struct _stat64 st;
    return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}
// _chsize_s gives the error rather than setting errno.
bool cutTo(int fd, std::uint64_t size) {
    const errno_t e = _chsize_s(fd, static_cast<long long>(size));
    if (e != 0) errno = e;
    return e == 0;
}
int processId() { return _getpid(); }
bool writable(const fs::path& p) { return _waccess(p.c_str(), 2) == 0; }
// Windows has only a read-only flag, and the old file, being replaced, has it off.
void keepPermissions(const fs::path&, const fs::path&) {}
#else
int createNew(const fs::path& p) { return open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666); }
int openForWriting(const fs::path& p) { return open(p.c_str(), O_WRONLY | O_CREAT, 0666); }
long long writeSome(int fd, const std::uint8_t* src, std::size_t n) { return write(fd, src, n); }
int closeFile(int fd) { return close(fd); }
bool isRegularFile(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}
bool cutTo(int fd, std::uint64_t size) { return ftruncate(fd, static_cast<off_t>(size)) == 0; }
int processId() { return static_cast<int>(getpid()); }
bool writable(const fs::path& p) { return access(p.c_str(), W_OK) == 0; }
// The new file takes the old one's permission bits.
void keepPermissions(const fs::path& old, const fs::path& replacement) {
    std::error_code ec;
    const fs::file_status status = fs::status(old, ec);
    if (!ec) fs::permissions(replacement, status.permissions(), ec);
}
#endif

// Writes all the bytes; false with errno set.
bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long long n =
            writeSome(fd, bytes.data() + done, std::min(bytes.size() - done, MaxCall));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            errno = ENOSPC;  // no progress and no error: the device takes no more
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool fail(FileReport& report, const char* what, const std::string& path,
          const std::string& reason) {
    const std::string failed = std::string("Couldn't ") + what + " " + path;
    report.failure = Failure{failed + "!", failed + ": " + reason};
    return false;
}

std::string reasonOf(int error) { return std::generic_category().message(error); }

// Where a link, or a chain of links, at path leads; path when it is none. A
// chain too long is left to the open, which names the loop.
fs::path linkTarget(const fs::path& path) {
    fs::path p = path;
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) return p;
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return p;
}

// The old way: open the file as it is, write over it and cut it to the new
// length. Opening without truncating also keeps a device usable.
bool writeInPlace(const std::string& path, const std::vector<std::uint8_t>& bytes,
                  FileReport& report) {
    const int fd = openForWriting(fs::path(path));
    if (fd < 0) return fail(report, "create", path, reasonOf(errno));
    bool ok = writeAll(fd, bytes);
    int error = ok ? 0 : errno;
    const bool regular = isRegularFile(fd);
    if (ok && regular && !cutTo(fd, bytes.size())) {
        ok = false;
        error = errno;
    }
    if (closeFile(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) return true;
    // A regular file cut short is no picture; a link or a device in the
    // file's place is left alone.
    std::error_code ec;
    if (regular && fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
    return fail(report, "write", path, reasonOf(error));
}

enum class Outcome { Done, NotCreated, NotWritten, NotRenamed };

struct Attempt {
    Outcome outcome = Outcome::Done;
    std::string reason;
};

// Writes the bytes to a new file beside target and renames it over target.
Attempt replaceThroughTemporary(const fs::path& target, const std::vector<std::uint8_t>& bytes,
                                bool targetExists) {
    // Built as a path: the name keeps its own characters on every system.
    fs::path stem = ".";
    stem += target.filename();
    stem += ".";
    stem += std::to_string(processId());
    stem += ".";
    fs::path temporary;
    int fd = -1;
    for (int n = 0; n < MaxTemporaryNames && fd < 0; ++n) {
        fs::path name = stem;
        name += std::to_string(n) + ".tmp";
        temporary = target.parent_path() / name;
        fd = createNew(temporary);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return {Outcome::NotCreated, reasonOf(errno)};

    bool ok = writeAll(fd, bytes);
    int error = ok ? 0 : errno;
    if (closeFile(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    std::error_code ec;
    if (!ok) {
        fs::remove(temporary, ec);
        return {Outcome::NotWritten, reasonOf(error)};
    }
    if (targetExists) keepPermissions(target, temporary);
    // Replaces an existing file on every system: MinGW's library renames with
    // MoveFileExW and MOVEFILE_REPLACE_EXISTING.
    fs::rename(temporary, target, ec);
    if (ec) {
        const std::string reason = ec.message();
        fs::remove(temporary, ec);
        return {Outcome::NotRenamed, reason};
    }
    return {};
}

}  // namespace

bool writeFileSafely(const std::string& path, const std::vector<std::uint8_t>& bytes,
                     FileReport& report) {
    const fs::path target = linkTarget(fs::path(path));
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    const bool exists = fs::exists(status);
    // A file that may not be written is not replaced either: the open in
    // place gives the reason.
    if ((ec && status.type() != fs::file_type::not_found) ||
        (exists && (!fs::is_regular_file(status) || !writable(target))))
        return writeInPlace(path, bytes, report);

    const Attempt attempt = replaceThroughTemporary(target, bytes, exists);
    switch (attempt.outcome) {
        case Outcome::Done:
            return true;
        case Outcome::NotWritten:
            return fail(report, "write", path, attempt.reason);
        case Outcome::NotCreated:
        case Outcome::NotRenamed:
            // A read-only folder, say, that still lets the file itself be written.
            if (exists) return writeInPlace(path, bytes, report);
            return fail(report, "create", path, attempt.reason);
    }
    return false;
}

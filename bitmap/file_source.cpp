// Files as byte sources, through the system's own read calls: unlike a
// stream, they tell a failed read from the end of the file and give the
// reason, and many rows come in one call.
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "bitmap/byte_source.h"

namespace {

// The most one call asks for, well inside every system's count type.
constexpr std::uint64_t MaxCall = std::uint64_t{1} << 30;

#ifdef _WIN32
int openFile(const std::string& path) { return _open(path.c_str(), _O_RDONLY | _O_BINARY); }
long long readSome(int fd, std::uint8_t* dst, std::uint64_t n) {
    return _read(fd, dst, static_cast<unsigned>(n));
}
long long seekAhead(int fd, std::uint64_t n) {
    return _lseeki64(fd, static_cast<long long>(n), SEEK_CUR);
}
void closeFile(int fd) { _close(fd); }
// The file's type and, for a regular file, its size.
bool describe(int fd, bool& folder, std::optional<std::uint64_t>& size) {
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0) return false;
    folder = (st.st_mode & _S_IFMT) == _S_IFDIR;
    if ((st.st_mode & _S_IFMT) == _S_IFREG) size = static_cast<std::uint64_t>(st.st_size);
    return true;
}
#else
int openFile(const std::string& path) { return open(path.c_str(), O_RDONLY); }
long long readSome(int fd, std::uint8_t* dst, std::uint64_t n) { return read(fd, dst, n); }
long long seekAhead(int fd, std::uint64_t n) { return lseek(fd, static_cast<off_t>(n), SEEK_CUR); }
void closeFile(int fd) { close(fd); }
bool describe(int fd, bool& folder, std::optional<std::uint64_t>& size) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    folder = S_ISDIR(st.st_mode);
    if (S_ISREG(st.st_mode)) size = static_cast<std::uint64_t>(st.st_size);
    return true;
}
#endif

// A read may give fewer bytes than asked (a pipe, a signal); only 0 is the end.
std::uint64_t readFully(int fd, std::uint8_t* dst, std::uint64_t n, int& error) {
    std::uint64_t got = 0;
    while (got < n) {
        const long long r = readSome(fd, dst + got, std::min(n - got, MaxCall));
        if (r > 0) {
            got += static_cast<std::uint64_t>(r);
        } else if (r == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    return got;
}

}  // namespace

InputFile::InputFile(const std::string& path) {
    handle = openFile(path);
    if (handle < 0) return;
    bool folder = false;
    if (!describe(handle, folder, size) || folder) {
        closeFile(handle);
        handle = -1;
    }
}

InputFile::~InputFile() {
    if (handle >= 0) closeFile(handle);
}

ByteSource InputFile::source() {
    ByteSource source;
    source.size = size;
    source.read = [this, position = std::uint64_t{0}](std::uint8_t* dst, std::uint64_t n,
                                                      int& error) mutable -> std::uint64_t {
        std::uint64_t got = 0;
        if (dst) {
            got = readFully(handle, dst, n, error);
        } else if (size) {
            // A regular file is passed over without reading it.
            if (seekAhead(handle, n) < 0)
                error = errno;
            else
                got = std::min(n, *size - std::min(*size, position));
        } else {
            std::vector<std::uint8_t> scratch(
                static_cast<std::size_t>(std::min<std::uint64_t>(n, 1 << 16)));
            while (got < n && error == 0) {
                const std::uint64_t want = std::min<std::uint64_t>(n - got, scratch.size());
                const std::uint64_t r = readFully(handle, scratch.data(), want, error);
                got += r;
                if (r < want) break;
            }
        }
        position += got;
        return got;
    };
    return source;
}

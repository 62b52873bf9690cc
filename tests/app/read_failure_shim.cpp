// Preloaded into the program by the input tests (Linux only): reads of the
// file whose path ends in "/$READ_SHIM_FILE" give at most
// $READ_SHIM_MAX_CHUNK bytes a call, and fail with EIO from byte
// $READ_SHIM_FAIL_AT of the file on, as a failing disk does.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using ReadCall = ssize_t (*)(int, void*, size_t);

bool watched(int fd) {
    const char* name = std::getenv("READ_SHIM_FILE");
    if (!name || !*name) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    const size_t len = std::strlen(name);
    return static_cast<size_t>(n) > len && target[n - len - 1] == '/' &&
           std::strcmp(target + n - len, name) == 0;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n) {
    static const ReadCall real = reinterpret_cast<ReadCall>(dlsym(RTLD_NEXT, "read"));
    if (watched(fd)) {
        if (const char* chunk = std::getenv("READ_SHIM_MAX_CHUNK")) {
            const size_t most = std::strtoul(chunk, nullptr, 10);
            if (most > 0 && n > most) n = most;
        }
        if (const char* at = std::getenv("READ_SHIM_FAIL_AT")) {
            const off_t failAt = static_cast<off_t>(std::strtoll(at, nullptr, 10));
            const off_t position = lseek(fd, 0, SEEK_CUR);
            if (position >= failAt) {
                errno = EIO;
                return -1;
            }
            if (position + static_cast<off_t>(n) > failAt)
                n = static_cast<size_t>(failAt - position);
        }
    }
    return real(fd, buf, n);
}

// Kept apart from the rest of the program: the Windows headers declare names
// (such as Polygon) that clash with ours.
#include "app/open_result.h"

#include <string>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After <windows.h>, which it builds on.
#include <shellapi.h>

void openResult(const std::string& picture) {
    ShellExecuteA(nullptr, "open", picture.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

void openResult(const std::string& picture) {
#if defined(__APPLE__)
    char program[] = "open";
#else
    char program[] = "xdg-open";
#endif
    // Started directly, not through a shell, with the picture as its one
    // argument (never read as an option: a name starting with "-" goes as
    // "./-..."); its
    // input and output go nowhere so that it neither prints into our console
    // nor takes the Enter we wait for.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string file = picture.empty() || picture[0] != '-' ? picture : "./" + picture;
    char* argv[] = {program, file.data(), nullptr};
    pid_t pid;
    const int failed = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return;
    // The program goes on at once; a thread of its own collects the viewer's
    // exit status whenever it comes, so that it does not linger as a zombie
    // while we wait for Enter. (Ignoring SIGCHLD would do the same, but for
    // the whole process and everything it starts.)
    try {
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the viewer stays a zombie until we exit.
    }
}
#endif

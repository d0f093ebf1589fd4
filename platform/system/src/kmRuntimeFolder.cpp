/*
 * Chooses, creates and checks the per-user runtime folder: below XDG_RUNTIME_DIR if that is an
 * absolute path, else in /tmp with the user id in its name.
 */
#include "kmPlatform/kmRuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool kmRuntimeFolder(std::string& folder, std::string& error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        folder = std::string(runtime) + "/kelmarine";
    else
        folder = "/tmp/kelmarine-" + std::to_string(::geteuid());
    // A folder only this user can write: ours, a real directory, no group or other write.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link at this path fails the directory test below.
    // A folder that existed already gets the same checks.
    if (::lstat(folder.c_str(), &st) != 0) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = folder + " is not a private folder of this user";
        return false;
    }
    return true;
}

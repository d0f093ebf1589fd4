/*
 * Replaces a file by writing a uniquely named temporary file in the same folder, flushing it and
 * renaming it over the target. Staying in one folder keeps both names on one file system, which
 * rename needs.
 */
#include "kmAtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads errno, so it must run before close or unlink, which may change it.
std::string Reason(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// "/a/b" gives "/a", "/b" gives "/" and a bare name gives the current folder.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// write may accept only part of the data, so the loop goes on from done; a call interrupted by a
// signal is repeated.
bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool kmWriteFileAtomic(const std::string& path, const std::string& data, std::string& error) {
    std::random_device random;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        // Not ending in ".profile", so a folder listing never takes it for a profile.
        temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(random());
        // O_EXCL fails on an existing name instead of opening another writer's file; only that
        // case draws a new random name.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            error = Reason("cannot create", temp);
            return false;
        }
    }
    if (fd < 0) {
        error = Reason("cannot create", temp);
        return false;
    }
    if (!WriteAll(fd, data) || ::fsync(fd) != 0) {
        error = Reason("cannot write", temp);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    if (::close(fd) != 0) {
        error = Reason("cannot write", temp);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = Reason("cannot replace", path);
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself lasts only once the folder is on the disk.
    const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The file is already replaced, so a folder that cannot be opened does not make the call fail.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

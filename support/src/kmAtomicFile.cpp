#include "kmSupport/kmAtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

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

bool kmWriteFileAtomic(const std::string& path, const std::string& data, const kmAtomicWriteOptions& options,
                       kmAtomicWriteFailure& failure) {
    const auto fail = [&failure](const char* step, const std::string& file, int error) {
        failure = {step, file, error};
        return false;
    };
    std::random_device random;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(random());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.newFileMode);
        if (fd < 0 && errno != EEXIST)
            return fail("create", temp, errno);
    }
    if (fd < 0)
        return fail("create", temp, errno);
    const auto failTemp = [&](const char* step, int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(step, temp, error);
    };
    struct stat existing;
    if (options.keepMode && ::stat(path.c_str(), &existing) == 0 &&
        ::fchmod(fd, existing.st_mode & 07777) != 0)
        return failTemp("set mode", errno);
    if (!WriteAll(fd, data))
        return failTemp("write", errno);
    if (::fsync(fd) != 0)
        return failTemp("flush", errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return fail("close", temp, error);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return fail("replace", path, error);
    }
    // The rename itself lasts only once the folder is on the disk.
    const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        const bool lost = ::fsync(dir) != 0 && errno == EIO;
        ::close(dir);
        if (lost)
            return fail("flush folder", path, EIO);
    }
    return true;
}

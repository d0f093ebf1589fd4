/*
 * Replaces a file so that readers find either the old content or the complete new one. The data
 * goes to a temporary file beside the target, is flushed to disk and then renamed over it, and
 * each failing step is reported with its name, file and error number. Temporary names carry the
 * writer's process id, which lets a later successful write remove those left by processes that
 * have ended.
 */
#include "kmSupport/kmAtomicFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "a.txt" gives ".", "/a.txt" gives "/" and "/data/a.txt" gives "/data".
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

// The process id of a temporary name "<base>.tmp.<pid>.<number>", 0 when the
// name is not one.
pid_t TempOwner(std::string_view name, std::string_view base) {
    const std::string_view marker = ".tmp.";
    if (name.size() <= base.size() + marker.size() || name.substr(0, base.size()) != base ||
        name.substr(base.size(), marker.size()) != marker)
        return 0;
    const std::string_view rest = name.substr(base.size() + marker.size());
    const size_t dot = rest.find('.');
    // At most nine digits are allowed for the process id, so the largest, 999999999, fits a 32-bit
    // pid_t and stol cannot overflow.
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == rest.size() || dot > 9)
        return 0;
    const auto digits = [](std::string_view t) {
        return t.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(rest.substr(0, dot)) || !digits(rest.substr(dot + 1)))
        return 0;
    return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dot))));
}

} // namespace

int kmRemoveStaleAtomicTemps(const std::string& path) {
    const std::string folder = FolderOf(path);
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    // On success the stream owns dirFd, so closedir closes it; until then it also serves fstatat
    // and unlinkat.
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = TempOwner(entry->d_name, base);
        // This process's own files are kept, as another thread may be writing one right now.
        if (owner <= 0 || owner == ::getpid())
            continue;
        struct stat st;
        // A symbolic link is examined itself, not its target, so it fails the regular-file test.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        // Only a writer that is gone: a process id in use (even by another
        // program, after reuse) keeps its file.
        if (::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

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
        // O_EXCL refuses a name already in use instead of opening that file; the loop then tries
        // another random number, up to 16 times.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.newFileMode);
        if (fd < 0 && errno != EEXIST)
            return fail("create", temp, errno);
    }
    if (fd < 0)
        return fail("create", temp, errno);
    // Takes the error as an argument because close and unlink may overwrite errno.
    const auto failTemp = [&](const char* step, int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(step, temp, error);
    };
    struct stat existing;
    // Without this the replacement would get newFileMode in place of the old file's permissions. A
    // target that does not exist yet leaves newFileMode in force.
    if (options.keepMode && ::stat(path.c_str(), &existing) == 0 &&
        ::fchmod(fd, existing.st_mode & 07777) != 0)
        return failTemp("set mode", errno);
    if (!WriteAll(fd, data))
        return failTemp("write", errno);
    // Must come before the rename, or a crash could leave the target's name on a file whose data
    // never reached the disk.
    if (::fsync(fd) != 0)
        return failTemp("flush", errno);
    // The descriptor must not be closed a second time, even after an error, so this path does not
    // use failTemp.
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
        // Only EIO counts as a loss; a file system that cannot flush folders is accepted. On this
        // failure the new file is already in place.
        const bool lost = ::fsync(dir) != 0 && errno == EIO;
        ::close(dir);
        if (lost)
            return fail("flush folder", path, EIO);
    }
    kmRemoveStaleAtomicTemps(path);
    return true;
}

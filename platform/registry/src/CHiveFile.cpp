/*
 * Loads one registry hive file into a CRegistryHive and rewrites it through a caller's change
 * function. Load takes no lock and relies on Update replacing the file as a whole, so a reader
 * gets either the old or the new text. Update makes the folder, takes the lock, calls Load again,
 * runs the change and writes the serialised result, in that order. The lock lasts as long as the
 * local CFd that holds it, so every return path gives it up.
 */
#include "CHiveFile.h"

#include "kmSupport/kmAtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An owned file descriptor.
class CFd {
public:
    explicit CFd(int fd = -1) : m_fd(fd) {}
    ~CFd() { Reset(); }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    // Closes the descriptor; false when close reported an error.
    bool Reset() {
        // The member is cleared before closing, so a second Reset or the destructor cannot close a
        // descriptor number that has since been reused.
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    int m_fd;
};

// "/x/a.hive" gives "/x", "/a.hive" gives "/" and "a.hive" gives ".". "/" and "." give themselves,
// which is what ends the recursion in MakeFolders.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

kmRegStatus WriteError(const std::string& path, const char* step, int err) {
    const LONG code = (err == EACCES || err == EPERM || err == EROFS) ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    return kmRegStatus::Error(code, "cannot write registry hive '" + path + "': " + step + ": " +
                                        std::strerror(err));
}

// mkdir -p with mode 0700 for the folders it makes; 0 or errno.
int MakeFolders(const std::string& folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const std::string parent = FolderOf(folder);
    if (parent != folder) {
        if (const int err = MakeFolders(parent))
            return err;
    }
    // Another process may make the folder between the stat above and this call, so EEXIST is no
    // failure.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

} // namespace

CHiveFile::CHiveFile(std::string path) : m_path(std::move(path)), m_lockTimeout(5000) {
    if (const char* wait = std::getenv("KM_REGISTRY_LOCK_WAIT_MS"); wait && *wait) {
        char* end = nullptr;
        const long ms = std::strtol(wait, &end, 10);
        // The whole text must be a number from 0 to 600000: "250" waits 250 ms, while "250ms" or
        // "-1" keeps the default 5000.
        if (*end == '\0' && ms >= 0 && ms <= 600000)
            m_lockTimeout = std::chrono::milliseconds(ms);
    }
}

kmRegStatus CHiveFile::Load(CRegistryHive& hive) const {
    hive = CRegistryHive();
    // Without waiting: opening a FIFO put in the hive's place must not block.
    CFd fd(open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {}; // no hive yet
        return kmRegStatus::Error(ERROR_CANTREAD,
                                  "cannot read registry hive '" + m_path + "': " + std::strerror(errno));
    }
    struct stat st;
    // Checks the open descriptor rather than the path, so the file examined is the one read below.
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return kmRegStatus::Error(ERROR_CANTREAD, "registry hive '" + m_path + "' is not a regular file");
    if (static_cast<uint64_t>(st.st_size) > kMaxBytes)
        return kmRegStatus::Error(ERROR_BADDB, "registry hive '" + m_path + "' is larger than " +
                                                   std::to_string(kMaxBytes >> 20) +
                                                   " MiB; the file was left as it is");
    std::string text;
    char buf[16384];
    for (;;) {
        const ssize_t n = read(fd.Get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return kmRegStatus::Error(ERROR_CANTREAD,
                                      "cannot read registry hive '" + m_path + "': " + std::strerror(errno));
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > kMaxBytes) // grew while it was read
            return kmRegStatus::Error(ERROR_BADDB, "registry hive '" + m_path + "' is larger than " +
                                                       std::to_string(kMaxBytes >> 20) +
                                                       " MiB; the file was left as it is");
    }
    return CRegistryHive::Parse(text, m_path, hive);
}

kmRegStatus CHiveFile::Update(const Change& change) const {
    const std::string folder = FolderOf(m_path);
    if (const int err = MakeFolders(folder))
        return WriteError(m_path, "create folder", err);

    // The lock needs its own file because each write renames a new file over the hive; a lock on
    // the hive itself would stay with the replaced one.
    CFd lock(open((m_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.Valid())
        return WriteError(m_path, "open lock file", errno);
    // Another program that holds the lock for long (or hangs) must not hang this one.
    const auto giveUp = std::chrono::steady_clock::now() + m_lockTimeout;
    while (flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return WriteError(m_path, "lock", errno);
        // Tested only after a failed attempt, so a wait of 0 still tries once.
        if (std::chrono::steady_clock::now() >= giveUp)
            return kmRegStatus::Error(ERROR_LOCK_VIOLATION, "cannot write registry hive '" + m_path +
                                                                "': another program holds its lock");
        usleep(10000);
    }

    CRegistryHive hive;
    // Must run under the lock, or another writer's change could be lost. A failed load returns
    // here, before anything is written.
    if (kmRegStatus st = Load(hive); !st.ok())
        return st;
    bool changed = false;
    // The change runs with the lock held; calling Update on the same hive from inside it would
    // wait until the timeout. With `changed` still false the file stays untouched.
    if (kmRegStatus st = change(hive, changed); !st.ok() || !changed)
        return st;
    const std::string text = hive.Serialize();

    // A new hive is private to the user; a replaced one keeps its mode.
    kmAtomicWriteFailure failure;
    if (!kmWriteFileAtomic(m_path, text, kmAtomicWriteOptions{0600, true}, failure))
        return WriteError(m_path, failure.step, failure.error);
    return {};
}

// One hive file on disk: read it, or change it atomically under its lock.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "CRegistryHive.h"

class CHiveFile {
public:
    // A change to apply under the lock: returns its status and sets `changed`
    // when the hive must be written. Nothing is written unless it returns
    // success with `changed` set.
    using Change = std::function<kmRegStatus(CRegistryHive& hive, bool& changed)>;

    explicit CHiveFile(std::string path);

    // A hive larger than this is no settings file of ours: it is refused unread.
    static constexpr size_t kMaxBytes = 64u << 20;
    // How long Update waits for another program's lock before it gives up
    // (ERROR_LOCK_VIOLATION): 5 s, or KM_REGISTRY_LOCK_WAIT_MS (for tests).
    std::chrono::milliseconds LockTimeout() const { return m_lockTimeout; }

    // Reads and parses the file without a lock (writers replace it with one
    // rename, so a reader sees the old or the new file). A missing file or
    // folder gives an empty hive; anything but a regular file (a FIFO, a device)
    // is refused without waiting on it, and so is a file over kMaxBytes.
    kmRegStatus Load(CRegistryHive& hive) const;

    // Creates the folder when missing (mode 0700), takes the exclusive lock on
    // "<path>.lock", reads the file, applies the change, and when it asks for
    // it writes "<path>.tmp.XXXXXX" beside the file, flushes it, renames it over
    // the file and flushes the folder. The lock is held from the read to the
    // rename, so concurrent writers (threads or processes) lose nothing.
    kmRegStatus Update(const Change& change) const;

private:
    std::string m_path;
    std::chrono::milliseconds m_lockTimeout;
};

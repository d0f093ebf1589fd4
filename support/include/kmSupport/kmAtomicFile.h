// Whole-file replacement that a crash never leaves half done: the data goes to
// a new file beside the target, is flushed to the disk, renamed over the target,
// and the folder is flushed so that the rename lasts.
#pragma once

#include <string>
#include <sys/types.h>

#include "kmExport.h"

// Where a failed write stopped: the step, the file it worked on and errno.
struct kmAtomicWriteFailure {
    const char* step = nullptr; // "create", "set mode", "write", "flush", "close", "replace", "flush folder"
    std::string file;
    int error = 0;
};

struct kmAtomicWriteOptions {
    mode_t newFileMode = 0666; // before the process's umask
    bool keepMode = false;     // a replaced file keeps its permission bits
};

// True when path holds data. On failure path is untouched (unless only the
// folder flush failed, with EIO), the temporary file is removed and failure
// says why. The temporary name is path + ".tmp." + the process id + "." + a
// random number. After a successful write the temporary files of path that
// processes killed mid-write left behind are removed (see below).
KMSUPPORT_API bool kmWriteFileAtomic(const std::string& path, const std::string& data,
                                     const kmAtomicWriteOptions& options, kmAtomicWriteFailure& failure);

// Removes what writers of path that died mid-write left beside it: regular
// files of this user named path + ".tmp.<pid>.<number>" whose process no
// longer runs. A live writer's file is never touched. Returns how many went.
KMSUPPORT_API int kmRemoveStaleAtomicTemps(const std::string& path);

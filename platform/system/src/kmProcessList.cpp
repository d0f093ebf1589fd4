#include "kmPlatform/kmProcessList.h"

#include <cctype>
#include <climits>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

constexpr size_t kCommLength = 15; // TASK_COMM_LEN - 1

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReadFirstLine(const std::string& file, char end) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line, end);
    return line;
}

// The executable's file name: from /proc/<pid>/exe when readable, else argv[0].
bool LongNameMatches(const std::string& proc, const std::string& name) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink((proc + "/exe").c_str(), target, sizeof(target) - 1);
    if (n > 0) {
        std::string exe(target, size_t(n));
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        if (BaseName(exe) == name)
            return true;
    }
    return BaseName(ReadFirstLine(proc + "/cmdline", '\0')) == name;
}

// A zombie has ended; only its exit status waits to be collected.
bool IsZombie(const std::string& proc) {
    const std::string stat = ReadFirstLine(proc + "/stat", '\n');
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z';
}

} // namespace

bool kmIsProcessRunning(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    if (!dir)
        return false;
    const std::string wantedComm = name.substr(0, kCommLength);
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        const std::string proc = std::string("/proc/") + entry->d_name;
        // A process that ends meanwhile reads as empty and does not match.
        if (ReadFirstLine(proc + "/comm", '\n') != wantedComm)
            continue;
        // A name of 15 characters or more may have been cut to fit.
        if ((name.size() < kCommLength || LongNameMatches(proc, name)) && !IsZombie(proc))
            return true;
    }
    return false;
}

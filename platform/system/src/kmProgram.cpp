/*
 * Finds the running executable's folder through /proc/self/exe; the result ends in '/', or is
 * empty on failure.
 */
#include "kmPlatform/kmProgram.h"

#include <climits>
#include <unistd.h>

std::string kmProgramFolder() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return {};
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

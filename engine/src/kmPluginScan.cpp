/*
 * Turns a folder listing into plugin records, taking each entry through a chain of tests in which
 * loading comes late because it runs the library's code. Entry type, name and path are tested
 * first, then the ownership of the folder and of the opened file; only then is the library loaded
 * and asked for its description. An entry that fails is skipped and the scan goes on. Only the two
 * ownership tests report to the refusal callback.
 */
#include "kmPluginScan.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "kmNoCase.h"
#include "kmPlatform/CSharedLibrary.h"
#include "kmSupport/kmConvert.h"

namespace fs = std::filesystem;

bool kmIsPluginFileName(const std::string& name) {
    constexpr std::string_view prefix = KM_PLUGIN_FILE_PREFIX;
    // A name shorter than the prefix compares unequal here, so it needs no length test.
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    // Only the part from the last dot counts: "kmPlugin_a.SO" passes, "kmPlugin_a.so.1" ends in
    // ".1" and fails.
    return kmEqualNoCaseAZ(std::string_view(name).substr(dot), KM_PLUGIN_FILE_EXTENSION);
}

// On false, out may already hold the beginning of the path, so the caller must discard it.
bool kmPluginPathToUtf16(const std::string& path, char16_t (&out)[KM_PLUGIN_PATH_UNITS]) {
    const std::wstring wide = ConvertUTF8ToUnicode(path);
    if (ConvertUnicodeToUTF8(wide) != path)
        return false; // not valid UTF-8: no faithful record of this path exists
    size_t n = 0;
    for (const wchar_t wc : wide) {
        const uint32_t c = static_cast<uint32_t>(wc);
        const size_t units = c > 0xFFFF ? 2 : 1;
        // Keeps the last unit free for the terminator, and refuses a pair of which only one half
        // would fit.
        if (n + units > KM_PLUGIN_PATH_UNITS - 1)
            return false;
        if (units == 2) {
            // Characters above 0xFFFF become a surrogate pair. U+1F600 leaves 0xF600 after the
            // subtraction; its upper bits, 0x3D, give 0xD83D and its low ten bits, 0x200, give
            // 0xDE00.
            out[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(c);
        }
    }
    // The loop left at least one unit free, so this always writes a terminator, and it clears
    // whatever out held behind the path.
    std::fill(out + n, out + KM_PLUGIN_PATH_UNITS, u'\0');
    return true;
}

bool kmIsTrustedPluginOwner(uid_t owner, mode_t mode, std::string& reason) {
    if (owner != 0 && owner != ::geteuid()) {
        // The reasons are worded to follow "it is" or "its folder is" in kmScanPlugins.
        reason = "owned by user " + std::to_string(owner) + ", neither root nor this user";
        return false;
    }
    // Mode 0755 passes; 0775 fails on the group's write bit.
    if ((mode & (S_IWGRP | S_IWOTH)) != 0) {
        reason = "writable by others than its owner";
        return false;
    }
    return true;
}

namespace {

// One descriptor, closed on every way out.
class kmFd {
public:
    explicit kmFd(int fd) : m_fd(fd) {}
    ~kmFd() {
        // A failed open leaves -1 here, which must not be closed.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    kmFd(const kmFd&) = delete;
    kmFd& operator=(const kmFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

bool TrustedFolder(const std::string& folder, std::string& reason) {
    struct stat st;
    // stat follows links, so a linked folder is judged by its target.
    if (::stat(folder.c_str(), &st) != 0) {
        reason = std::string("cannot be examined: ") + std::strerror(errno);
        return false;
    }
    return kmIsTrustedPluginOwner(st.st_uid, st.st_mode, reason);
}

} // namespace

void kmScanPlugins(const std::string& folder, std::vector<_KM_PLUGIN_INFO>& plugins,
                   const kmPluginRefusal& refused) {
    if (folder.empty())
        return;
    const auto refuse = [&refused](const std::string& path, const std::string& reason) {
        if (refused)
            refused(path, reason);
    };
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be opened sets ec and skips the loop. An error while advancing ends the
    // scan but keeps the records already appended.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code statusError;
        // The entry itself: a symbolic link is not followed and not tried.
        if (!fs::is_regular_file(it->symlink_status(statusError)) || statusError)
            continue;
        if (!kmIsPluginFileName(it->path().filename().string()))
            continue;
        const std::string path = it->path().string();
        _KM_PLUGIN_INFO info;
        std::memset(&info, 0, sizeof(info));
        if (!kmPluginPathToUtf16(path, info.path))
            continue;
        std::string reason;
        // Tested once per matching file, so each plugin in a refused folder is reported with its
        // own path, and a folder without plugins reports nothing.
        if (!TrustedFolder(folder, reason)) {
            refuse(path, "its folder is " + reason);
            continue;
        }
        // Checked and loaded through the same descriptor: the file cannot be swapped in between.
        const kmFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (!kmIsTrustedPluginOwner(st.st_uid, st.st_mode, reason)) {
            refuse(path, "it is " + reason);
            continue;
        }
        CSharedLibrary library; // unloaded again when this entry is done, accepted or not
        // This path names the open descriptor, so fd must stay open until the library is loaded.
        if (!library.Open("/proc/self/fd/" + std::to_string(fd.Get())))
            continue;
        const auto getInfo = library.Function<KM_GET_PLUGIN_INFO>(KM_PLUGIN_GET_INFO_EXPORT);
        if (getInfo == nullptr)
            continue;
        // The plugin fills a separate record, so whatever it writes to path never reaches the
        // list.
        _KM_PLUGIN_INFO answer;
        std::memset(&answer, 0, sizeof(answer));
        if (getInfo(&answer) == 0)
            continue;
        // The plugin owns the description part only; the path is the engine's.
        std::memcpy(info.description, answer.description, sizeof(info.description));
        // The record holds copies only, so it stays valid once the library is unloaded at the end
        // of this pass.
        plugins.push_back(info);
    }
}

/*
 * Builds and removes an imitation of the sysfs USB folders below m_root, with a device folder and
 * a bus link for each simulated microphone. Create clears a leftover tree and lays down the fixed
 * folders, which Add needs; Remove undoes one Add, and Destroy takes down the whole tree. Deletion
 * goes by known names and uses rmdir for folders, so a foreign file stays, along with the folders
 * that hold it.
 */
#include "kmMicSimCore/CSimSysfsTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kDeviceDir = "/devices/virtual/kmmicsim/usb9";
constexpr const char* kBusDir = "/bus/usb/devices";
// Relative to /bus/usb/devices: three steps up reach m_root, so the links work wherever the root
// lies.
constexpr const char* kLinkTarget = "../../../devices/virtual/kmmicsim/usb9/";
// Add pairs these by index with its texts, and RemoveDeviceFolder deletes by this list, so a new
// name needs a text in Add too.
constexpr const char* kFiles[] = {"idVendor", "idProduct", "serial", "manufacturer", "product"};
// Folders of the tree, deepest first (the order they are removed in).
constexpr const char* kFolders[] = {"/devices/virtual/kmmicsim/usb9",
                                    "/devices/virtual/kmmicsim",
                                    "/devices/virtual",
                                    "/devices",
                                    "/bus/usb/devices",
                                    "/bus/usb",
                                    "/bus",
                                    ""};

std::string DeviceName(int position) {
    return "9-" + std::to_string(position);
}

// "9-<digits>": a name this tree makes.
bool OurName(const char* name) {
    // "9-12" passes; "9-" and "9-1.2" do not.
    if (std::strncmp(name, "9-", 2) != 0 || name[2] == '\0')
        return false;
    for (const char* p = name + 2; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// The names are collected before the caller deletes anything, so the folder does not change while
// it is being read. A folder that cannot be opened gives an empty list.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (OurName(e->d_name))
                names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

bool WriteText(const std::string& path, const std::string& text) {
    // O_NOFOLLOW makes the open fail if the path itself is a symbolic link, so nothing is written
    // through it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    const std::string line = text + "\n";
    const bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    // close comes first in the test so that it also runs after a failed write.
    return ::close(fd) == 0 && ok;
}

void RemoveDeviceFolder(const std::string& dir) {
    for (const char* f : kFiles)
        ::unlink((dir + "/" + f).c_str());
    ::rmdir(dir.c_str());
}

bool MakeFolder(const std::string& path, std::string& error) {
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
        // An existing folder is fine. lstat does not follow links, so a symbolic link to a folder
        // is refused.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        error = "\"" + path + "\" exists and is not a folder";
        return false;
    }
    error = "cannot create \"" + path + "\": " + std::strerror(errno);
    return false;
}

} // namespace

bool CSimSysfsTree::Create(std::string& error) {
    struct stat st {};
    if (::lstat(m_root.c_str(), &st) == 0) {
        // RemoveOurs takes the root away as well; the loop below makes it anew.
        if (!S_ISDIR(st.st_mode) || !RemoveOurs()) {
            error = "\"" + m_root + "\" exists and holds something kmMicSim did not make";
            return false;
        }
    }
    // Made from the root down: the reverse of kFolders.
    for (auto it = std::rbegin(kFolders); it != std::rend(kFolders); ++it)
        if (!MakeFolder(m_root + *it, error))
            return false;
    // Set only once all the folders stand; until then Destroy leaves the disk alone.
    m_created = true;
    return true;
}

bool CSimSysfsTree::Add(int position, const kmSimMicIdentity& mic, std::string& error) {
    const std::string name = DeviceName(position);
    const std::string dir = m_root + kDeviceDir + "/" + name;
    if (!MakeFolder(dir, error))
        return false;
    // Same order as kFiles. The two ids are shared by all microphones.
    const std::string texts[] = {"10c4", "eab0", mic.serial, mic.manufacturer, mic.product};
    for (size_t i = 0; i < std::size(kFiles); ++i) {
        if (!WriteText(dir + "/" + kFiles[i], texts[i])) {
            error = "cannot write \"" + dir + "/" + kFiles[i] + "\": " + std::strerror(errno);
            RemoveDeviceFolder(dir);
            return false;
        }
    }
    // The link is made last, so a device found through the bus folder already has its files. An
    // old link of that name goes first, because symlink fails on an existing path.
    const std::string link = m_root + kBusDir + "/" + name;
    ::unlink(link.c_str());
    if (::symlink((kLinkTarget + name).c_str(), link.c_str()) != 0) {
        error = "cannot create \"" + link + "\": " + std::strerror(errno);
        RemoveDeviceFolder(dir);
        return false;
    }
    return true;
}

// Reverse of Add: the link goes before the folder it points to.
void CSimSysfsTree::Remove(int position) {
    const std::string name = DeviceName(position);
    ::unlink((m_root + kBusDir + "/" + name).c_str());
    RemoveDeviceFolder(m_root + kDeviceDir + "/" + name);
}

bool CSimSysfsTree::Destroy() {
    if (!m_created)
        return true;
    // Cleared before the removal, so a second Destroy does nothing and returns true.
    m_created = false;
    return RemoveOurs();
}

bool CSimSysfsTree::RemoveOurs() {
    for (const std::string& name : Entries(m_root + kBusDir)) {
        const std::string link = m_root + kBusDir + "/" + name;
        struct stat st {};
        if (::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(link.c_str());
    }
    for (const std::string& name : Entries(m_root + kDeviceDir)) {
        const std::string dir = m_root + kDeviceDir + "/" + name;
        struct stat st {};
        if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            RemoveDeviceFolder(dir);
    }
    bool ok = true;
    // Deepest first, since rmdir takes only empty folders; the last entry, "", is the root itself.
    // A folder already gone counts as removed, while one with foreign content makes the result
    // false.
    for (const char* folder : kFolders)
        if (::rmdir((m_root + folder).c_str()) != 0 && errno != ENOENT)
            ok = false;
    return ok;
}

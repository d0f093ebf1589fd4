/*
 * Maps the two registry hives to files on disk and hands out keys that work on those files. The
 * folders are settled once, when the store is constructed, from the arguments or from the
 * environment. Opening or creating a key starts at a root key built from the hive's file path, and
 * the path is then walked by that key. The store itself keeps only folder names.
 */
#include "kmPlatform/CRegistryStore.h"

#include <cstdlib>

#include "CHiveFile.h"
#include "kmPlatform/kmUsbSysfs.h"
#include "kmSupport/kmFolders.h"

namespace {

// ${var} when it holds an absolute path, else ~/<fallback>; then "/kelmarine/registry".
std::string XdgRegistryFolder(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    // A relative value counts as unset, so "relative/dir" leads to the fallback below the home
    // folder and the hive never depends on the working directory.
    const std::string base = (v && v[0] == '/') ? std::string(v) : kmHomeFolder() + "/" + fallback;
    return base + "/kelmarine/registry";
}

std::string WithoutTrailingSlash(std::string folder) {
    if (folder.empty())
        return ".";
    // Stops at one character, so "/" survives while "/a//" becomes "/a".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace

CRegistryStore::CRegistryStore()
    : CRegistryStore(DefaultFolder(kmRegHive::CurrentUser), DefaultFolder(kmRegHive::LocalMachine),
                     kmUsbSysfsRoot()) {}

CRegistryStore::CRegistryStore(std::string currentUserFolder, std::string localMachineFolder,
                               std::string sysfsRoot)
    : m_currentUserFolder(WithoutTrailingSlash(std::move(currentUserFolder))),
      m_localMachineFolder(WithoutTrailingSlash(std::move(localMachineFolder))),
      m_sysfsRoot(std::move(sysfsRoot)) {}

std::string CRegistryStore::DefaultFolder(kmRegHive hive) {
    // An empty variable counts as unset. When it is set, both hives share this folder and only
    // their file names keep them apart.
    if (const char* root = std::getenv("KM_REGISTRY_ROOT"); root && *root)
        return root;
    return hive == kmRegHive::CurrentUser ? XdgRegistryFolder("XDG_CONFIG_HOME", ".config")
                                          : XdgRegistryFolder("XDG_DATA_HOME", ".local/share");
}

const std::string& CRegistryStore::Folder(kmRegHive hive) const {
    return hive == kmRegHive::CurrentUser ? m_currentUserFolder : m_localMachineFolder;
}

std::string CRegistryStore::HiveFile(kmRegHive hive) const {
    const std::string& folder = Folder(hive);
    const char* name = hive == kmRegHive::CurrentUser ? "current-user.hive" : "local-machine.hive";
    // The root folder already ends in a slash; adding another would give "//current-user.hive".
    return folder == "/" ? folder + name : folder + "/" + name;
}

CRegistryKey CRegistryStore::Root(kmRegHive hive, REGSAM access) const {
    // The empty path means the hive's own root. There is no status here, so an unreadable hive
    // shows up when the key is used.
    return CRegistryKey(HiveFile(hive), m_sysfsRoot, hive == kmRegHive::LocalMachine, {}, access);
}

kmRegStatus CRegistryStore::OpenKey(kmRegHive hive, const std::wstring& path, REGSAM access,
                                    CRegistryKey& key) const {
    return Root(hive).OpenSubKey(path, access, key);
}

kmRegStatus CRegistryStore::CreateKey(kmRegHive hive, const std::wstring& path, REGSAM access,
                                      CRegistryKey& key, bool* created) const {
    return Root(hive).CreateSubKey(path, access, key, created);
}

kmRegStatus CRegistryStore::Check(kmRegHive hive) const {
    // The parsed hive is thrown away; only the status of reading the whole file matters.
    CRegistryHive parsed;
    return CHiveFile(HiveFile(hive)).Load(parsed);
}

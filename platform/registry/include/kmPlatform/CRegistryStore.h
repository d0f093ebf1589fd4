// The suite's settings store: hives of keys with typed values, kept in files.
//
// Model: two hives, current user and local machine. A key has a name, values
// and sub-keys; a key path joins names with '\' ("Software\KELMARINE\kmVoxBench2").
// Key and value names compare without regard to case (kmRegNamesEqual) and keep
// the spelling they were created with. Values are text (REG_SZ, REG_EXPAND_SZ,
// REG_MULTI_SZ), 32-bit numbers (REG_DWORD) or bytes (REG_BINARY and every other
// type). Sub-keys are enumerated in the order they were created.
//
// Files: one text file per hive, "current-user.hive" in the current user's folder
// and "local-machine.hive" in the local machine's (format:
// docs/registry-hive.md). Default folders:
//   current user   ${XDG_CONFIG_HOME:-~/.config}/kelmarine/registry/
//   local machine  ${XDG_DATA_HOME:-~/.local/share}/kelmarine/registry/
// KM_REGISTRY_ROOT=<dir> puts both files in <dir>.
//
// Every operation reads the hive file anew, so a change written by another
// process shows at once. Every change is a read-modify-write of the whole file
// under an exclusive lock (flock on "<hive file>.lock" beside it), written to a
// temporary file in the same folder, flushed, renamed over the hive and the
// folder flushed: two processes writing one hive lose nothing, and a crash
// leaves the old or the new file, never half of one. A hive file that is not
// ours, is corrupt or is of a newer format version gives ERROR_BADDB with a
// message naming the file and the fault, and is never written over. A folder
// or file that cannot be written gives ERROR_ACCESS_DENIED (or ERROR_CANTWRITE
// for other I/O errors); reading a hive whose file does not exist gives an
// empty hive.
//
// Local machine only: the subtree "SYSTEM\CurrentControlSet\Enum\USB" is not in
// the file. It holds one key "VID_xxxx&PID_xxxx" (upper-case hex) per vendor and
// product of the attached USB devices, below it one key per device named by its
// serial number, with the REG_SZ value "ContainerID": the device's container id
// as braced lower-case GUID text (kmUsb.h). It is read from sysfs
// (kmUsbSysfs.h) at every access; it cannot be written (ERROR_ACCESS_DENIED).
// Its parents "SYSTEM", "SYSTEM\CurrentControlSet" and
// "SYSTEM\CurrentControlSet\Enum" always exist and list the next key of that
// path beside their own sub-keys.
#pragma once

#include <string>

#include "kmPlatform/CRegistryKey.h"
#include "kmPlatform/kmRegDefs.h"

enum class kmRegHive { CurrentUser, LocalMachine };

class CRegistryStore {
public:
    // Folders and sysfs root from the environment, read now (KM_REGISTRY_ROOT,
    // XDG_CONFIG_HOME, XDG_DATA_HOME, HOME; kmUsbSysfsRoot()).
    CRegistryStore();
    // Explicit folders; the USB subtree is read below `sysfsRoot`.
    CRegistryStore(std::string currentUserFolder, std::string localMachineFolder, std::string sysfsRoot);

    // The folders the environment gives.
    static std::string DefaultFolder(kmRegHive hive);

    const std::string& Folder(kmRegHive hive) const;
    // The hive's file: "<folder>/current-user.hive" or "<folder>/local-machine.hive".
    std::string HiveFile(kmRegHive hive) const;
    const std::string& SysfsRoot() const { return m_sysfsRoot; }

    // The root key of a hive, open with the given rights. It always exists.
    CRegistryKey Root(kmRegHive hive, REGSAM access = KEY_ALL_ACCESS) const;

    // Shortcuts for Root(hive).OpenSubKey / CreateSubKey.
    kmRegStatus OpenKey(kmRegHive hive, const std::wstring& path, REGSAM access, CRegistryKey& key) const;
    kmRegStatus CreateKey(kmRegHive hive, const std::wstring& path, REGSAM access, CRegistryKey& key,
                          bool* created = nullptr) const;

    // Reads and checks the hive's file: ERROR_SUCCESS for a good or missing
    // file, else the reason (ERROR_BADDB, ERROR_CANTREAD) with its message.
    kmRegStatus Check(kmRegHive hive) const;

private:
    std::string m_currentUserFolder;
    std::string m_localMachineFolder;
    std::string m_sysfsRoot;
};

// The store's files: where they live, other writers, concurrent writers,
// corrupt files and places that cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "RegistryTestEnv.h"
#include "kmPlatform/CRegistryStore.h"
#include "kmPlatform/kmRegistry.h"
#include "kmSupport/kmConvert.h"

namespace fs = std::filesystem;

namespace {

using kmtest::CEnvGuard;
using kmtest::RegistryTest;
using kmtest::RunInChild;

const std::wstring kDevices = L"SOFTWARE\\KELMARINE\\kmCore\\Devices";

TEST_F(RegistryTest, HivesLiveWhereTheEnvironmentSays) {
    // Both hives lie in one folder here, because the override variable applies to each of them.
    EXPECT_EQ(HiveFile(kmRegHive::CurrentUser), registryDir + "/current-user.hive");
    EXPECT_EQ(HiveFile(kmRegHive::LocalMachine), registryDir + "/local-machine.hive");
    CRegistryKey key;
    ASSERT_TRUE(Store().CreateKey(kmRegHive::LocalMachine, kDevices, KEY_ALL_ACCESS, key).ok());
    EXPECT_TRUE(fs::exists(registryDir + "/local-machine.hive"));
    // Creating a key writes the file of its own hive only.
    EXPECT_FALSE(fs::exists(registryDir + "/current-user.hive"));

    // Without KM_REGISTRY_ROOT: the XDG folders, else the home folder's defaults.
    CEnvGuard root("KM_REGISTRY_ROOT"), config("XDG_CONFIG_HOME"), data("XDG_DATA_HOME"), home("HOME");
    // The override wins over the XDG variables, so it has to go before they can be seen at work.
    root.Set(nullptr);
    config.Set((tmp / "config").c_str());
    data.Set((tmp / "data").c_str());
    EXPECT_EQ(HiveFile(kmRegHive::CurrentUser), tmp / "config/kelmarine/registry/current-user.hive");
    EXPECT_EQ(HiveFile(kmRegHive::LocalMachine), tmp / "data/kelmarine/registry/local-machine.hive");
    config.Set(nullptr);
    // A relative XDG value is treated like an unset one, so both hives now fall back to folders
    // below HOME.
    data.Set("relative/is/ignored");
    home.Set((tmp / "home").c_str());
    EXPECT_EQ(HiveFile(kmRegHive::CurrentUser), tmp / "home/.config/kelmarine/registry/current-user.hive");
    EXPECT_EQ(HiveFile(kmRegHive::LocalMachine),
              tmp / "home/.local/share/kelmarine/registry/local-machine.hive");
    // Nothing in this test makes the folders below tmp/home; creating the first key has to do it.
    ASSERT_TRUE(Store().CreateKey(kmRegHive::CurrentUser, L"Software", KEY_ALL_ACCESS, key).ok());
    EXPECT_TRUE(fs::exists(tmp / "home/.config/kelmarine/registry/current-user.hive"));
}

TEST_F(RegistryTest, OpenKeySeesWhatAnotherProcessWrote) {
    CRegistryKey record;
    ASSERT_TRUE(
        Store().CreateKey(kmRegHive::LocalMachine, kDevices + L"\\SN001", KEY_ALL_ACCESS, record).ok());
    // This handle stays open throughout the test, while others change the file behind it.
    ASSERT_TRUE(record.SetDword(L"DirVolume", 1).ok());

    ASSERT_EQ(RunInChild([] {
                  // Exit code 1 means the key was not found, 2 that changing it failed.
                  CRegistryKey k;
                  if (!CRegistryStore()
                           .OpenKey(kmRegHive::LocalMachine, kDevices + L"\\SN001", KEY_ALL_ACCESS, k)
                           .ok())
                      return 1;
                  CRegistryKey sub;
                  return k.SetDword(L"DirVolume", 2).ok() && k.CreateSubKey(L"Extra", KEY_READ, sub).ok() ? 0
                                                                                                          : 2;
              }),
              0);
    DWORD v = 0;
    std::vector<std::wstring> names;
    ASSERT_TRUE(record.QueryDword(L"DirVolume", v).ok());
    EXPECT_EQ(v, 2u) << "the open handle reads the file anew";
    ASSERT_TRUE(record.SubKeyNames(names).ok());
    // The sub-key made elsewhere shows up as well, so names are read anew just like values.
    EXPECT_EQ(names, std::vector<std::wstring>{L"Extra"});

    ASSERT_EQ(RunInChild([] {
                  return CRegistryStore().Root(kmRegHive::LocalMachine).DeleteSubTree(kDevices).ok() ? 0 : 1;
              }),
              0);
    // A handle whose key was deleted by someone else must say so, rather than return the old 2 or
    // report only a missing value.
    EXPECT_EQ(record.QueryDword(L"DirVolume", v).code, ERROR_KEY_DELETED);
}

// Writes `count` values (and every tenth time a sub-key) named after `writer` into one key.
int WriteMany(const std::wstring& writer, int count) {
    CRegistryKey key;
    // All writers use the same key; whoever comes second opens the one that is there.
    if (!CRegistryStore().CreateKey(kmRegHive::CurrentUser, L"Software\\Shared", KEY_ALL_ACCESS, key).ok())
        return 1;
    for (int i = 0; i < count; ++i) {
        const std::wstring name = writer + L"_" + std::to_wstring(i);
        // Return codes 2 and 3 tell a failed value from a failed sub-key. Writing through one key
        // keeps the writers contending for the same hive file, where a change based on an outdated
        // copy would wipe out the other's work.
        if (!key.SetDword(name, static_cast<DWORD>(i)).ok())
            return 2;
        CRegistryKey sub;
        // With a count of 100 this makes ten keys, for i = 0, 10 and so on up to 90.
        if (i % 10 == 0 && !key.CreateSubKey(name, KEY_READ, sub).ok())
            return 3;
    }
    return 0;
}

void ExpectAllWritten(const std::vector<std::wstring>& writers, int count) {
    CRegistryKey key;
    // A fatal assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(CRegistryStore().OpenKey(kmRegHive::CurrentUser, L"Software\\Shared", KEY_READ, key).ok());
    for (const auto& writer : writers)
        for (int i = 0; i < count; ++i) {
            const std::wstring name = writer + L"_" + std::to_wstring(i);
            // Starts at a number that no writer stores here, so a query that succeeds without
            // filling it in is noticed.
            DWORD v = 0xFFFF;
            ASSERT_TRUE(key.QueryDword(name, v).ok()) << ConvertUnicodeToUTF8(name) << " was lost";
            EXPECT_EQ(v, static_cast<DWORD>(i));
            CRegistryKey sub;
            if (i % 10 == 0) {
                EXPECT_TRUE(key.OpenSubKey(name, KEY_READ, sub).ok())
                    << ConvertUnicodeToUTF8(name) << " key was lost";
            }
        }
    std::vector<std::wstring> names;
    ASSERT_TRUE(key.SubKeyNames(names).ok());
    // The division rounds up, as i = 0 already makes a key: 100 gives 10 per writer and 40 gives
    // 4. The exact total also catches names listed twice or keys nobody asked for.
    EXPECT_EQ(names.size(), writers.size() * static_cast<size_t>((count + 9) / 10));
}

TEST_F(RegistryTest, ConcurrentProcessesLoseNothing) {
    constexpr int kCount = 100;
    const std::vector<std::wstring> writers = {L"alpha", L"beta"};
    std::vector<pid_t> children;
    for (const auto& w : writers) {
        const pid_t pid = fork();
        // _exit ends the child at once, so it neither runs the parent's exit handlers nor goes on
        // with the remaining tests.
        if (pid == 0)
            _exit(WriteMany(w, kCount));
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The exit code below means something only if the child ended normally and was not killed
        // by a signal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // Checked after both children have ended, so the file is in its final state.
    ExpectAllWritten(writers, kCount);
    // Nothing is left behind but the hive and its lock file.
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(registryDir))
        files.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"current-user.hive", "current-user.hive.lock"}));
}

// Threads need a test of their own, since some kinds of file lock belong to the whole process and
// would not keep its threads apart.
TEST_F(RegistryTest, ConcurrentThreadsLoseNothing) {
    constexpr int kCount = 40;
    const std::vector<std::wstring> writers = {L"one", L"two"};
    // WriteMany returns 0 to 3, so -1 shows a thread that never delivered a result.
    int results[2] = {-1, -1};
    {
        // Each thread writes its own array element. A jthread joins when it is destroyed, so the
        // end of this block waits for both, and the results may be read after it.
        std::jthread a([&] { results[0] = WriteMany(writers[0], kCount); });
        std::jthread b([&] { results[1] = WriteMany(writers[1], kCount); });
    }
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    ExpectAllWritten(writers, kCount);
}

struct BadHive {
    // The label that SCOPED_TRACE adds to a failure, to show which case it was.
    const char* what;
    // The complete content of the hive file, header line included where the case has one.
    std::string text;
};

TEST_F(RegistryTest, CorruptOrForeignHiveIsAnErrorAndStaysUntouched) {
    // Most cases start with a valid header and break one rule after it. "A" and "a" count as the
    // same key and "v" and "V" as the same value, because names compare without case. In the UTF-8
    // case 0xC3 announces a second byte that 0x28 cannot be. The qword case gives two bytes where
    // eight are needed, and the short dword one digit instead of eight.
    const BadHive cases[] = {
        {"foreign text", "[HKEY_CURRENT_USER\\Software]\n\"a\"=\"b\"\n"},
        {"empty file", ""},
        {"byte-order mark", "\xEF\xBB\xBFkelmarine-registry-hive 1\n"},
        {"newer version", "kelmarine-registry-hive 2\nkey \"Software\"\n"},
        {"bad version", "kelmarine-registry-hive one\n"},
        {"unterminated text", "kelmarine-registry-hive 1\nsz \"a\" \"b\n"},
        {"unknown escape", "kelmarine-registry-hive 1\nsz \"a\" \"\\q\"\n"},
        {"not UTF-8", "kelmarine-registry-hive 1\nsz \"a\" \"\xC3\x28\"\n"},
        {"key before parent", "kelmarine-registry-hive 1\nkey \"A\" \"B\"\n"},
        {"key twice", "kelmarine-registry-hive 1\nkey \"A\"\nkey \"a\"\n"},
        {"value twice", "kelmarine-registry-hive 1\ndword \"v\" 0x00000001\ndword \"V\" 0x00000002\n"},
        {"short dword", "kelmarine-registry-hive 1\ndword \"v\" 0x1\n"},
        {"odd hex", "kelmarine-registry-hive 1\nbinary \"v\" 0a1\n"},
        {"qword size", "kelmarine-registry-hive 1\nhex(11) \"v\" 0102\n"},
        {"unknown kind", "kelmarine-registry-hive 1\nfloat \"v\" 1.5\n"},
        {"missing data", "kelmarine-registry-hive 1\nsz \"v\"\n"},
    };
    const std::string file = HiveFile(kmRegHive::CurrentUser);
    fs::create_directories(registryDir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kmtest::WriteText(file, c.text);
        const kmRegStatus check = Store().Check(kmRegHive::CurrentUser);
        EXPECT_EQ(check.code, ERROR_BADDB);
        // The message has to name the file, so that a user knows which one to look at.
        EXPECT_NE(check.message.find(file), std::string::npos) << check.message;

        CRegistryKey key;
        // Getting the root key reports nothing about the file; the error comes with the calls on
        // it below.
        CRegistryKey root = Store().Root(kmRegHive::CurrentUser);
        EXPECT_EQ(Store().OpenKey(kmRegHive::CurrentUser, L"Software", KEY_READ, key).code, ERROR_BADDB);
        const kmRegStatus create =
            Store().CreateKey(kmRegHive::CurrentUser, L"Software\\New", KEY_ALL_ACCESS, key);
        // A create must not take an unreadable hive for an empty one, as saving would then replace
        // the user's data.
        EXPECT_EQ(create.code, ERROR_BADDB);
        EXPECT_FALSE(create.message.empty());
        EXPECT_EQ(root.SetDword(L"v", 5).code, ERROR_BADDB);
        EXPECT_EQ(root.DeleteValue(L"v").code, ERROR_BADDB);
        // None of these names needs to exist: the file is refused before the question comes up.
        EXPECT_EQ(root.DeleteSubTree(L"A").code, ERROR_BADDB);
        std::string message;
        EXPECT_EQ(kmRegCheckHive(HKEY_CURRENT_USER, &message), ERROR_BADDB);
        // The C-style call passes on the very text that the store gives.
        EXPECT_EQ(message, check.message);
        // Compared byte by byte after all the refused changes above.
        EXPECT_EQ(ReadFile(file), c.text) << "the file must not change";
    }
    kmtest::WriteText(file, "kelmarine-registry-hive 2\n");
    // A hive from a later version gets its own wording, so it is not mistaken for a damaged file.
    EXPECT_NE(Store().Check(kmRegHive::CurrentUser).message.find("newer"), std::string::npos);
    // The other hive is not concerned.
    CRegistryKey key;
    // The broken current-user file is still in place here, yet the local machine's hive can be
    // changed.
    EXPECT_TRUE(Store().CreateKey(kmRegHive::LocalMachine, kDevices, KEY_ALL_ACCESS, key).ok());
}

TEST_F(RegistryTest, AHiveThatIsNoFileIsTooLargeOrLockedIsRefusedWithoutWaiting) {
    const std::string file = HiveFile(kmRegHive::CurrentUser);
    fs::create_directories(registryDir);
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would
    // hang the test here. The code expected is the one for an unreadable file, not for a corrupt
    // one.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); // nobody ever writes into it
    EXPECT_EQ(Store().Check(kmRegHive::CurrentUser).code, ERROR_CANTREAD);
    fs::remove(file);

    kmtest::WriteText(file, "kelmarine-registry-hive 1\n");
    // One byte above the limit: 64 * 1024 * 1024 + 1 = 67108865. The header is valid, but the rest
    // reads as NUL bytes.
    ASSERT_EQ(::truncate(file.c_str(), (64 << 20) + 1), 0); // sparse: no real 64 MiB written
    const kmRegStatus big = Store().Check(kmRegHive::CurrentUser);
    EXPECT_EQ(big.code, ERROR_BADDB);
    // The padding could be refused as corrupt with the same code, so the text is what proves that
    // the size was the reason.
    EXPECT_NE(big.message.find("larger than 64 MiB"), std::string::npos) << big.message;
    fs::remove(file);

    // Another program holds the lock and does not let go: the write gives up.
    CEnvGuard wait("KM_REGISTRY_LOCK_WAIT_MS", "50");
    // O_CREAT, because the lock file need not exist yet.
    const int held = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file, not to the process, so this descriptor stands in the
    // store's way although both are in one program.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const kmRegStatus locked = Store().Root(kmRegHive::CurrentUser).SetDword(L"v", 1);
    EXPECT_EQ(locked.code, ERROR_LOCK_VIOLATION);
    EXPECT_NE(locked.message.find("another program holds its lock"), std::string::npos) << locked.message;
    ::close(held);
    // Closing the descriptor released the lock, while the lock file is still there: its mere
    // presence must not block a writer.
    EXPECT_TRUE(Store().Root(kmRegHive::CurrentUser).SetDword(L"v", 1).ok());
}

TEST_F(RegistryTest, AHiveWithManySiblingKeysAndValuesReadsBackWhole) {
    // Many siblings were once parsed in quadratic time; what matters here is that the
    // index used for that keeps the rules: names compare without case, each once.
    std::string text = "kelmarine-registry-hive 1\nkey \"S\"\n";
    constexpr int kKeys = 20000;
    // Each key line is followed by its own value, which equals the key's number, so a value filed
    // under the wrong key would show.
    for (int i = 0; i < kKeys; ++i)
        text += "key \"S\" \"K" + std::to_string(i) + "\"\ndword \"v\" 0x" + [i] {
            // Eight hex digits and the NUL; 12345 becomes "00003039".
            char b[9];
            std::snprintf(b, sizeof b, "%08x", unsigned(i));
            return std::string(b);
        }() + "\n";
    // Written as "s" and "k19999", while the file declared "S" and "K19999".
    text += "key \"s\" \"k19999\" \"Deep\"\nsz \"x\" \"y\"\n"; // parents found in any case
    const std::string file = HiveFile(kmRegHive::CurrentUser);
    fs::create_directories(registryDir);
    kmtest::WriteText(file, text);
    CRegistryKey key;
    // A key from the middle of the list, so that finding just the first or the last one is not
    // enough.
    ASSERT_TRUE(Store().OpenKey(kmRegHive::CurrentUser, L"S\\K12345", KEY_READ, key).ok());
    DWORD v = 0;
    ASSERT_TRUE(key.QueryDword(L"v", v).ok());
    EXPECT_EQ(v, 12345u);
    ASSERT_TRUE(Store().OpenKey(kmRegHive::CurrentUser, L"S\\K19999\\Deep", KEY_READ, key).ok());
    // A small file with the same shape: "A" and "a" below one parent are a duplicate and must
    // still be refused.
    kmtest::WriteText(file, "kelmarine-registry-hive 1\nkey \"S\"\nkey \"S\" \"A\"\nkey \"S\" \"a\"\n");
    EXPECT_EQ(Store().Check(kmRegHive::CurrentUser).code, ERROR_BADDB) << "a sibling listed twice";
}

// A registry folder that cannot be written: every change fails with a status, reads go on.
void ExpectWritesFail(const std::string& why) {
    SCOPED_TRACE(why);
    CRegistryKey key, sub;
    // Built here, so it takes its folders from the environment as it is when the helper runs.
    const CRegistryStore store;
    const kmRegStatus create =
        store.CreateKey(kmRegHive::LocalMachine, kDevices + L"\\SN002", KEY_ALL_ACCESS, key);
    EXPECT_FALSE(create.ok());
    // A failed write has to explain itself, not just return a code.
    EXPECT_FALSE(create.message.empty());
    CRegistryKey existing = store.Root(kmRegHive::LocalMachine);
    EXPECT_FALSE(existing.SetDword(L"DirVolume", 9).ok());
    // The calling test stored this value beforehand, so the failure comes from writing and not
    // from a missing name.
    EXPECT_FALSE(existing.DeleteValue(L"FolderLog").ok());
    HKEY h = nullptr;
    const DWORD dirVolume = 9;
    // Asking for write access succeeds although the folder is read-only; the refusal comes with
    // the write itself.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, (kDevices + L"\\SN001").c_str(), 0, KEY_READ | KEY_WRITE, &h),
              ERROR_SUCCESS);
    // The same failure has to come through the C-style interface. The size 4 is that of a DWORD.
    EXPECT_NE(RegSetValueEx(h, L"DirVolume", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dirVolume), 4),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

TEST_F(RegistryTest, UnwritablePlacesGiveWriteErrors) {
    {
        CRegistryKey record;
        // The content is prepared while the folder can still be written.
        ASSERT_TRUE(
            Store().CreateKey(kmRegHive::LocalMachine, kDevices + L"\\SN001", KEY_ALL_ACCESS, record).ok());
        ASSERT_TRUE(record.SetDword(L"DirVolume", 3).ok());
        ASSERT_TRUE(Store().Root(kmRegHive::LocalMachine).SetString(L"FolderLog", L"/x").ok());
    }
    const std::string before = ReadFile(HiveFile(kmRegHive::LocalMachine));

    // A read-only folder. Root ignores permission bits, so a root test run checks it as "nobody".
    fs::permissions(tmp.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // The file stays readable for everyone, which the reading check below needs, and writable for
    // its owner, so for an ordinary user the refusal has to come from the folder.
    fs::permissions(HiveFile(kmRegHive::LocalMachine), fs::perms::owner_read | fs::perms::owner_write |
                                                           fs::perms::group_read | fs::perms::others_read);
    // Read and enter, but no write bit for anyone: no file can be created, renamed or removed in
    // this folder.
    fs::permissions(registryDir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const int rc = RunInChild([] {
        // The group has to change first, because after setuid the process no longer has the right
        // to do it. Code 77 is reported when root rights cannot be dropped, and the test is then
        // skipped.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return 77;
        ExpectWritesFail("read-only folder");
        CRegistryKey record;
        DWORD v = 0;
        // Reading must go on and find the 3 stored before the folder was locked.
        const bool readable =
            CRegistryStore().OpenKey(kmRegHive::LocalMachine, kDevices + L"\\SN001", KEY_READ, record).ok() &&
            record.QueryDword(L"DirVolume", v).ok() && v == 3;
        // Expectations that fail in the child are recorded only there, so they have to travel back
        // as an exit code.
        return ::testing::Test::HasFailure() ? 1 : (readable ? 0 : 2);
    });
    if (rc == 77)
        GTEST_SKIP() << "cannot drop root rights here to test a read-only folder";
    EXPECT_EQ(rc, 0) << "1: a write succeeded, 2: reading failed";
    // The refused writes must not have changed a single byte.
    EXPECT_EQ(ReadFile(HiveFile(kmRegHive::LocalMachine)), before);
}

TEST_F(RegistryTest, RegistryRootUnderAFileGivesWriteErrors) {
    // Not even root can make a folder below a plain file.
    kmtest::WriteText(tmp / "plain", "not a folder");
    // Set before the store is built, because the store reads the variable only in its constructor.
    CEnvGuard root("KM_REGISTRY_ROOT", tmp / "plain/registry");
    {
        const CRegistryStore store;
        CRegistryKey key;
        const kmRegStatus st = store.CreateKey(kmRegHive::LocalMachine, kDevices, KEY_ALL_ACCESS, key);
        EXPECT_EQ(st.code, ERROR_CANTWRITE);
        // The message names the place that could not be written.
        EXPECT_NE(st.message.find("plain/registry"), std::string::npos) << st.message;
        EXPECT_EQ(store.Root(kmRegHive::CurrentUser).SetDword(L"v", 1).code, ERROR_CANTWRITE);
        // A hive file that cannot exist reads as an empty hive, so the key is merely not found and
        // no read error is reported.
        EXPECT_EQ(store.OpenKey(kmRegHive::CurrentUser, L"Software", KEY_READ, key).code,
                  ERROR_FILE_NOT_FOUND)
            << "reading finds an empty hive";
    }
    HKEY h = nullptr;
    // The null disposition is allowed, as that output is optional.
    EXPECT_NE(RegCreateKeyEx(HKEY_LOCAL_MACHINE, (kDevices + L"\\SN001").c_str(), 0, nullptr, 0,
                             KEY_READ | KEY_WRITE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    // A failed create leaves no handle, so there is nothing to close.
    EXPECT_EQ(h, nullptr);
    // The plain file in the way must not be replaced by a folder.
    EXPECT_EQ(ReadFile(tmp / "plain"), "not a folder");
}

} // namespace

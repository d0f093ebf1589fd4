// The single-instance guard: one holder per name, activation requests from a
// later copy, release, and the private runtime folder.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kmPlatform/CEvent.h"
#include "kmPlatform/CSingleInstance.h"
#include "kmTestKit/kmTestFiles.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Each test runs in its own process; its guards live in a runtime folder of its own.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no guard is created without a
        // folder of its own.
        ASSERT_FALSE(runtime.Path().empty());
        ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }
    kmtest::CTempDir runtime;
};

TEST_F(SingleInstanceTest, SecondCopyFailsAndActivatesTheFirst) {
    // Automatic reset: each Wait uses up one activation, so the second Wait proves a second
    // callback. Declared before the guard, the event also outlives the listener thread that sets
    // it.
    CEvent activated(false);
    std::atomic<int> requests{0};
    CSingleInstance first("kmMainFrameTest");
    ASSERT_TRUE(first.Acquire([&] {
        ++requests;
        activated.Set();
    })) << first.Error();
    EXPECT_TRUE(first.IsHeld());
    EXPECT_TRUE(first.Acquire()); // held already
    EXPECT_TRUE(fs::exists(runtime / "kelmarine/kmMainFrameTest.lock"));

    CSingleInstance second("kmMainFrameTest");
    // The second guard opens the lock file anew, and flock sets two open files against each other
    // even within one process.
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.IsHeld());
    EXPECT_FALSE(second.Error().empty());
    ASSERT_TRUE(second.Activate()) << second.Error();
    // Activate returns on the answer, which is sent before the callback runs, so the count can be
    // checked only after this wait.
    EXPECT_TRUE(activated.Wait(30s));
    ASSERT_TRUE(second.Activate()) << second.Error();
    EXPECT_TRUE(activated.Wait(30s));
    EXPECT_EQ(requests.load(), 2);

    // Another name is another guard.
    CSingleInstance other("kmOtherProgram");
    EXPECT_TRUE(other.Acquire()) << other.Error();

    // Once the first copy is gone, nobody answers and the guard is free.
    first.Release();
    EXPECT_FALSE(first.IsHeld());
    // Release removed the socket file, so there is nothing to connect to.
    EXPECT_FALSE(second.Activate());
    // A guard that failed before can be tried again with the same object.
    EXPECT_TRUE(second.Acquire()) << second.Error();
    EXPECT_EQ(requests.load(), 2);
}

TEST_F(SingleInstanceTest, DestroyingTheHolderFreesTheGuard) {
    {
        CSingleInstance first("kmScoped");
        ASSERT_TRUE(first.Acquire([] {}));
    }
    // Only the socket file goes; the lock file stays for the next holder.
    EXPECT_FALSE(fs::exists(runtime / "kelmarine/kmScoped.sock"));
    CSingleInstance again("kmScoped");
    EXPECT_TRUE(again.Acquire()) << again.Error();
}

TEST_F(SingleInstanceTest, UnsafeNamesAreRefused) {
    for (const std::string& name :
         std::vector<std::string>{"", ".hidden", "../escape", "a/b", "with space", std::string(65, 'x')}) {
        CSingleInstance guard(name);
        EXPECT_FALSE(guard.Acquire()) << name;
        EXPECT_FALSE(guard.Activate()) << name;
    }
    // 64 characters is the longest name allowed; the list above ends with one of 65.
    CSingleInstance longest(std::string(64, 'x'));
    EXPECT_TRUE(longest.Acquire()) << longest.Error();
}

TEST_F(SingleInstanceTest, RefusesAFolderOthersCanWriteOrALink) {
    const fs::path folder = fs::path(runtime.Path()) / "kelmarine";
    ASSERT_TRUE(fs::create_directory(folder));
    // Set with chmod because the umask could have removed the write bits when the folder was
    // created.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    CSingleInstance guard("kmShared");
    EXPECT_FALSE(guard.Acquire());

    fs::remove(folder);
    kmtest::CTempDir elsewhere;
    // The target is a private folder of this user, so the link is the only reason to refuse.
    fs::create_directory_symlink(elsewhere.Path(), folder);
    EXPECT_FALSE(guard.Acquire());
    // The refusal must come before the lock file is created through the link.
    EXPECT_FALSE(fs::exists(elsewhere / "kmShared.lock"));
}

TEST_F(SingleInstanceTest, FallsBackToTmpWithoutRuntimeFolder) {
    ::unsetenv("XDG_RUNTIME_DIR");
    // /tmp is shared, so the process id keeps this name apart from other runs.
    const std::string name = "kmFallback-" + std::to_string(::getpid());
    CSingleInstance guard(name);
    ASSERT_TRUE(guard.Acquire()) << guard.Error();
    const std::string folder = "/tmp/kelmarine-" + std::to_string(::geteuid());
    EXPECT_TRUE(fs::exists(folder + "/" + name + ".lock"));
    guard.Release();
    // Release leaves the lock file in place, and this one lies outside the temporary folder, so
    // the test removes it.
    fs::remove(folder + "/" + name + ".lock");
}

} // namespace

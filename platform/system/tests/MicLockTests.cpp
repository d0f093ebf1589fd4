// The per-microphone lock between the suite's programs (one process stands for two
// here: flock locks belong to open files, so two holders in one process exclude each
// other as two programs do).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "kmPlatform/CMicLock.h"
#include "kmTestKit/kmTestFiles.h"

namespace {

using namespace std::chrono_literals;

// Points the runtime folder at a temporary one, so the tests do not meet locks of real programs,
// and clears KM_DEVICE_SIM because it changes the lock path. The destructor puts both variables
// back.
class MicLock : public ::testing::Test {
protected:
    MicLock() {
        if (const char* v = std::getenv("XDG_RUNTIME_DIR"))
            saved = v;
        ::setenv("XDG_RUNTIME_DIR", tmp.Path().c_str(), 1);
        if (const char* v = std::getenv("KM_DEVICE_SIM"))
            savedSim = v;
        ::unsetenv("KM_DEVICE_SIM");
    }
    ~MicLock() override {
        if (saved.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        if (!savedSim.empty())
            ::setenv("KM_DEVICE_SIM", savedSim.c_str(), 1);
    }
    kmtest::CTempDir tmp;
    std::string saved, savedSim;
};

TEST_F(MicLock, OneHolderPerMicrophoneAndSerialCase) {
    CMicLock editor, kmdsp, other;
    std::string error;
    ASSERT_TRUE(editor.Acquire(L"SN-01", 0ms, error)) << error;
    // The holder asking again succeeds at once, and the other letter case still counts as the same
    // microphone.
    EXPECT_TRUE(editor.Acquire(L"sn-01", 0ms, error)) << "held already";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(kmdsp.Acquire(L"sn-01", 100ms, error)); // the same microphone in another case
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms) << "it waited before it gave up";
    EXPECT_TRUE(kmdsp.Busy());
    // The message shows the serial number as the caller wrote it, not the upper-case form used in
    // the file name.
    EXPECT_EQ(error, "the microphone sn-01 is in use by another program");

    EXPECT_TRUE(other.Acquire(L"SN-02", 0ms, error)) << error; // another microphone is free

    editor.Release();
    EXPECT_TRUE(kmdsp.Acquire(L"SN-01", 0ms, error)) << error;
    // A successful Acquire clears the busy state left by the failed one.
    EXPECT_FALSE(kmdsp.Busy());
}

TEST_F(MicLock, AWaitingHolderGetsTheLockOnceItIsFree) {
    CMicLock first, second;
    std::string error;
    ASSERT_TRUE(first.Acquire(L"W1", 0ms, error));
    std::thread releaser([&first] {
        std::this_thread::sleep_for(50ms);
        first.Release();
    });
    // The limit is far above the 50 ms hold, so a slow machine does not fail the test.
    EXPECT_TRUE(second.Acquire(L"W1", 5000ms, error)) << error;
    releaser.join();
}

TEST_F(MicLock, SerialNumbersNameOneFileInThePrivateFolder) {
    std::string error;
    const std::string path = CMicLock::LockPath(L"../x/y", error);
    // Letters become upper case and '/' becomes %2F, so "../x/y" turns into one file name,
    // "..%2FX%2FY", and cannot lead out of the folder.
    EXPECT_EQ(path, tmp.Path() + "/kelmarine/mic-..%2FX%2FY.lock");
    struct stat st {};
    // No lock was taken yet: LockPath alone has created the folder.
    ASSERT_EQ(::stat((tmp.Path() + "/kelmarine").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::setenv("KM_DEVICE_SIM", "/run/a.sock", 1); // a simulator's microphones are its own
    const std::string a = CMicLock::LockPath(L"S1", error);
    ::setenv("KM_DEVICE_SIM", "/run/b.sock", 1);
    const std::string b = CMicLock::LockPath(L"S1", error);
    ::unsetenv("KM_DEVICE_SIM");
    EXPECT_NE(a, b);
    // With KM_DEVICE_SIM unset again, the same serial number gives a third path.
    EXPECT_NE(a, CMicLock::LockPath(L"S1", error));
    CMicLock empty;
    EXPECT_FALSE(empty.Acquire(L"", 0ms, error));
    // An empty serial number is a refusal, which Busy keeps apart from a lock held by someone
    // else.
    EXPECT_FALSE(empty.Busy());
}

} // namespace

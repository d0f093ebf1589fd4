/*
 * Checks how CAudioSharedMem creates and closes its buffer, what it logs while doing so, and which
 * samples survive a write and read. The tests feed interleaved stereo ramps from Frames through
 * WriteFrames and compare what ReadAll returns, which is mono. The fixture owns the log, and Taken
 * hands over its pending records, so a later check sees just the records made since the previous
 * call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "kmAudioEngine/CAudioSharedMem.h"
#include "kmSupport/CKmLog.h"
#include "kmSupport/kmConvert.h"
#include "kmTestKit/kmTestLog.h"

namespace {

using namespace std::chrono_literals;

// The records the shared memory logs stay pending in the kit's TestLog (its
// writer waits an hour); the test takes them.
class SharedMemTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(log.IsLogging()); }
    std::vector<std::pair<kmLogEventType, std::wstring>> Taken() { return testLog.Take(); }
    // Interleaved stereo frames: left i / 1000, right -1.
    static std::vector<float> Frames(uint32_t count, uint32_t first = 0) {
        // Two floats per frame: frame i sits at 2 * i and 2 * i + 1. The constant -1 on the right
        // never occurs in the left ramp, so a sample from the wrong channel shows up in a
        // comparison.
        std::vector<float> f(2 * count);
        for (uint32_t i = 0; i < count; ++i) {
            f[2 * i] = float(first + i) / 1000.0f;
            f[2 * i + 1] = -1.0f;
        }
        return f;
    }
    static std::vector<float> ReadAll(CAudioSharedMem& mem) {
        // Room for 20000 floats exceeds the 12000 a full buffer holds, so one Read can return
        // everything. Read counts bytes, hence the division by sizeof(float) below.
        std::vector<float> out(20000);
        const uint64_t n = mem.Read(out.data(), out.size() * sizeof(float));
        EXPECT_EQ(n % sizeof(float), 0u);
        out.resize(n / sizeof(float));
        return out;
    }

    kmtest::TestLog testLog;
    // Bound to testLog's log, so it must stay declared after testLog: members are initialised in
    // declaration order.
    CKmLog& log = *testLog.get();
};

TEST_F(SharedMemTest, CreateBufferAndCloseLogTheirSteps) {
    {
        CAudioSharedMem mem(&log);
        EXPECT_FALSE(mem.IsEnabled());
        EXPECT_EQ(mem.GetFifo(), nullptr);
        ASSERT_TRUE(mem.CreateBuffer());
        EXPECT_TRUE(mem.IsEnabled());
        ASSERT_NE(mem.GetFifo(), nullptr);
        // The capacity is in bytes: 48000 / 4 = 12000 mono float samples.
        EXPECT_EQ(mem.GetFifo()->GetCapacity(), 48000u);
        // The order matters: CreateBuffer logs a Close before it allocates, even on a new object.
        const std::vector<std::pair<kmLogEventType, std::wstring>> created = {
            {kmLogEventInfo, L"AudioSharedMem: CreateBuffer"},
            {kmLogEventInfo, L"AudioSharedMem: Close"},
            {kmLogEventInfo, L"AudioSharedMem: alloc buffer memory OK"},
        };
        EXPECT_EQ(Taken(), created);
        mem.Close();
        EXPECT_EQ(mem.GetFifo(), nullptr);
        EXPECT_EQ(Taken(), (std::vector<std::pair<kmLogEventType, std::wstring>>{
                               {kmLogEventInfo, L"AudioSharedMem: Close"}}));
    }
    EXPECT_TRUE(Taken().empty()) << "nothing held: the destructor has nothing to close";
    {
        CAudioSharedMem mem(&log);
        ASSERT_TRUE(mem.CreateBuffer());
        // Discards the creation records, so the check after the scope sees just what the
        // destructor logs.
        Taken();
    }
    EXPECT_EQ(Taken(), (std::vector<std::pair<kmLogEventType, std::wstring>>{
                           {kmLogEventInfo, L"AudioSharedMem: Close"}}));
}

TEST_F(SharedMemTest, WriteFramesKeepsTheLeftChannelInOrder) {
    CAudioSharedMem mem(&log);
    ASSERT_TRUE(mem.CreateBuffer());
    // 480 frames (one packet) and 2500 frames (more than one gathering pass)
    const auto a = Frames(480);
    // Starts at 480, where the first packet ends, so the expected value is i / 1000 across both
    // writes.
    const auto b = Frames(2500, 480);
    mem.WriteFrames(a.data(), 480);
    mem.WriteFrames(b.data(), 2500);
    const auto got = ReadAll(mem);
    ASSERT_EQ(got.size(), 2980u);
    for (uint32_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], float(i) / 1000.0f) << "sample " << i;
}

TEST_F(SharedMemTest, FullBufferDropsTheNewestSamples) {
    CAudioSharedMem mem(&log);
    ASSERT_TRUE(mem.CreateBuffer());
    const auto f = Frames(13000);
    mem.WriteFrames(f.data(), 11900);
    // The offset is doubled because the data is interleaved: frame 11900 starts at float 23800.
    mem.WriteFrames(f.data() + 2 * 11900, 1100); // only 100 fit: 11900 .. 11999 are kept
    const auto got = ReadAll(mem);
    ASSERT_EQ(got.size(), 12000u); // 250 ms
    EXPECT_EQ(got.front(), 0.0f);
    EXPECT_EQ(got.back(), 11999 / 1000.0f);
}

TEST_F(SharedMemTest, NothingIsWrittenOrReadWithoutABuffer) {
    const auto f = Frames(10);
    CAudioSharedMem never(&log); // CreateBuffer never called
    never.WriteFrames(f.data(), 10);
    EXPECT_TRUE(ReadAll(never).empty());

    CAudioSharedMem closed(&log);
    ASSERT_TRUE(closed.CreateBuffer());
    closed.Close();
    closed.WriteFrames(f.data(), 10);
    EXPECT_TRUE(ReadAll(closed).empty());

    CAudioSharedMem open(nullptr); // no log attached: works, logs nothing
    ASSERT_TRUE(open.CreateBuffer());
    open.WriteFrames(nullptr, 10);
    open.WriteFrames(f.data(), 0);
    EXPECT_TRUE(ReadAll(open).empty());
    // A valid write after the null and zero-length ones shows that the buffer still accepts data.
    open.WriteFrames(f.data(), 10);
    EXPECT_EQ(ReadAll(open).size(), 10u);
}

} // namespace

// The engine's lifecycle on the fake audio backend and a simulated microphone
// (kmMicSim as a process, HID side only): Init, Start, Stop, Refresh, Shutdown,
// the device and volume operations, and the analysis getters while a view
// thread reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "CKmMicSimProcess.h"
#include "CKmRecordingNotifyTarget.h"
#include "kmAudioEngine/CAudioAnalyzer.h"
#include "kmAudioEngine/CAudioCapture.h"
#include "kmAudioEngine/CAudioRender.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmEngineFakeSupport.h"
#include "kmEngineTestSupport.h"
#include "kmSupport/kmMeter.h"

namespace {

// Drives an engine through its public calls and checks it from three sides: its own getters, the
// stream state and volume changes the fake backend recorded, and the captured log. The fixture
// hands the engine its log, config folder and enumerator factory before a test body runs, so a
// test only decides when Init, Start, Stop, Refresh and Shutdown happen. The two ids below both
// add the endpoints and query them afterwards. Where the order of steps matters, LinesInOrder and
// AllFound compare it against the log.
const std::wstring kMic = L"source:lifecycle_mic";
const std::wstring kOutput = L"sink:lifecycle_out";

// Position of each line in the log text, in the order given; -1 for a missing
// line. A line is found after the previous one.
std::vector<long> LinesInOrder(const std::string& text, const std::vector<std::string>& lines) {
    std::vector<long> at;
    size_t from = 0;
    for (const auto& line : lines) {
        const size_t pos = text.find(line, from);
        at.push_back(pos == std::string::npos ? -1 : long(pos));
        // A missing line leaves the search position alone, so later lines are still looked up. For
        // the text "A B C" and the lines A, X, C the result is 0, -1, 4. Moving past each hit lets
        // a repeated line in the list match its next occurrence. Matching is by substring, so a
        // short line also matches a longer one that begins with it.
        if (pos != std::string::npos)
            from = pos + line.size();
    }
    return at;
}

// Polls `done` for up to five seconds.
bool WaitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        // The deadline is tested only after `done` has failed, so a condition that already holds
        // returns without sleeping, and it is tried once more after the last sleep.
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Position 0 counts as found; only the -1 of a missing line fails. An empty list passes.
bool AllFound(const std::vector<long>& at) {
    return std::none_of(at.begin(), at.end(), [](long p) { return p < 0; });
}

// Members are destroyed in reverse order of declaration, so `engine` stays last: it goes first,
// while the backend, log and target it was given still exist.
class Lifecycle : public ::testing::Test {
protected:
    Lifecycle() : sim({"SN-L1:Q3000"}) {
        // The friendly name here differs from the endpoint's own "Microphone (Q3000)" on purpose:
        // a test that sees "Kelmarine Q3000" knows the name came from this entry, found through
        // the device name.
        config.Write("config.xml", "<config><p device_name=\"Q3000\" friendly_name=\"Kelmarine Q3000\" "
                                   "api=\"1\" fw=\"16\"/></config>");
        fake.AddEndpoint(MicEndpoint(kMic, 1, L"Microphone (Q3000)"));
        kmFakeEndpointSpec output;
        output.id = kOutput;
        output.flow = kmDataFlow::Render;
        output.friendlyName = L"Speakers";
        fake.AddEndpoint(output);
        fake.SetDefault(kmDataFlow::Render, kOutput);
        engine.SetLog(log.Log());
        CKMAudioEngineTestAccess::SetProgramFolder(engine, config.Folder());
        // Has to be set before Init, which would otherwise not open its devices on the fake
        // backend. The lambda keeps `this`, so the engine must not outlive the fixture.
        CKMAudioEngineTestAccess::SetEnumeratorFactory(engine, [this](std::shared_ptr<kmAudioEnumerator>& e) {
            e = fake.CreateEnumerator();
            return S_OK;
        });
    }
    // Runs before any member is destroyed. Some tests have already shut the engine down and one
    // never calls Init, so Shutdown has to accept both.
    ~Lifecycle() override { engine.Shutdown(); }

    CKmMicSimProcess sim;
    kmtest::CTempDir config;
    kmFakeAudio fake;
    CKmLogCapture log;
    CKmRecordingNotifyTarget target;
    CKMAudioEngine engine;
};

TEST_F(Lifecycle, BeforeInitEveryOperationAnswersItsDefault) {
    EXPECT_FALSE(engine.IsInit());
    EXPECT_FALSE(engine.IsStarted());
    engine.Start();
    engine.Stop();
    engine.Refresh(); // rediscovers microphones only: there is no capture engine to fill
    EXPECT_FALSE(engine.IsStarted());
    EXPECT_EQ(engine.GetCaptureDeviceCount(), 0u);
    EXPECT_EQ(engine.GetRenderDeviceCount(), 0u);
    EXPECT_EQ(engine.GetCaptureDevice(0), nullptr);
    EXPECT_EQ(engine.GetRenderDevice(0), nullptr);
    EXPECT_FALSE(engine.SetCaptureDevice(nullptr));
    EXPECT_FALSE(engine.SetRenderDevice(nullptr));
    // Values set without an engine are dropped, not kept for a later Init: the getters below still
    // answer 0, and the backend has recorded no volume change at the end of the test.
    engine.SetCaptureVol(0.5f);
    engine.SetRenderVol(0.5f);
    engine.MuteRender(true);
    EXPECT_EQ(engine.GetCaptureVol(), 0.0f);
    EXPECT_EQ(engine.GetRenderVol(), 0.0f);
    EXPECT_FALSE(engine.IsRenderMute());
    EXPECT_EQ(engine.GetPeakCapture(), 0.0f);
    EXPECT_EQ(engine.GetPeakRenderDBFS(), 0.0f);
    EXPECT_EQ(engine.GetSpectrumAmpIn(85), 0.0f);
    EXPECT_EQ(engine.GetDataPeakOut(0, 0), 0.0f);
    // Filled with -1 because 0 could be mistaken for copied silence; only an untouched buffer
    // still holds -1.
    std::vector<float> copy(4800, -1.0f);
    EXPECT_EQ(engine.CopyDataPeaksIn(copy.data(), 4800), 0);
    EXPECT_FALSE(engine.CopySpectrumOut(copy.data(), copy.data()));
    EXPECT_EQ(copy[0], -1.0f); // nothing written
    engine.SetBypass(false);
    EXPECT_FALSE(engine.IsBypass());
    EXPECT_EQ(engine.GetCaptureEngine(), nullptr);
    EXPECT_TRUE(fake.VolumeChanges(kMic).empty());
}

TEST_F(Lifecycle, InitOpensTheFirstOutputAndMicrophoneWithoutStarting) {
    engine.Init(&target);
    EXPECT_TRUE(engine.IsInit());
    EXPECT_FALSE(engine.IsStarted());
    ASSERT_EQ(engine.GetHidCaptureDeviceCount(), 1u);
    ASSERT_EQ(engine.GetCaptureDeviceCount(), 1u);
    EXPECT_EQ(engine.GetCaptureDevice(0)->name, L"Kelmarine Q3000");
    // One output endpoint gives two entries: "Default" comes first at index 0, then the endpoint
    // under its own name.
    ASSERT_EQ(engine.GetRenderDeviceCount(), 2u);
    EXPECT_EQ(engine.GetRenderDevice(0)->name, L"Default");
    EXPECT_EQ(engine.GetRenderDevice(1)->name, L"Speakers");
    // Index -1 and the count itself are outside both lists.
    for (const int index : {-1, 2, 1000}) {
        EXPECT_EQ(engine.GetRenderDevice(index), nullptr) << index;
        // The lists differ in length: 2 is the count of the render list, while the capture list
        // holds one entry, so its first index past the end is 1.
        EXPECT_EQ(engine.GetCaptureDevice(index == 2 ? 1 : index), nullptr) << index;
    }
    EXPECT_TRUE(fake.StreamInfo(kMic).initialized);
    EXPECT_TRUE(fake.StreamInfo(kOutput).initialized);
    // Init leaves the streams opened but idle; only the analyzer already runs.
    EXPECT_FALSE(fake.StreamInfo(kMic).started);
    ASSERT_NE(engine.GetAnalyzer(), nullptr);
    EXPECT_TRUE(engine.GetAnalyzer()->IsRunning());

    const std::string text = log.Text();
    EXPECT_TRUE(AllFound(LinesInOrder(
        text, {"CoreAudio: Init ...", "CoreAudio: CMMNotificationClient Init", "CoreAudio: RebuildRender",
               "CoreAudio: DestroyRender ...", "CoreAudio: RenderEngine Set Default Audio Device",
               "CoreAudio: RebuildCapture", "CoreAudio: DestroyCapture", "CoreAudio: call FillDevicesKM",
               "AudioCapture: [0]: Kelmarine Q3000"})))
        << text;
}

TEST_F(Lifecycle, StartRunsRenderThenCaptureAndRestartsWhenStarted) {
    engine.Init(&target);
    engine.Start();
    EXPECT_TRUE(engine.IsStarted());
    EXPECT_TRUE(fake.StreamInfo(kMic).started);
    EXPECT_TRUE(fake.StreamInfo(kOutput).started);
    engine.Start();
    EXPECT_TRUE(engine.IsStarted());
    engine.Stop();
    EXPECT_FALSE(engine.IsStarted());
    EXPECT_FALSE(fake.StreamInfo(kMic).started);

    const std::string text = log.Text();
    // Traces the restart: the second Start logs its own line, then a whole Stop of render and
    // capture, then starts both again. The last three lines belong to the test's own Stop. Render
    // comes before capture in both directions.
    const auto at = LinesInOrder(
        text, {"CoreAudio: Start", "AudioRender: StartRender", "AudioCapture: StartCapture",
               "CoreAudio: Start", "CoreAudio: Stop", "AudioRender: StopRender", "AudioCapture: StopCapture",
               "AudioRender: StartRender", "AudioCapture: StartCapture", "CoreAudio: Stop",
               "AudioRender: StopRender", "AudioCapture: StopCapture"});
    EXPECT_TRUE(AllFound(at)) << text;
}

// A stream that dies on its own is never silence with IsStarted true: the
// engine counts as stopped, the log says why, the studio hears of it, and a
// Start after a new set-up monitors again.
TEST_F(Lifecycle, AStreamThatDiesStopsTheEngineAndTellsTheStudio) {
    // Each case pairs a backend call with the message and log line its failure must cause:
    // GetNextPacket belongs to the microphone's stream, GetCurrentPadding to the output's.
    const struct {
        kmFakeAudioOp op;
        uint32_t message;
        const char* line;
    } cases[] = {
        {kmFakeAudioOp::GetNextPacket, KM_MSG_MIC_LIST_CHANGED,
         "CoreAudio: the microphone's stream was lost"},
        {kmFakeAudioOp::GetCurrentPadding, KM_MSG_RENDER_CHANGED, "CoreAudio: the output's stream was lost"},
    };
    engine.Init(&target);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The target keeps its messages across both cases, so only those that arrive after this
        // count belong to the current one.
        const size_t before = target.Messages().size();
        engine.Start();
        ASSERT_TRUE(engine.IsStarted());
        // Armed only once the engine runs, so that the running stream meets the error and not
        // Start itself. The stop then happens on another thread, which is why the checks below
        // poll.
        fake.FailNext(c.op, KM_AUDIO_E_DEVICE_INVALIDATED);
        EXPECT_TRUE(WaitFor([&] { return !engine.IsStarted(); }));
        EXPECT_TRUE(WaitFor([&] {
            const auto messages = target.Messages();
            return std::any_of(messages.begin() + long(before), messages.end(),
                               [&](const auto& m) { return m.message == c.message && !m.sent; });
        }));
        engine.Start(); // the dead side's thread is joined and started afresh
        EXPECT_TRUE(engine.IsStarted());
        engine.Stop();
    }
    const std::string text = log.Text(); // closes the log
    for (const auto& c : cases)
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
}

TEST_F(Lifecycle, RefreshStopsMonitoringAndRediscovers) {
    engine.Init(&target);
    engine.Start();
    ASSERT_TRUE(engine.IsStarted());
    engine.Refresh();
    EXPECT_FALSE(engine.IsStarted());
    // Still one: rediscovery replaces the list and does not append the same microphone again.
    EXPECT_EQ(engine.GetHidCaptureDeviceCount(), 1u);
    EXPECT_EQ(engine.GetCaptureDeviceCount(), 1u);
    engine.Start(); // the caller starts again
    EXPECT_TRUE(engine.IsStarted());
}

TEST_F(Lifecycle, ShutdownFreesEverythingInOrderAndInitBuildsAFreshSet) {
    engine.Init(&target);
    engine.Start();
    engine.Shutdown();
    EXPECT_FALSE(engine.IsInit());
    EXPECT_FALSE(engine.IsStarted());
    EXPECT_EQ(engine.GetCaptureEngine(), nullptr);
    EXPECT_EQ(engine.GetRenderEngine(), nullptr);
    EXPECT_EQ(engine.GetAnalyzer(), nullptr);
    EXPECT_EQ(engine.GetNotifyClient(), nullptr);
    EXPECT_EQ(engine.GetHidCaptureDeviceCount(), 0u);
    EXPECT_EQ(engine.GetRenderDeviceCount(), 0u);
    EXPECT_FALSE(fake.StreamInfo(kMic).started);

    engine.Init(&target);
    EXPECT_TRUE(engine.IsInit());
    EXPECT_EQ(engine.GetCaptureDeviceCount(), 1u);
    engine.Start();
    EXPECT_TRUE(engine.IsStarted());
    engine.Shutdown();

    const std::string text = log.Text();
    // Init logs the DestroyRender and DestroyCapture lines too. Beginning the search at the
    // Shutdown line skips those, so the matches prove that the streams stop before the engines are
    // freed, capture first.
    const auto at =
        LinesInOrder(text, {"CoreAudio: Shutdown", "CoreAudio: ClearDeviceKM ...", "CoreAudio: Stop",
                            "AudioRender: StopRender", "AudioCapture: StopCapture",
                            "CoreAudio: DestroyCapture", "CoreAudio: DestroyRender ...",
                            "CoreAudio: Shutdown OK", "CoreAudio: Init ...", "CoreAudio: Shutdown OK"});
    EXPECT_TRUE(AllFound(at)) << text;
}

TEST_F(Lifecycle, DeletingAnEngineWithoutShutdownUnregistersAndStopsIt) {
    auto second = std::make_unique<CKMAudioEngine>();
    second->SetLog(log.Log());
    CKMAudioEngineTestAccess::SetProgramFolder(*second, config.Folder());
    CKMAudioEngineTestAccess::SetEnumeratorFactory(*second, [this](std::shared_ptr<kmAudioEnumerator>& e) {
        e = fake.CreateEnumerator();
        return S_OK;
    });
    // Compared with a baseline, so the test depends only on what the second engine registers.
    const size_t before = fake.RegisteredClientCount();
    second->Init(&target);
    second->Start();
    ASSERT_EQ(fake.RegisteredClientCount(), before + 1);
    second.reset(); // no Shutdown
    EXPECT_EQ(fake.RegisteredClientCount(), before);
    EXPECT_FALSE(fake.StreamInfo(kMic).started);
    // A device change now reaches no freed engine.
    kmFakeEndpointSpec late;
    late.id = L"sink:late";
    late.flow = kmDataFlow::Render;
    late.friendlyName = L"Late";
    fake.AddEndpoint(late);
    // The fixture's own engine was never initialised here and has not been shut down yet, so this
    // line in the shared log comes from the deleted engine.
    EXPECT_NE(log.Text().find("CoreAudio: Shutdown OK"), std::string::npos);
}

TEST_F(Lifecycle, ASecondInitKeepsTheRunningSet) {
    engine.Init(&target);
    engine.Start();
    // The same pointer afterwards shows that a repeated Init does not rebuild. A fresh set needs a
    // Shutdown first.
    CAudioCapture* capture = engine.GetCaptureEngine();
    engine.Init(&target);
    EXPECT_EQ(engine.GetCaptureEngine(), capture);
    EXPECT_TRUE(engine.IsStarted());
}

// The views read the analysis results on their own threads, also while the
// user-interface thread builds and frees the engines (sanitizer builds catch a
// read of a freed part).
TEST_F(Lifecycle, AnalysisGettersAreSafeWhileTheEnginesComeAndGo) {
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    // Use no ASSERT between here and the join: its early return would destroy a joinable thread,
    // which ends the whole process.
    std::thread view([&] {
        while (!done.load()) {
            float sum = engine.GetPeakCapture() + engine.GetPeakRender() + engine.GetPeakCaptureDBFS() +
                        engine.GetPeakRenderDBFS();
            for (int x = 0; x < 64; ++x)
                sum += engine.GetDataPeakIn(x, 0) + engine.GetDataPeakOut(x, 0) + engine.GetSpectrumAmpIn(x) +
                       engine.GetSpectrumAmpOut(x) + engine.GetSpectrumAmpPeakIn(x) +
                       engine.GetSpectrumAmpPeakOut(x);
            // The whole-array copies, as the views read them.
            std::vector<float> peaks(4800), amp(4096), peak(4096);
            // Each copy is whole or nothing; the two may straddle an Init or a Shutdown.
            const int copiedIn = engine.CopyDataPeaksIn(peaks.data(), 4800);
            const int copiedOut = engine.CopyDataPeaksOut(peaks.data(), 4800);
            EXPECT_TRUE(copiedIn == 0 || copiedIn == 4800) << copiedIn;
            EXPECT_TRUE(copiedOut == 0 || copiedOut == 4800) << copiedOut;
            if (engine.CopySpectrumIn(amp.data(), peak.data()) &&
                engine.CopySpectrumOut(amp.data(), peak.data()))
                sum += amp[85] + peak[85] + peaks[0];
            // Also catches a NaN from any getter, since it spreads through the sum and every
            // comparison with it is false.
            EXPECT_GE(sum, 0.0f);
            reads.fetch_add(1);
        }
    });
    for (int round = 0; round < 3; ++round) {
        engine.Init(&target);
        engine.Start();
        const long before = reads.load();
        // Waits for five more complete passes, so each round really has reads while the engine is
        // up; without it a round could end before the view thread runs.
        while (reads.load() < before + 5)
            std::this_thread::yield();
        engine.Shutdown();
    }
    done.store(true);
    view.join();
    EXPECT_GT(reads.load(), 0);
}

TEST_F(Lifecycle, MeterGettersFollowTheEndpointMeters) {
    engine.Init(&target);
    // 0.5 is 20 * log10(0.5) = -6.02 dB and 1.0 is 0 dB. The plain peak getters put that level
    // through the meter scale; the DBFS getters, despite their name, return the linear value
    // unchanged.
    fake.SetPeak(kMic, 0.5f);
    fake.SetPeak(kOutput, 1.0f);
    // Meter percent needs the pipeline only; the linear peaks need both streams running.
    EXPECT_NEAR(engine.GetPeakCapture(), PPM2Percent(20.0f * std::log10(0.5f)), 1e-4);
    EXPECT_NEAR(engine.GetPeakRender(), 100.0f, 1e-4); // full scale: full deflection
    EXPECT_EQ(engine.GetPeakCaptureDBFS(), 0.0f);
    engine.Start();
    EXPECT_EQ(engine.GetPeakCaptureDBFS(), 0.5f);
    EXPECT_EQ(engine.GetPeakRenderDBFS(), 1.0f);
}

TEST_F(Lifecycle, VolumesReachTheStreamsAndTheOwnRenderChangeIsNotReported) {
    engine.Init(&target);
    engine.SetCaptureVol(0.75f);
    EXPECT_EQ(engine.GetCaptureVol(), 0.75f);
    const auto micChanges = fake.VolumeChanges(kMic);
    ASSERT_FALSE(micChanges.empty());
    EXPECT_EQ(micChanges.back().level, 0.75f);
    EXPECT_TRUE(micChanges.back().context.IsNull());

    engine.SetRenderVol(0.3f);
    EXPECT_EQ(engine.GetRenderVol(), 0.3f);
    const auto outChanges = fake.VolumeChanges(kOutput);
    ASSERT_FALSE(outChanges.empty());
    EXPECT_EQ(outChanges.back().level, 0.3f);
    // The context marks the change as the engine's own, so its notification is not passed on to
    // the studio. The capture volume above carries a null context.
    EXPECT_EQ(outChanges.back().context, KM_ENGINE_EVENT_CONTEXT);
    // Without this wait the empty list would prove nothing, as the callback might simply not have
    // run yet.
    ASSERT_TRUE(fake.WaitNotifications(2000));
    EXPECT_TRUE(target.Messages().empty());

    // Another party's change comes as 1234: the volume's bits, the mute state.
    fake.ChangeVolumeExternally(kOutput, 0.25f, true);
    ASSERT_TRUE(fake.WaitNotifications(2000));
    uint32_t bits = 0;
    const float quarter = 0.25f;
    // The message carries the float's bit pattern, not its number: 0.25f travels as 0x3E800000,
    // while a plain conversion to an integer would give 0.
    std::memcpy(&bits, &quarter, sizeof bits);
    EXPECT_EQ(target.Messages(), (std::vector<CKmRecordingNotifyTarget::Message>{
                                     {KM_MSG_RENDER_VOLUME_CHANGED, KM_WPARAM(bits), 1, false}}));

    engine.MuteRender(true);
    EXPECT_TRUE(engine.IsRenderMute());
}

TEST_F(Lifecycle, WithoutASessionSinkTheRenderVolumeIsLeftAlone) {
    // Must be armed before Init, which is where the session volume is requested.
    fake.FailNext(kmFakeAudioOp::GetSessionVolume, E_FAIL);
    engine.Init(&target);
    EXPECT_TRUE(fake.StreamInfo(kOutput).initialized); // the stream itself opened
    engine.SetRenderVol(0.3f);
    EXPECT_EQ(engine.GetRenderVol(), 0.0f);
    // Looks for the value and not for an empty list, so other recorded changes do not matter.
    for (const auto& change : fake.VolumeChanges(kOutput))
        EXPECT_NE(change.level, 0.3f);
    // 80004005 is E_FAIL, the error injected above, in hexadecimal.
    EXPECT_NE(log.Text().find("CoreAudio: CAudioSessionVolume::CreateInstance failed: 80004005"),
              std::string::npos);
}

TEST_F(Lifecycle, BypassIsStoredUnderTheCaptureEnginesLock) {
    engine.Init(&target);
    std::unique_lock held(engine.GetCaptureEngine()->GetBypassLock());
    std::atomic<bool> stored{false};
    std::thread setter([&] {
        engine.SetBypass(false);
        stored.store(true);
    });
    // A slow setter thread cannot make this check fail wrongly: the flag is then still false. The
    // pause only gives a setter that ignores the lock time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stored.load()); // waits for the lock
    // Must come before the join, or the setter would wait for the lock and this thread for the
    // setter.
    held.unlock();
    setter.join();
    EXPECT_FALSE(engine.IsBypass());
}

} // namespace

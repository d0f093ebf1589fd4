// The whole engine on the real audio layer: a private PulseAudio server, the
// simulator's microphone as a real process with its source on that server, and
// the server's null sink as the monitoring output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

#include "CKmMicSimProcess.h"
#include "CKmRecordingNotifyTarget.h"
#include "kmAudioEngine/CAudioAnalyzer.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmEngineTestSupport.h"
#include "kmPlatform/kmAudioPulse.h"
#include "kmTestKit/kmTestPulse.h"

namespace {

using Message = CKmRecordingNotifyTarget::Message;

// The engine's steps take longer than the kit's default wait.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return kmtest::WaitUntil(done, limit);
}

// What a shell command printed; the commands are fixed texts of the test.
std::string RunCommand(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

// The strongest bin of the held "in" spectrum among 1 to 2047.
int StrongestBin(CKMAudioEngine& engine) {
    int best = 1;
    for (int bin = 2; bin < 2048; ++bin)
        if (engine.GetSpectrumAmpIn(bin) > engine.GetSpectrumAmpIn(best))
            best = bin;
    return best;
}

class EnginePulse : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Ok()) << "no private PulseAudio server";
        ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
        sim = std::make_unique<CKmMicSimProcess>(std::vector<std::string>{"SN-E1:Q3000"}, true,
                                                 std::vector<std::string>{"--signal", "tone:1000:-6"});
        ASSERT_TRUE(sim->IsRunning());
        config.Write("config.xml", "<config><p device_name=\"Q3000\" friendly_name=\"Kelmarine Q3000\" "
                                   "api=\"1\" fw=\"16\"/></config>");
        engine.SetLog(log.Log());
        CKMAudioEngineTestAccess::SetProgramFolder(engine, config.Folder());
        // The simulator loads its source after it answers on its socket.
        std::shared_ptr<kmAudioEnumerator> enumerator;
        ASSERT_EQ(kmAudioCreateEnumerator(enumerator), S_OK);
        ASSERT_TRUE(WaitUntil([&] {
            std::shared_ptr<kmAudioEndpoint> endpoint;
            return SUCCEEDED(enumerator->GetEndpoint(kSource, endpoint)) &&
                   endpoint->GetState() == KM_DEVICE_STATE_ACTIVE;
        }));
    }
    void TearDown() override { engine.Shutdown(); }

    bool HasMessage(const Message& m) const {
        const auto all = target.Messages();
        return std::find(all.begin(), all.end(), m) != all.end();
    }

    const std::wstring kSource = L"source:kmmicsim_SN-E1";
    kmtest::PulseServer server;
    std::unique_ptr<CKmMicSimProcess> sim;
    kmtest::CTempDir config;
    CKmLogCapture log;
    CKmRecordingNotifyTarget target;
    CKMAudioEngine engine;
};

TEST_F(EnginePulse, ToneIsAnalysedMonitoredAndTheMicrophoneFollowsUnplugAndPlug) {
    engine.Init(&target);
    ASSERT_EQ(engine.GetCaptureDeviceCount(), 1u);
    ASSERT_NE(engine.GetCaptureDevice(0)->endpoint, nullptr);
    EXPECT_EQ(engine.GetCaptureDevice(0)->endpoint->GetId(), kSource);
    ASSERT_GE(engine.GetRenderDeviceCount(), 2u); // "Default" and the null sink
    engine.Start();
    ASSERT_TRUE(engine.IsStarted());

    // A 1000 Hz tone at -6 dBFS: bin 1000 / (48000 / 4096) = 85.3.
    EXPECT_TRUE(WaitUntil([&] { return std::abs(StrongestBin(engine) - 85) <= 1; }))
        << "strongest bin " << StrongestBin(engine);
    EXPECT_TRUE(WaitUntil([&] { return engine.GetPeakCapture() > 50.0f; })) << engine.GetPeakCapture();
    EXPECT_TRUE(WaitUntil([&] { return engine.GetPeakCaptureDBFS() > 0.3f; })) << engine.GetPeakCaptureDBFS();
    // Monitoring plays it into the null sink, whose meter sees it.
    EXPECT_TRUE(WaitUntil([&] { return engine.GetPeakRenderDBFS() > 0.05f; })) << engine.GetPeakRenderDBFS();

    ASSERT_EQ(sim->Ctl({"unplug", "SN-E1"}), 0);
    EXPECT_TRUE(WaitUntil([&] { return HasMessage({KM_MSG_MIC_LIST_CHANGED, 1, 0, false}); }));
    EXPECT_EQ(engine.GetHidCaptureDeviceCount(), 0u);
    engine.Stop(); // as the studio does on that message

    ASSERT_EQ(sim->Ctl({"plug", "SN-E1"}), 0);
    // PipeWire's pulse server under load can take seconds to offer the source
    // again. Should it never come, the engine's log and the server's sources
    // say which side missed it.
    const bool back = WaitUntil(
        [&] {
            return HasMessage({KM_MSG_MIC_LIST_CHANGED, 0, 0, true});
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(back) << "sources now:\n"
                      << RunCommand("pactl list short sources 2>&1") << "engine log:\n"
                      << log.Text();
    EXPECT_EQ(engine.GetHidCaptureDeviceCount(), 1u);
    engine.Refresh();
    engine.Start();
    EXPECT_TRUE(engine.IsStarted());
    EXPECT_TRUE(WaitUntil([&] { return engine.GetPeakCapture() > 50.0f; }));
}

TEST_F(EnginePulse, AnotherPartysVolumeChangeIsReportedAndTheEnginesOwnIsNot) {
    engine.Init(&target);
    engine.Start();
    ASSERT_TRUE(engine.IsStarted());
    std::string index;
    ASSERT_TRUE(WaitUntil([&] {
        // The engine's render stream: the sink input of this process (the
        // simulator plays into its microphone's feed with one of its own).
        index = RunCommand("pactl list sink-inputs 2>/dev/null | awk -v pid=" + std::to_string(::getpid()) +
                           " '/^Sink Input #/ { i = substr($3, 2) } /application.process.id = / "
                           "{ gsub(/\"/, \"\", $3); if ($3 == pid) { print i; exit } }'");
        return !index.empty();
    }));
    index.erase(index.find_last_not_of("\n") + 1);

    engine.SetRenderVol(0.8f);
    EXPECT_TRUE(WaitUntil([&] { return std::abs(engine.GetRenderVol() - 0.8f) < 0.01f; }));
    RunCommand("pactl set-sink-input-volume " + index + " 30%");
    ASSERT_TRUE(WaitUntil([&] { return !target.Messages().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // anything else that would come
    const auto messages = target.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, KM_MSG_RENDER_VOLUME_CHANGED);
    float volume = 0.0f;
    const uint32_t bits = uint32_t(messages[0].wParam);
    std::memcpy(&volume, &bits, sizeof volume);
    EXPECT_NEAR(volume, 0.3f, 0.01f);
    EXPECT_EQ(messages[0].lParam, 0);
    EXPECT_FALSE(messages[0].sent);
}

} // namespace

// Discovery on the real audio layer: a private PulseAudio server (started by
// the test through the test kit), the simulator's sources
// on it, and the engine's default enumerator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "CKmMicSimProcess.h"
#include "CKmRecordingNotifyTarget.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmEngineTestSupport.h"
#include "kmPlatform/kmAudioPulse.h"
#include "kmTestKit/kmTestPulse.h"

namespace {

// Polls 500 times with 10 ms between, about 5 seconds in all. A failing GetEndpoint counts as no
// match even when the awaited state is KM_DEVICE_STATE_NOTPRESENT, so the enumerator must still
// hand out an endpoint whose source has gone.
bool WaitForState(const std::shared_ptr<kmAudioEnumerator>& enumerator, const std::wstring& id,
                  uint32_t state) {
    for (int i = 0; i < 500; ++i) {
        std::shared_ptr<kmAudioEndpoint> endpoint;
        if (SUCCEEDED(enumerator->GetEndpoint(id, endpoint)) && endpoint->GetState() == state)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(PulsePairing, MicrophonesFindTheirSimulatedSourcesAndGoWithThem) {
    kmtest::PulseServer server;
    ASSERT_TRUE(server.Ok()) << "no private PulseAudio server";
    // Both the simulator (started below) and the engine's own enumerator connect to it.
    ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
    CKmMicSimProcess sim({"SN-P1:Q3000", "SN-P2:P420"}, true);
    ASSERT_TRUE(sim.IsRunning());

    std::shared_ptr<kmAudioEnumerator> enumerator;
    ASSERT_EQ(kmAudioCreateEnumerator(enumerator), S_OK);
    const std::wstring p1 = L"source:kmmicsim_SN-P1";
    const std::wstring p2 = L"source:kmmicsim_SN-P2";
    // Sources appear some time after the simulator starts; without these waits the fill below
    // could run too early and miss them.
    ASSERT_TRUE(WaitForState(enumerator, p1, KM_DEVICE_STATE_ACTIVE));
    ASSERT_TRUE(WaitForState(enumerator, p2, KM_DEVICE_STATE_ACTIVE));
    // A sound card that is no microphone: a source without a USB device.
    const kmAudioPipeSource lineIn{"km_engine_line",
                                   server.Folder() + "/line.fifo",
                                   "float32le",
                                   48000,
                                   1,
                                   {{"device.description", "Line In"}}};
    // Receives the id that unloading the line source needs later.
    uint32_t lineModule = 0;
    ASSERT_EQ(kmAudioLoadPipeSource(enumerator, lineIn, lineModule), S_OK);

    kmtest::CTempDir config;
    config.Write("config.xml",
                 "<config><p device_name=\"Q3000\" friendly_name=\"Kelmarine Q3000\" api=\"1\" "
                 "fw=\"16\"/><p device_name=\"P420\" friendly_name=\"Kelmarine P420\" api=\"1\" "
                 "fw=\"16\"/></config>");
    CKmRecordingNotifyTarget target;
    CKMAudioEngine engine;
    CKMAudioEngineTestAccess::SetProgramFolder(engine, config.Folder());
    CKMAudioEngineTestAccess::LoadConfig(engine);
    CKMAudioEngineTestAccess::SetNotifyTarget(engine, &target);

    // Puts serial number, endpoint id and name into one string, so that a single comparison checks
    // the whole pairing. Index 0 should give "SN-P1 source:kmmicsim_SN-P1 Microphone (Q3000)"; a
    // missing record or one without an endpoint gives "none".
    const auto endpointOf = [&engine](int index) {
        const CWMAudioDevice* mic = engine.GetHidCaptureDevice(index);
        return mic && mic->GetDevice()
                   ? mic->GetSN() + L" " + mic->GetDevice()->GetId() + L" " + mic->GetName()
                   : std::wstring(L"none");
    };
    engine.FillDevicesKM();
    // The line input is active on the server too, so a count of 2 shows that it was not taken for
    // a microphone.
    ASSERT_EQ(engine.GetHidCaptureDeviceCount(), 2u);
    EXPECT_EQ(endpointOf(0), L"SN-P1 " + p1 + L" Microphone (Q3000)");
    EXPECT_EQ(endpointOf(1), L"SN-P2 " + p2 + L" Microphone (P420)");

    ASSERT_EQ(kmAudioUnloadModule(enumerator, lineModule), S_OK);
    ASSERT_TRUE(WaitForState(enumerator, L"source:km_engine_line", KM_DEVICE_STATE_NOTPRESENT));
    // No record belongs to this source, so its removal must change nothing and send no message.
    engine.RemoveDevice(L"source:km_engine_line");
    EXPECT_EQ(engine.GetHidCaptureDeviceCount(), 2u);
    EXPECT_TRUE(target.Messages().empty());

    // Unplugged: its source goes, and with it the record.
    ASSERT_EQ(sim.Ctl({"unplug", "SN-P1"}), 0);
    ASSERT_TRUE(WaitForState(enumerator, p1, KM_DEVICE_STATE_NOTPRESENT));
    // The test reports the removal itself, once the enumerator agrees that the source is gone.
    engine.RemoveDevice(p1.c_str());
    ASSERT_EQ(engine.GetHidCaptureDeviceCount(), 1u);
    // SN-P2 moves up from index 1 to 0 when the record before it goes.
    EXPECT_EQ(engine.GetHidCaptureDevice(0)->GetSN(), L"SN-P2");
    // The target had no messages before the unplug, so the whole list must be this one entry.
    EXPECT_EQ(target.Messages(),
              (std::vector<CKmRecordingNotifyTarget::Message>{{KM_MSG_MIC_LIST_CHANGED, 1, 0, false}}));

    // Plugged in again: a fill lists it once more, paired again.
    ASSERT_EQ(sim.Ctl({"plug", "SN-P1"}), 0);
    ASSERT_TRUE(WaitForState(enumerator, p1, KM_DEVICE_STATE_ACTIVE));
    engine.FillDevicesKM();
    ASSERT_EQ(engine.GetHidCaptureDeviceCount(), 2u);
    // SN-P1 was at index 0 after the first fill and now comes back behind SN-P2.
    EXPECT_EQ(endpointOf(1), L"SN-P1 " + p1 + L" Microphone (Q3000)");
    // The engine holds a plain pointer to target, so it is taken back before either goes out of
    // scope.
    CKMAudioEngineTestAccess::SetNotifyTarget(engine, nullptr);
}

} // namespace

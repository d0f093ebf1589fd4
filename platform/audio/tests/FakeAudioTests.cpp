// The fake backend that engine tests drive: what the test sets is what the
// code under test sees, exactly, and what the code does is recorded.
#include <gtest/gtest.h>

#include <cstring>

#include "kmAudioFake/kmFakeAudio.h"
#include "kmPlatform/kmAudioPeakMeter.h"
#include "kmPlatform/kmAudioSessionVolume.h"
#include "kmPlatform/kmUsb.h"
#include "kmTestKit/kmTestPulse.h"

namespace {

const std::wstring kMic = L"source:mic";
const std::wstring kOut = L"sink:out";

// Gives every test a fresh fake with one capture and one render endpoint, the render one being the
// default. No default is set for capture.
class FakeAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        kmFakeEndpointSpec mic;
        mic.id = kMic;
        mic.flow = kmDataFlow::Capture;
        mic.friendlyName = L"Mic";
        // The path runs down to the sound card below the USB interface. The container id is
        // expected to equal that of the device's own directory, the one ending in 9-1.
        mic.properties["sysfs.path"] = "/devices/virtual/kmmicsim/usb9/9-1/9-1:1.0/sound/card9";
        fake.AddEndpoint(mic);
        kmFakeEndpointSpec out;
        out.id = kOut;
        out.flow = kmDataFlow::Render;
        out.friendlyName = L"Speakers";
        fake.AddEndpoint(out);
        fake.SetDefault(kmDataFlow::Render, kOut);
        enumerator = fake.CreateEnumerator();
        log = std::make_shared<kmtest::NotificationLog>();
        // Registered last, so that adding the endpoints and setting the default leave no lines in
        // the log that the tests compare.
        ASSERT_EQ(enumerator->RegisterNotificationClient(log), S_OK);
    }

    // The duration is in units of 100 ns: 200000 is 20 ms. A failed open is reported with EXPECT
    // because the ASSERT macros cannot be used in a function that returns a value; the test then
    // goes on with the stream it got.
    kmtest::Stream Open(const std::wstring& id, int64_t duration = 200000) {
        kmtest::Stream s;
        EXPECT_EQ(s.Open(*enumerator, id, duration), S_OK);
        return s;
    }

    kmFakeAudio fake;
    std::shared_ptr<kmAudioEnumerator> enumerator;
    std::shared_ptr<kmtest::NotificationLog> log;
};

TEST_F(FakeAudioTest, EndpointsDefaultsAndNotifications) {
    std::vector<std::shared_ptr<kmAudioEndpoint>> list;
    ASSERT_EQ(enumerator->EnumEndpoints(kmDataFlow::Capture, KM_DEVICE_STATE_ACTIVE, list), S_OK);
    ASSERT_EQ(list.size(), 1u);
    GUID container;
    ASSERT_EQ(list[0]->GetContainerId(container), S_OK);
    EXPECT_EQ(container, kmUsbContainerIdFromDevicePath("/devices/virtual/kmmicsim/usb9/9-1"));
    std::shared_ptr<kmAudioEndpoint> def;
    ASSERT_EQ(enumerator->GetDefaultEndpoint(kmDataFlow::Render, kmRole::Multimedia, def), S_OK);
    EXPECT_EQ(def->GetId(), kOut);

    fake.SetState(kMic, KM_DEVICE_STATE_UNPLUGGED);
    // The list still holds the microphone from the first call, so finding it empty also shows that
    // the call replaces the old contents.
    EXPECT_EQ(enumerator->EnumEndpoints(kmDataFlow::Capture, KM_DEVICE_STATE_ACTIVE, list), S_OK);
    EXPECT_TRUE(list.empty());
    // An empty id takes the default away. One call notifies once per role, which gives the three
    // "default 0" lines below with nothing after the role number.
    fake.SetDefault(kmDataFlow::Render, L"");
    EXPECT_EQ(enumerator->GetDefaultEndpoint(kmDataFlow::Render, kmRole::Console, def), KM_AUDIO_E_NOTFOUND);
    fake.SetProperty(kOut, "device.description", "Other");
    fake.RemoveEndpoint(kMic);
    EXPECT_EQ(enumerator->GetEndpoint(kMic, def), KM_AUDIO_E_NOTFOUND);

    ASSERT_EQ(enumerator->UnregisterNotificationClient(log), S_OK);
    fake.FireDeviceAdded(L"source:later"); // after unregistering: not delivered
    // The whole log is compared, so order counts and an extra notification fails the test too.
    EXPECT_EQ(log->Lines(),
              (std::vector<std::string>{"state source:mic 8", "default 0 0 ", "default 0 1 ", "default 0 2 ",
                                        "property sink:out device.description", "removed source:mic"}));
}

TEST_F(FakeAudioTest, CapturePacketsArriveExactlyAndSignalTheEvent) {
    kmtest::Stream s = Open(kMic);
    ASSERT_EQ(s.client->Start(), S_OK);
    // Two frames in 16 bytes make 8 bytes a frame, which is why the single silent frame below is 8
    // zero bytes.
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(fake.QueuePacket(kMic, bytes, 2, 0));
    ASSERT_TRUE(fake.QueuePacket(kMic, std::vector<uint8_t>(8, 0), 1, KM_AUDIO_BUFFERFLAGS_SILENT));
    // A wait of 0 ms passes only if the signal is already there when QueuePacket has returned.
    EXPECT_TRUE(s.event->Wait(0));
    uint32_t padding = 0;
    EXPECT_EQ(s.client->GetCurrentPadding(padding), S_OK);
    // For capture the padding counts the frames of both queued packets: 2 + 1 = 3.
    EXPECT_EQ(padding, 3u);

    uint8_t* data;
    uint32_t frames, flags;
    ASSERT_EQ(s.capture->GetNextPacket(data, frames, flags), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 16), bytes);
    EXPECT_EQ(frames, 2u);
    EXPECT_EQ(flags, 0u);
    // A packet is released whole. The refused release of 1 frame out of 2 must leave the packet
    // held, or the correct release after it would fail.
    EXPECT_EQ(s.capture->ReleaseBuffer(1), KM_AUDIO_E_INVALID_SIZE);
    ASSERT_EQ(s.capture->ReleaseBuffer(2), S_OK);
    ASSERT_EQ(s.capture->GetNextPacket(data, frames, flags), S_OK);
    EXPECT_EQ(flags, KM_AUDIO_BUFFERFLAGS_SILENT);
    ASSERT_EQ(s.capture->ReleaseBuffer(1), S_OK);
    EXPECT_EQ(s.capture->GetNextPacket(data, frames, flags), KM_AUDIO_S_BUFFER_EMPTY);
}

TEST_F(FakeAudioTest, RenderRecordsReleasedFramesAndHonoursPadding) {
    kmtest::Stream s = Open(kOut, 100000); // 10 ms: 480 frames
    ASSERT_EQ(s.bufferFrames, 480u);
    // With 477 of 480 frames filled, 3 are free: a request for 4 is refused and one for 3 fits
    // exactly.
    ASSERT_TRUE(fake.SetPadding(kOut, 477));
    uint8_t* data;
    EXPECT_EQ(s.render->GetBuffer(4, data), KM_AUDIO_E_BUFFER_TOO_LARGE);
    ASSERT_EQ(s.render->GetBuffer(3, data), S_OK);
    const float frames[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    std::memcpy(data, frames, sizeof frames);
    // The silent flag goes with data that is not zero on purpose: the fake must record both as
    // given and not clear the bytes. The six floats are 3 frames of two channels.
    ASSERT_EQ(s.render->ReleaseBuffer(3, KM_AUDIO_BUFFERFLAGS_SILENT), S_OK);
    const auto rendered = fake.RenderedPackets(kOut);
    ASSERT_EQ(rendered.size(), 1u);
    EXPECT_EQ(rendered[0].frames, 3u);
    EXPECT_EQ(rendered[0].flags, KM_AUDIO_BUFFERFLAGS_SILENT);
    EXPECT_EQ(std::memcmp(rendered[0].bytes.data(), frames, sizeof frames), 0);
    // Released frames are added to the padding, 477 + 3 = 480, and stay there because the test
    // does not lower it.
    EXPECT_EQ(fake.StreamInfo(kOut).padding, 480u);
    EXPECT_EQ(fake.StreamInfo(kOut).bufferDuration, 100000);
}

TEST_F(FakeAudioTest, VolumeChangesCarryTheirContext) {
    kmtest::Stream s = Open(kOut);
    std::shared_ptr<kmAudioSessionVolume> volume;
    ASSERT_EQ(s.client->GetStreamVolume(volume), S_OK);
    auto events = std::make_shared<kmtest::VolumeLog>();
    ASSERT_EQ(volume->RegisterEventClient(events), S_OK);
    // An arbitrary id that marks the change as the caller's own, so that a listener can tell it
    // from a change made elsewhere.
    const GUID ours = {0x1234, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    ASSERT_EQ(volume->SetMasterVolume(0.5f, &ours), S_OK);
    fake.ChangeVolumeExternally(kOut, 0.25f, true);
    const auto entries = events->Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].context, ours);
    EXPECT_FLOAT_EQ(entries[1].level, 0.25f);
    EXPECT_TRUE(entries[1].mute);
    // A change from outside has no caller to name, so its context is the null GUID.
    EXPECT_TRUE(entries[1].context.IsNull());
    // Both changes reached the listener, but the fake records just the one made through the volume
    // interface. The external 0.25 must not appear here.
    ASSERT_EQ(fake.VolumeChanges(kOut).size(), 1u);
    EXPECT_FLOAT_EQ(fake.VolumeChanges(kOut)[0].level, 0.5f);
}

TEST_F(FakeAudioTest, InjectedFailuresAndLostEndpoints) {
    fake.FailNext(kmFakeAudioOp::Initialize, E_OUTOFMEMORY);
    std::shared_ptr<kmAudioEndpoint> mic;
    ASSERT_EQ(enumerator->GetEndpoint(kMic, mic), S_OK);
    // The client is built step by step, since the Open helper would count the injected failure as
    // a test failure.
    std::shared_ptr<kmAudioClient> client;
    ASSERT_EQ(mic->ActivateClient(client), S_OK);
    WAVEFORMATEXTENSIBLE format;
    ASSERT_EQ(client->GetMixFormat(format), S_OK);
    EXPECT_EQ(client->Initialize(0, 200000, &format.Format), E_OUTOFMEMORY);
    EXPECT_EQ(client->Initialize(0, 200000, &format.Format), S_OK); // only the next call failed

    std::shared_ptr<kmAudioPeakMeter> meter;
    ASSERT_EQ(mic->ActivatePeakMeter(meter), S_OK);
    fake.SetPeak(kMic, 0.75f);
    float peak;
    ASSERT_EQ(meter->GetPeakValue(peak), S_OK);
    EXPECT_FLOAT_EQ(peak, 0.75f);
    // Losing the endpoint must also reach objects obtained earlier: the meter and the initialized
    // client both answer with the invalidated error from now on.
    fake.SetState(kMic, KM_DEVICE_STATE_NOTPRESENT);
    EXPECT_EQ(meter->GetPeakValue(peak), KM_AUDIO_E_DEVICE_INVALIDATED);
    uint32_t padding;
    EXPECT_EQ(client->GetCurrentPadding(padding), KM_AUDIO_E_DEVICE_INVALIDATED);
}

TEST_F(FakeAudioTest, AsyncNotificationsComeOnAnotherThread) {
    fake.SetAsyncNotifications(true);
    struct ThreadLog : kmtest::NotificationLog {
        // Written by the notifying thread without a lock. The test reads it after
        // WaitNotifications has reported the delivery finished.
        std::thread::id thread;
        HRESULT OnDeviceAdded(const std::wstring& id) override {
            thread = std::this_thread::get_id();
            // The base class still records the line, which the test compares below.
            return NotificationLog::OnDeviceAdded(id);
        }
    };
    auto threadLog = std::make_shared<ThreadLog>();
    ASSERT_EQ(enumerator->RegisterNotificationClient(threadLog), S_OK);
    fake.FireDeviceAdded(L"source:new");
    ASSERT_TRUE(fake.WaitNotifications(5000));
    EXPECT_EQ(threadLog->Lines(), std::vector<std::string>{"added source:new"});
    EXPECT_NE(threadLog->thread, std::this_thread::get_id());
}

} // namespace

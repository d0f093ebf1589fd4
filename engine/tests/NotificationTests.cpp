// The engine's reactions to endpoint notifications, delivered by the fake audio
// backend on a thread of its own as the system delivers them: which changes
// refill or shrink the microphone list and which messages reach the studio.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "CKmFakeEngineFixture.h"
#include "CKmRecordingNotifyTarget.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmAudioEngine/CKmNotifyMailbox.h"
#include "kmEngineFakeSupport.h"
#include "kmEngineTestSupport.h"

namespace {

using Message = CKmRecordingNotifyTarget::Message;

const std::wstring kMic = L"source:notify_mic";
const std::wstring kLineIn = L"source:notify_line";
const std::wstring kOutput = L"sink:notify_out";
const std::wstring kOtherOutput = L"sink:notify_other";

class NotificationFixture : public CKmFakeEngineFixture {
protected:
    NotificationFixture() : CKmFakeEngineFixture({"SN-N1:Q3000"}, {kOutput, kOtherOutput}) {
        fake.AddEndpoint(MicEndpoint(kMic, 1, L"Microphone (Q3000)"));
        kmFakeEndpointSpec line; // a sound card that is no microphone: no USB path
        line.id = kLineIn;
        line.friendlyName = L"Line In";
        fake.AddEndpoint(line);
    }
};

struct ReactionCase {
    const char* name;
    std::function<void(kmFakeAudio&)> change;
    std::vector<Message> messages;
    uint32_t microphones; // listed afterwards
};

const Message kRenderChanged{KM_MSG_RENDER_CHANGED, 0, 0, false};
const Message kRefilled{KM_MSG_MIC_LIST_CHANGED, 0, 0, true};
const Message kRemoved{KM_MSG_MIC_LIST_CHANGED, 1, 0, false};

const ReactionCase kReactions[] = {
    {"DefaultCaptureChange", [](kmFakeAudio& f) { f.SetDefault(kmDataFlow::Capture, kMic); }, {}, 1},
    // One callback per role, each posted.
    {"DefaultOutputChange",
     [](kmFakeAudio& f) { f.SetDefault(kmDataFlow::Render, kOtherOutput); },
     {kRenderChanged, kRenderChanged, kRenderChanged},
     1},
    {"StateDisabled",
     [](kmFakeAudio& f) { f.FireDeviceStateChanged(kMic, KM_DEVICE_STATE_DISABLED); },
     {},
     1},
    {"StateUnplugged",
     [](kmFakeAudio& f) { f.FireDeviceStateChanged(kMic, KM_DEVICE_STATE_UNPLUGGED); },
     {},
     1},
    {"MicrophoneGone", [](kmFakeAudio& f) { f.SetState(kMic, KM_DEVICE_STATE_NOTPRESENT); }, {kRemoved}, 0},
    {"MicrophoneGoneAndBack",
     [](kmFakeAudio& f) {
         f.SetState(kMic, KM_DEVICE_STATE_NOTPRESENT);
         f.SetState(kMic, KM_DEVICE_STATE_ACTIVE);
     },
     {kRemoved, kRefilled},
     1},
    {"DeviceAdded", [](kmFakeAudio& f) { f.FireDeviceAdded(kMic); }, {kRefilled}, 1},
    {"CardThatIsNoMicrophoneGone",
     [](kmFakeAudio& f) { f.SetState(kLineIn, KM_DEVICE_STATE_NOTPRESENT); },
     {},
     1},
    {"PropertyChange", [](kmFakeAudio& f) { f.SetProperty(kMic, "device.description", "Renamed"); }, {}, 1},
};

void PrintTo(const ReactionCase& c, std::ostream* os) {
    *os << c.name;
}

class Reaction : public NotificationFixture, public ::testing::TestWithParam<ReactionCase> {};

TEST_P(Reaction, ChangesTheListAndTellsTheStudio) {
    CKmRecordingNotifyTarget target;
    engine.Init(&target);
    ASSERT_EQ(engine.GetHidCaptureDeviceCount(), 1u);
    ASSERT_TRUE(fake.WaitNotifications(5000));
    ASSERT_TRUE(target.Messages().empty());

    GetParam().change(fake);
    ASSERT_TRUE(fake.WaitNotifications(5000));
    EXPECT_EQ(target.Messages(), GetParam().messages);
    EXPECT_EQ(engine.GetHidCaptureDeviceCount(), GetParam().microphones);
    engine.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Engine, Reaction, ::testing::ValuesIn(kReactions),
                         [](const auto& info) { return std::string(info.param.name); });

class Notification : public NotificationFixture, public ::testing::Test {};

// The refill message is sent and the sender waits for the studio; when the
// studio shuts the engine down meanwhile, it closes its mailbox first and the
// waiting notification thread lets go, so Shutdown can unregister.
TEST_F(Notification, ASendWaitingForTheStudioDoesNotHoldUpShutdown) {
    CKmNotifyMailbox mailbox;
    engine.Init(&mailbox);
    fake.FireDeviceAdded(kMic);
    ASSERT_TRUE(mailbox.Wait(std::chrono::seconds(10))); // the send waits in the mailbox
    EXPECT_FALSE(fake.WaitNotifications(50));            // ... and is not handled

    mailbox.Close();
    auto shutdown = std::async(std::launch::async, [this] { engine.Shutdown(); });
    if (shutdown.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "Shutdown waits for the notification thread, which waits for the studio";
        std::_Exit(1); // the stuck threads cannot be joined
    }
    EXPECT_FALSE(engine.IsInit());
    EXPECT_TRUE(fake.WaitNotifications(5000));
}

// A notification that arrives while the studio handles messages on its own
// thread: the refill is seen by the time the sender returns.
TEST_F(Notification, TheStudioSeesTheRefilledListWhenItHandlesTheSentMessage) {
    CKmNotifyMailbox mailbox;
    engine.Init(&mailbox);
    fake.SetState(kMic, KM_DEVICE_STATE_NOTPRESENT);
    fake.SetState(kMic, KM_DEVICE_STATE_ACTIVE);
    std::vector<std::pair<Message, uint32_t>> seen; // message, microphones listed when handled
    while (seen.size() < 2 && mailbox.Wait(std::chrono::seconds(10)))
        mailbox.Dispatch([&](uint32_t m, KM_WPARAM w, KM_LPARAM l) {
            seen.push_back({{m, w, l, false}, engine.GetHidCaptureDeviceCount()});
        });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, (Message{KM_MSG_MIC_LIST_CHANGED, 1, 0, false}));
    EXPECT_EQ(seen[1].first, (Message{KM_MSG_MIC_LIST_CHANGED, 0, 0, false}));
    EXPECT_EQ(seen[1].second, 1u);
    EXPECT_TRUE(fake.WaitNotifications(5000));
    mailbox.Close();
    engine.Shutdown();
}

// The studio may still read a record through a pointer it took before the
// removal message reached it (sanitizer builds catch a freed record).
TEST_F(Notification, ARemovedRecordStaysReadableUntilTheListIsCleared) {
    CKmRecordingNotifyTarget target;
    engine.Init(&target);
    const CWMAudioDevice* mic = engine.GetHidCaptureDevice(0);
    ASSERT_NE(mic, nullptr);
    fake.SetState(kMic, KM_DEVICE_STATE_NOTPRESENT);
    ASSERT_TRUE(fake.WaitNotifications(5000));
    ASSERT_EQ(engine.GetHidCaptureDeviceCount(), 0u);
    EXPECT_EQ(mic->GetSN(), L"SN-N1");
    EXPECT_EQ(mic->GetFriendlyName(), L"Kelmarine Q3000");
    engine.Refresh(); // the studio's answer to the message: the record goes now
    // Its HID side is still there: listed again, now without an endpoint.
    ASSERT_EQ(engine.GetHidCaptureDeviceCount(), 1u);
    EXPECT_EQ(engine.GetHidCaptureDevice(0)->GetDevice(), nullptr);
    engine.Shutdown();
}

TEST_F(Notification, NothingArrivesAfterShutdown) {
    CKmRecordingNotifyTarget target;
    engine.Init(&target);
    engine.Shutdown();
    fake.SetDefault(kmDataFlow::Render, kOtherOutput);
    fake.SetState(kMic, KM_DEVICE_STATE_NOTPRESENT);
    ASSERT_TRUE(fake.WaitNotifications(5000));
    EXPECT_TRUE(target.Messages().empty());
}

} // namespace

// The monitoring session against the fake audio layer and simulated
// microphones, without windows: choosing by serial number and by output, the
// two policies' reactions to a new default output and a changed microphone
// list, and what the owner reads while commands are still queued.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "CKmFakeEngineFixture.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmEngineFakeSupport.h"
#include "kmEngineTestSupport.h"
#include "kmMonitorSession/CKmMonitorSession.h"

namespace {

using namespace std::chrono_literals;

const std::wstring kMicA = L"source:session_a";
const std::wstring kMicB = L"source:session_b";
const std::wstring kOutput = L"sink:session_out";
const std::wstring kOther = L"sink:session_other";

// One event as the listener received it, kept in order of arrival.
struct Heard {
    kmMonitorEvent event;
    std::wstring detail;
};

class MonitorSessionTest : public ::testing::Test, public CKmFakeEngineFixture {
protected:
    // The base fixture gets the simulated microphones and the outputs; the capture endpoints that
    // belong to them are added here, before a session opens.
    MonitorSessionTest() : CKmFakeEngineFixture({"SN-A1:Q3000", "SN-B2:Q3000"}, {kOutput, kOther}) {
        fake.AddEndpoint(MicEndpoint(kMicA, 1, L"Microphone A"));
        fake.AddEndpoint(MicEndpoint(kMicB, 2, L"Microphone B"));
    }

    void Open(CKmMonitorSession& session) {
        session.SetListener([this](kmMonitorEvent event, const std::wstring& detail) {
            // The listener is called on the worker thread once the session is open, while the test
            // thread searches the same list.
            std::lock_guard<std::mutex> hold(heardLock);
            heard.push_back({event, detail});
        });
        session.Open();
        // Opening may itself cause notifications. They are handled first, so that each test starts
        // from a settled list of both microphones.
        ASSERT_TRUE(fake.WaitNotifications(5000));
        ASSERT_TRUE(session.WaitIdle(10s));
        ASSERT_EQ(session.State().microphones.size(), 2u);
    }

    // Waits until the fake delivered its notifications and the session handled them.
    void Settle(CKmMonitorSession& session) {
        // The order matters: once the fake has delivered, the session has its messages, and only
        // then does an idle session mean that they were handled.
        ASSERT_TRUE(fake.WaitNotifications(5000));
        ASSERT_TRUE(session.WaitIdle(10s));
    }

    // Opens the session and monitors SN-A1 once the worker ran the commands.
    void MonitorFirstMicrophone(CKmMonitorSession& session) {
        // An ASSERT inside a helper returns only from that helper. The wrapper makes this one
        // return as well instead of going on with a session that failed to open.
        ASSERT_NO_FATAL_FAILURE(Open(session));
        session.Select(L"SN-A1");
        session.Start();
        ASSERT_TRUE(session.WaitIdle(10s));
    }

    // Monitors SN-A1, then takes its endpoint away.
    void MonitorThenLose(CKmMonitorSession& session) {
        ASSERT_NO_FATAL_FAILURE(MonitorFirstMicrophone(session));
        // Monitoring has to be running first, otherwise the loss below would prove nothing about a
        // stopped stream.
        ASSERT_TRUE(session.State().started);
        fake.SetState(kMicA, KM_DEVICE_STATE_NOTPRESENT);
        Settle(session);
    }

    // Looks the index up by name, so the tests do not depend on the order in which the engine
    // lists its outputs. Gives -1 when the name is missing.
    static int OutputIndex(const kmMonitorState& state, const std::wstring& name) {
        const auto found = std::find(state.outputs.begin(), state.outputs.end(), name);
        return found == state.outputs.end() ? -1 : static_cast<int>(found - state.outputs.begin());
    }

    // An empty string stands for no selection, which lets a test compare with a single
    // expectation.
    static std::wstring Selected(const kmMonitorState& state) {
        return state.selected ? state.selected->GetSN() : std::wstring();
    }

    // Searches everything heard since the session opened. The list is not cleared between steps,
    // so proving that an event came late needs a check that it was absent before.
    bool HeardEvent(kmMonitorEvent event) {
        std::lock_guard<std::mutex> hold(heardLock);
        return std::any_of(heard.begin(), heard.end(), [event](const Heard& h) { return h.event == event; });
    }

    // Outlives the session, which is a local of the test body and joins its worker before the
    // fixture goes away.
    std::atomic<uint8_t> editorRunning{0};
    std::mutex heardLock;
    std::vector<Heard> heard;
};

// Follows one session through preset state, real state, an unknown serial and a start without a
// selection.
TEST_F(MonitorSessionTest, ChoosesTheMicrophoneBySerialAndShowsQueuedCommandsAtOnce) {
    CKmMonitorSession session(engine, kmMonitorPolicy::Studio, &editorRunning);
    Open(session);

    // Serial numbers compare without regard to case; the selection and the
    // start show before the worker ran them.
    session.Select(L"sn-b2");
    session.Start();
    kmMonitorState state = session.State();
    // The selection is the listed record, so the serial comes back in the device's spelling and
    // not as it was typed.
    EXPECT_EQ(Selected(state), L"SN-B2");
    EXPECT_TRUE(state.started);

    ASSERT_TRUE(session.WaitIdle(10s));
    state = session.State();
    EXPECT_EQ(Selected(state), L"SN-B2");
    EXPECT_TRUE(state.started);
    // From here on the engine and the fake streams are checked too; the state alone could still be
    // the preset one before WaitIdle.
    EXPECT_TRUE(engine.IsStarted());
    EXPECT_TRUE(fake.StreamInfo(kMicB).started);
    EXPECT_FALSE(fake.StreamInfo(kMicA).started);

    // A serial that is not listed forgets the selection; monitoring stops.
    session.Select(L"SN-NONE");
    ASSERT_TRUE(session.WaitIdle(10s));
    state = session.State();
    EXPECT_FALSE(state.selected.has_value());
    EXPECT_FALSE(state.started);
    EXPECT_FALSE(engine.IsStarted());

    // Start without a selection starts nothing.
    session.Start();
    ASSERT_TRUE(session.WaitIdle(10s));
    EXPECT_FALSE(session.State().started);
    EXPECT_FALSE(engine.IsStarted());
    session.Close();
}

// Covers SetOutput while running: the monitor stops, switches and starts again by itself, without
// another Start command.
TEST_F(MonitorSessionTest, AnOutputChangeRunsOnTheSameMicrophone) {
    CKmMonitorSession session(engine, kmMonitorPolicy::Studio, &editorRunning);
    ASSERT_NO_FATAL_FAILURE(MonitorFirstMicrophone(session));
    const int other = OutputIndex(session.State(), kOther);
    // Guards against -1, which SetOutput would reject and so leave the old output playing.
    ASSERT_GE(other, 0);

    session.SetOutput(other);
    ASSERT_TRUE(session.WaitIdle(10s));
    const kmMonitorState state = session.State();
    EXPECT_EQ(state.output, other);
    EXPECT_TRUE(state.started);
    // Both ends are checked: the new output plays and the same microphone was opened again.
    EXPECT_TRUE(fake.StreamInfo(kOther).started);
    EXPECT_TRUE(fake.StreamInfo(kMicA).started);
    session.Close();
}

// A new default output while monitoring: stopped and back on output 0. The
// selection goes, unless an editor runs for it (the list is locked then).
struct RenderCase {
    const char* name;
    bool editorRunning;
    bool selectionKept;
};

// GoogleTest finds this by argument type and prints the case name in failure messages instead of
// raw bytes.
void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << c.name;
}

// Joins the fixture with the parameter, so each case gets a fresh engine, editor flag and event
// list.
class MonitorSessionRender : public MonitorSessionTest, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(MonitorSessionRender, StudioStopsAndPlaysToTheFirstOutput) {
    CKmMonitorSession session(engine, kmMonitorPolicy::Studio, &editorRunning);
    Open(session);
    session.Select(L"SN-A1");
    session.Start();
    // The output list is not among the values that queued commands preset, so the index can be
    // read before the worker has run Select and Start.
    session.SetOutput(OutputIndex(session.State(), kOther));
    ASSERT_TRUE(session.WaitIdle(10s));
    ASSERT_TRUE(session.State().started);
    // Set only now, because the monitor reads the flag when it handles the render change that
    // follows.
    editorRunning.store(GetParam().editorRunning ? 1 : 0);

    fake.SetDefault(kmDataFlow::Render, kOutput);
    Settle(session);
    const kmMonitorState state = session.State();
    EXPECT_FALSE(state.started);
    EXPECT_FALSE(engine.IsStarted());
    // kOther was chosen above; the Studio policy does not look for it by name and goes back to the
    // first output.
    EXPECT_EQ(state.output, 0);
    EXPECT_EQ(state.selected.has_value(), GetParam().selectionKept);
    // A render change leaves the editor flag as it was, unlike a microphone list change, which
    // clears it when monitoring was running.
    EXPECT_EQ(editorRunning.load() != 0, GetParam().editorRunning);
    session.Close();
}

// The name becomes the end of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Session, MonitorSessionRender,
                         ::testing::Values(RenderCase{"NoEditor", false, false},
                                           RenderCase{"EditorRuns", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the editor running, a render change would keep the selection; a list change drops it all
// the same and clears the editor flag.
TEST_F(MonitorSessionTest, StudioForgetsTheSelectionWhenTheListChanges) {
    CKmMonitorSession session(engine, kmMonitorPolicy::Studio, &editorRunning);
    ASSERT_NO_FATAL_FAILURE(MonitorFirstMicrophone(session));
    editorRunning.store(1);
    const uint64_t version = session.State().microphonesVersion;

    // The microphone that leaves is not the monitored one. SN-A1 is still listed afterwards and
    // yet no longer selected.
    fake.SetState(kMicB, KM_DEVICE_STATE_NOTPRESENT);
    Settle(session);
    const kmMonitorState state = session.State();
    EXPECT_FALSE(state.started);
    EXPECT_FALSE(state.selected.has_value());
    EXPECT_EQ(editorRunning.load(), 0);
    ASSERT_EQ(state.microphones.size(), 1u);
    EXPECT_EQ(state.microphones[0].record.GetSN(), L"SN-A1");
    EXPECT_EQ(state.microphones[0].group, 1);
    // Only growth is checked, because the number of times the list is read again depends on how
    // the notifications arrive.
    EXPECT_GT(state.microphonesVersion, version);
    session.Close();
}

// Takes the Follow policy through CheckMicrophone: gone and waiting, then opened and started again
// without any command from the owner.
TEST_F(MonitorSessionTest, FollowWaitsForTheMicrophoneAndTakesItUpAgain) {
    CKmMonitorSession session(engine, kmMonitorPolicy::FollowMicrophone);
    ASSERT_NO_FATAL_FAILURE(MonitorThenLose(session));
    kmMonitorState state = session.State();
    EXPECT_TRUE(state.waiting);
    EXPECT_FALSE(state.started);
    // The selection survives the loss; its serial is what finds the microphone when it is listed
    // again.
    EXPECT_EQ(Selected(state), L"SN-A1");
    EXPECT_TRUE(HeardEvent(kmMonitorEvent::MicrophoneGone));

    fake.SetState(kMicA, KM_DEVICE_STATE_ACTIVE);
    Settle(session);
    state = session.State();
    EXPECT_FALSE(state.waiting);
    EXPECT_TRUE(state.started);
    EXPECT_TRUE(engine.IsStarted());
    EXPECT_TRUE(HeardEvent(kmMonitorEvent::MicrophoneBack));
    EXPECT_TRUE(fake.StreamInfo(kMicA).started);
    session.Close();
}

// A restarted sound server lists the microphone again before its outputs: the
// first start fails, and the output change that follows takes it up again.
TEST_F(MonitorSessionTest, FollowTakesTheMicrophoneUpWhenTheOutputsComeBackAfterIt) {
    CKmMonitorSession session(engine, kmMonitorPolicy::FollowMicrophone);
    ASSERT_NO_FATAL_FAILURE(MonitorThenLose(session));
    ASSERT_TRUE(session.State().waiting);

    // Makes the start attempt on the returned microphone fail. The monitor is already waiting, so
    // it stays so and sends no further event.
    fake.FailNext(kmFakeAudioOp::Start, KM_AUDIO_E_DEVICE_INVALIDATED);
    fake.SetState(kMicA, KM_DEVICE_STATE_ACTIVE);
    Settle(session);
    EXPECT_TRUE(session.State().waiting);
    // Needed for the check at the end: it shows that MicrophoneBack came from the output change
    // and not from this first attempt.
    EXPECT_FALSE(HeardEvent(kmMonitorEvent::MicrophoneBack));

    // The render change rebuilds the outputs and, as the microphone is still waiting, runs the
    // check again; this time the start succeeds.
    fake.SetDefault(kmDataFlow::Render, kOther);
    Settle(session);
    const kmMonitorState state = session.State();
    EXPECT_FALSE(state.waiting);
    EXPECT_TRUE(state.started);
    EXPECT_TRUE(HeardEvent(kmMonitorEvent::MicrophoneBack));
    EXPECT_TRUE(fake.StreamInfo(kMicA).started);
    session.Close();
}

// Two render changes in a row: in the first the chosen output is still listed and is found by
// name, in the second it is gone and the first output takes over.
TEST_F(MonitorSessionTest, FollowKeepsTheOutputByNameUntilItIsGone) {
    CKmMonitorSession session(engine, kmMonitorPolicy::FollowMicrophone);
    Open(session);
    session.Select(L"SN-A1");
    session.Start();
    session.SetOutput(OutputIndex(session.State(), kOther));
    ASSERT_TRUE(session.WaitIdle(10s));

    fake.SetDefault(kmDataFlow::Render, kOther);
    Settle(session);
    kmMonitorState state = session.State();
    // Rules out -1 before the cast below, which would turn it into a huge index.
    ASSERT_GE(state.output, 0);
    EXPECT_EQ(state.outputs[static_cast<size_t>(state.output)], kOther);
    EXPECT_TRUE(state.started);
    EXPECT_FALSE(HeardEvent(kmMonitorEvent::OutputGone));

    fake.RemoveEndpoint(kOther);
    // The change of default is what makes the monitor rebuild its output list and miss the removed
    // name.
    fake.SetDefault(kmDataFlow::Render, kOutput);
    Settle(session);
    state = session.State();
    EXPECT_EQ(state.output, 0);
    EXPECT_EQ(OutputIndex(state, kOther), -1);
    EXPECT_TRUE(HeardEvent(kmMonitorEvent::OutputGone));
    // Losing the output does not end monitoring: the microphone is opened again and plays to
    // output 0.
    EXPECT_TRUE(state.started);
    session.Close();
}

} // namespace

// The render pipeline against the fake audio backend: the device list, set-up
// steps and failure codes, and how each wake-up moves frames from the ring.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kmAudioEngine/CAudioFifo.h"
#include "kmAudioEngine/CAudioRender.h"
#include "kmAudioFake/kmFakeAudio.h"
#include "kmTestKit/kmTestLog.h"
#include "kmTestKit/kmTestPulse.h"

namespace {

// The endpoint id that Start opens and WakeWithFree drives; a test that uses either helper has to
// keep its output under this id.
const std::wstring kOut = L"sink:out";

// Runs a real CAudioRender on the fake backend with a ring that the test fills itself. The usual
// order is Start, Fill, then WakeWithFree, which returns the packets the fake device received.
// Tests that only look at set-up call AddOutput and SetAudioDevice and leave the stream stopped.
class RenderFake : public ::testing::Test {
protected:
    // The default format is stereo 32-bit float, so a frame is 2 * 4 = 8 bytes, the frame size
    // most tests pass to Fill.
    void AddOutput(const std::wstring& id, const std::wstring& name,
                   WAVEFORMATEXTENSIBLE format = kmMakeWaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32,
                                                                  true)) {
        kmFakeEndpointSpec endpointSpec;
        endpointSpec.id = id;
        endpointSpec.flow = kmDataFlow::Render;
        endpointSpec.friendlyName = name;
        endpointSpec.mixFormat = format;
        fake.AddEndpoint(endpointSpec);
    }
    std::shared_ptr<kmAudioEndpoint> Endpoint(const std::wstring& id) {
        std::shared_ptr<kmAudioEndpoint> e;
        // A fatal assertion needs a void function, so a failed lookup is only recorded here and
        // the caller gets whatever the call left in `e`.
        EXPECT_EQ(enumerator->GetEndpoint(id, e), S_OK);
        return e;
    }
    // An output of `format` opened and started with the ring attached.
    void Start(WAVEFORMATEXTENSIBLE format = kmMakeWaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, true)) {
        // The order matters: the endpoint must exist before it is looked up, and the device must
        // be set up before it can start. An ASSERT that fails in here leaves only this helper, not
        // the test that called it.
        AddOutput(kOut, L"Output", format);
        ASSERT_EQ(render.SetAudioDevice(Endpoint(kOut)), S_OK);
        ASSERT_TRUE(render.StartRender());
    }
    // Frames numbered from `first` (every byte of frame i is (first + i) & 0xff).
    void Fill(uint32_t frames, uint32_t frameSize, uint32_t first = 1) {
        std::vector<uint8_t> bytes(size_t(frames) * frameSize);
        // Numbering from 1 keeps the first 255 frames free of zero bytes, so padding would stand
        // out from them. Frame 256 wraps round to 0.
        for (uint32_t i = 0; i < frames; ++i)
            std::memset(bytes.data() + size_t(i) * frameSize, int((first + i) & 0xff), frameSize);
        // This is the mutex SetUp hands to the render side together with the ring, so the write
        // cannot interleave with a top-up that holds it.
        std::lock_guard lock(bufferLock);
        ASSERT_EQ(ring.Write(bytes.data(), bytes.size()), bytes.size());
    }
    // Sets the device's padding so that the render side may queue `freeFrames`
    // more (it keeps at most the hold's cap queued, less than the buffer),
    // wakes the thread and waits for `count` buffers.
    std::vector<kmFakeRenderedPacket> WakeWithFree(uint32_t freeFrames, size_t count) {
        // The rate comes from the opened device, so the cap is in that device's own frames, for a
        // 44100 Hz output as well.
        const uint64_t rate = render.GetMixFormat().Format.nSamplesPerSec;
        const uint64_t cap = rate * (CRenderQueueHold::kStartTargetMs + CRenderQueueHold::kFragmentMs) / 1000;
        // More free frames than the cap would make the unsigned subtraction below wrap round to a
        // huge padding.
        EXPECT_LE(freeFrames, cap);
        EXPECT_TRUE(fake.SetPadding(kOut, static_cast<uint32_t>(cap - freeFrames)));
        EXPECT_TRUE(fake.SignalEvent(kOut));
        // `count` is the total since the stream was opened, not the number of new packets: a
        // second wake in the same test waits for 2 and looks at packets[1].
        EXPECT_TRUE(kmtest::WaitUntil([&] { return fake.RenderedPackets(kOut).size() >= count; }));
        return fake.RenderedPackets(kOut);
    }

    kmtest::TestLog log;
    // Members are built from top to bottom and destroyed in reverse. The fake must precede the
    // enumerator made from it, and `render` comes last so that it goes before the ring and the
    // mutex it was given pointers to.
    kmFakeAudio fake;
    std::shared_ptr<kmAudioEnumerator> enumerator = fake.CreateEnumerator();
    CAudioFifo ring{48000};
    CKmMutex bufferLock;
    CAudioRender render{log.get(), enumerator};
    void SetUp() override { render.SetRing(&ring, &bufferLock); }
    // Runs after a test that ended early on an ASSERT too, and after tests that started nothing,
    // so a stop without a start has to be harmless.
    void TearDown() override { render.StopRender(); }
};

TEST_F(RenderFake, DeviceListIsDefaultThenEveryActiveOutputByName) {
    render.EnumerateAudioDevices();
    EXPECT_EQ(render.GetDeviceCount(), 0u) << "no default output: empty list";

    AddOutput(L"sink:a", L"Speakers A");
    AddOutput(L"sink:b", L"Speakers B");
    AddOutput(L"sink:c", L"Unplugged");
    fake.SetState(L"sink:c", KM_DEVICE_STATE_UNPLUGGED);
    fake.SetDefault(kmDataFlow::Render, L"sink:b");
    // Drops the lines of the first, empty enumeration so that the check at the end sees only the
    // second one.
    log.Take();
    render.EnumerateAudioDevices();
    ASSERT_EQ(render.GetDeviceCount(), 3u);
    // The default output is listed twice, first as "Default" and again under its own name, while
    // the unplugged one is left out: 1 + 2 = 3 entries.
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"Default", L"sink:b"}, {L"Speakers A", L"sink:a"}, {L"Speakers B", L"sink:b"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        kmPipelineDevice d;
        ASSERT_TRUE(render.GetDevice(i, d));
        EXPECT_EQ(d.name, expected[i].first);
        ASSERT_NE(d.endpoint, nullptr);
        EXPECT_EQ(d.endpoint->GetId(), expected[i].second);
    }
    // The log counts and numbers only the named outputs, so "[0]" in the log is entry 1 of
    // GetDevice.
    EXPECT_TRUE(
        kmtest::ContainsRun(log.Texts(), {L"AudioRender: Add default render audio device",
                                          L"AudioRender: Num of render audio devices: 2",
                                          L"AudioRender: [0]: Speakers A", L"AudioRender: [1]: Speakers B"}));
}

TEST_F(RenderFake, SetUpOpensAThirtyMillisecondStreamAtHalfVolume) {
    AddOutput(kOut, L"Output");
    ASSERT_EQ(render.SetAudioDevice(Endpoint(kOut)), S_OK);
    const kmFakeStreamInfo info = fake.StreamInfo(kOut);
    EXPECT_TRUE(info.initialized);
    EXPECT_TRUE(info.eventSet);
    EXPECT_EQ(info.streamFlags, KM_AUDIO_STREAMFLAGS_EVENTCALLBACK | KM_AUDIO_STREAMFLAGS_NOPERSIST);
    // The duration is in units of 100 ns: 300000 * 100 ns = 30 ms.
    EXPECT_EQ(info.bufferDuration, 300000);
    const auto volumes = fake.VolumeChanges(kOut);
    // Only the last volume change counts; set-up may make others before it.
    ASSERT_FALSE(volumes.empty());
    EXPECT_FLOAT_EQ(volumes.back().level, 0.5f);
    EXPECT_NE(render.GetResampler(), nullptr);
    EXPECT_EQ(render.GetFrameSize(), 8u);
}

// The session volume sink comes from the engine's factory; the render side
// creates it for the opened endpoint, lets it register, and destroys it on release.
TEST_F(RenderFake, SessionVolumeSinkIsCreatedForTheEndpointAndDestroyedOnRelease) {
    // Reports through pointers because the render side owns the sink, and its destruction can only
    // be seen from outside the object.
    struct Sink : IRenderSessionSink {
        int* enabled;
        int* destroyed;
        Sink(int* e, int* d) : enabled(e), destroyed(d) {}
        ~Sink() override { ++*destroyed; }
        void EnableNotifications() override { ++*enabled; }
    };
    int enabled = 0, destroyed = 0;
    std::wstring createdFor;
    render.SetSessionSinkFactory([&](const std::shared_ptr<kmAudioEndpoint>& e) {
        createdFor = e->GetId();
        return std::make_unique<Sink>(&enabled, &destroyed);
    });
    AddOutput(kOut, L"Output");
    ASSERT_EQ(render.SetAudioDevice(Endpoint(kOut)), S_OK);
    EXPECT_EQ(createdFor, kOut);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(destroyed, 0);
    // The release has to come before the test body ends: the sink's destructor writes to a counter
    // on this stack, and `render`, as a fixture member, outlives it.
    render.ReleaseResoursesAudio();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(RenderFake, NullEndpointIsReportedAndNothingStarts) {
    // S_FALSE passes SUCCEEDED(), so a caller has to compare with S_OK to notice that no device
    // was set.
    EXPECT_EQ(render.SetAudioDevice(nullptr), S_FALSE);
    const auto taken = log.Take();
    EXPECT_NE(std::find(taken.begin(), taken.end(),
                        std::pair<kmLogEventType, std::wstring>{kmLogEventError,
                                                                L"AudioRender: !m_spRenderDevice"}),
              taken.end());
    EXPECT_FALSE(render.StartRender());
    EXPECT_EQ(render.GetResampler(), nullptr);
}

// One set-up call to fail, and the exact text expected in the log, including its spacing and line
// end.
struct StepFailure {
    kmFakeAudioOp op;
    std::wstring message;
};

TEST_F(RenderFake, EachFailingSetUpStepReturnsItsCodeAndLogsItsMessage) {
    // This code is the 88890004 that the messages below print in hexadecimal.
    const HRESULT code = KM_AUDIO_E_DEVICE_INVALIDATED;
    const std::vector<StepFailure> steps = {
        {kmFakeAudioOp::ActivateClient, L"Unable to activate audio client: 88890004.\n"},
        {kmFakeAudioOp::GetMixFormat, L"Unable to get mix format on audio client: 88890004.\n"},
        {kmFakeAudioOp::Initialize, L"Unable to initialize audio client: 88890004.\n"},
        {kmFakeAudioOp::GetBufferSize, L"Unable to get audio client buffer: 88890004. \n"},
        {kmFakeAudioOp::SetEventHandle, L"Unable to set ready event: 88890004.\n"},
        {kmFakeAudioOp::GetRenderClient, L"Unable to get new Render client: 88890004.\n"},
        {kmFakeAudioOp::GetStreamVolume, L"Unable to get Render Simple Audio Volume: 88890004.\n"},
        {kmFakeAudioOp::ActivatePeakMeter, L"Unable to get Render Audio Meter Info: 88890004.\n"},
    };
    AddOutput(kOut, L"Output");
    for (const StepFailure& s : steps) {
        // Copying wide characters one by one into a narrow string works because the messages are
        // plain ASCII.
        SCOPED_TRACE(std::string(s.message.begin(), s.message.end()));
        log.Take();
        // One failure is armed per round, and the log is emptied first. The expected message being
        // the last line shows that set-up got as far as this step and logged nothing after it.
        fake.FailNext(s.op, code);
        EXPECT_EQ(render.SetAudioDevice(Endpoint(kOut)), code);
        const auto taken = log.Take();
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(taken.back(), (std::pair<kmLogEventType, std::wstring>{kmLogEventError, s.message}));
        EXPECT_EQ(render.GetResampler(), nullptr) << "the capture side converts nothing for this output";
    }
    // The device side accepts packed 24-bit samples, but libswresample has no sample format for
    // them, so set-up fails at the resampler with E_FAIL instead of a device code.
    AddOutput(L"sink:packed", L"Packed", kmMakeWaveFormat(WAVE_FORMAT_PCM, 2, 48000, 24, true));
    log.Take();
    EXPECT_EQ(render.SetAudioDevice(Endpoint(L"sink:packed")), E_FAIL);
    const auto taken = log.Take();
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), (std::pair<kmLogEventType, std::wstring>{
                                kmLogEventError, L"Resampler RENDER has not been properly initialized"}));
}

TEST_F(RenderFake, AStreamThatWillNotStartIsNotLeftRunning) {
    AddOutput(kOut, L"Output");
    ASSERT_EQ(render.SetAudioDevice(Endpoint(kOut)), S_OK);
    fake.FailNext(kmFakeAudioOp::Start, KM_AUDIO_E_DEVICE_INVALIDATED);
    EXPECT_FALSE(render.StartRender());
    EXPECT_FALSE(render.IsStarted());
    // No new SetAudioDevice in between: a failed start leaves the set-up intact, and the same
    // stream can be started again.
    EXPECT_TRUE(render.StartRender());
    EXPECT_TRUE(render.IsStarted());
    EXPECT_TRUE(fake.StreamInfo(kOut).started);
}

TEST_F(RenderFake, WritesOnlyTheWholeFramesTheRingHoldsNeverPadding) {
    Start();
    Fill(3, 8);
    // The device has room for 480 frames but the ring holds 3, so the packet must be 3 * 8 = 24
    // bytes long, with byte values 1, 2 and 3 for eight bytes each.
    const auto packets = WakeWithFree(480, 1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].frames, 3u);
    EXPECT_EQ(packets[0].flags, 0u);
    ASSERT_EQ(packets[0].bytes.size(), 24u);
    for (size_t i = 0; i < 24; ++i)
        EXPECT_EQ(packets[0].bytes[i], 1 + i / 8) << i;
    EXPECT_EQ(ring.GetState().fill, 0u);
}

TEST_F(RenderFake, TakesAtMostTheFreeFramesAndMuteConsumesAtTheSameRate) {
    for (const bool mute : {false, true}) {
        SCOPED_TRACE(mute ? "muted" : "playing");
        // The second round repeats the whole set-up. The old endpoint is released and removed
        // first because Start adds one under the same id.
        render.ReleaseResoursesAudio();
        fake.RemoveEndpoint(kOut);
        uint8_t scrap[48000];
        // The first round leaves 520 frames behind, and a new output with the same frame size
        // keeps them. Without this read the second round would end with 520 + 1000 - 480 = 1040
        // frames instead of 520.
        ring.Read(scrap, sizeof(scrap));
        render.Mute(mute);
        Start();
        Fill(1000, 8);
        const auto packets = WakeWithFree(480, 1);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].frames, 480u);
        // A muted packet has the same length and differs in its flag, so the ring cannot fill up
        // while the output is muted.
        EXPECT_EQ(packets[0].flags, mute ? KM_AUDIO_BUFFERFLAGS_SILENT : 0u);
        EXPECT_EQ(ring.GetState().fill, 520u * 8) << "the ring drains at the same rate either way";
    }
}

TEST_F(RenderFake, ABacklogThatStandsIsDroppedWithACrossfadeOverTheCut) {
    // 100 ms of stereo float frames whose samples count up (frame i is i on
    // both channels), so what comes out tells which frames were played.
    Start();
    constexpr uint32_t kFrames = 4800;
    std::vector<float> samples(2 * kFrames);
    for (uint32_t i = 0; i < kFrames; ++i)
        samples[2 * i] = samples[2 * i + 1] = float(i);
    {
        std::lock_guard lock(bufferLock);
        ASSERT_EQ(ring.Write(samples.data(), samples.size() * sizeof(float)), samples.size() * sizeof(float));
    }
    // The first wake takes frames 0 to 479 and leaves 4320 in the ring, which begins the standing
    // backlog.
    WakeWithFree(480, 1);
    // 90 ms stand in the ring through the hold's drop window.
    std::this_thread::sleep_for(CRenderQueueHold::kCutWindow + std::chrono::milliseconds(10));
    // This wake takes 480 frames more, so at most 3840 are left to drop. The hold may keep its
    // start target out of those, hence a lower bound for the drop and not an exact figure.
    const auto packets = WakeWithFree(480, 2);
    ASSERT_EQ(packets.size(), 2u);
    const uint64_t dropped = render.GetDroppedFrames();
    const uint64_t kept = 48000u * CRenderQueueHold::kStartTargetMs / 1000;
    ASSERT_GE(dropped, 4320u - 480u - kept) << "all but the target goes";
    // The length of the fade in frames at 48000 Hz, 48 for each millisecond of kSpliceMs.
    const uint32_t fade = 48000 * CAudioRender::kSpliceMs / 1000;
    const auto& cut = packets[1];
    ASSERT_EQ(cut.frames, 480u);
    std::vector<float> out(2 * 480);
    ASSERT_EQ(cut.bytes.size(), out.size() * sizeof(float));
    std::memcpy(out.data(), cut.bytes.data(), cut.bytes.size());
    for (uint32_t i = 0; i < 480; ++i) {
        // Before the cut the frames from 480 on would have played; after it,
        // those from 480 + dropped on.
        const double before = 480.0 + i, after = 480.0 + double(dropped) + i;
        // The weight is taken at the middle of each frame, as in kmSpliceFrames. From frame `fade`
        // on only the later audio remains, so the sample value there is the frame number plus the
        // number of dropped frames.
        const double w = i < fade ? (i + 0.5) / fade : 1.0;
        const double expected = before * (1.0 - w) + after * w;
        // The tolerance covers float rounding on values in the thousands, yet is far below 1, the
        // step between neighbouring frames.
        ASSERT_NEAR(out[2 * i], expected, 1e-2) << "frame " << i;
        ASSERT_EQ(out[2 * i + 1], out[2 * i]) << "frame " << i;
    }
    EXPECT_EQ(ring.GetState().fill, (4320u - 480u - dropped) * 8) << "what was left is still in order";
}

TEST_F(RenderFake, ADropAskedForWhileTheOutputWasFullIsCutAtTheNextTopUp) {
    Start();
    // A constant signal will do, because this test checks counts and not which frames were played.
    std::vector<float> samples(2 * 4800, 0.25f);
    {
        std::lock_guard lock(bufferLock);
        ASSERT_EQ(ring.Write(samples.data(), samples.size() * sizeof(float)), samples.size() * sizeof(float));
    }
    WakeWithFree(480, 1);
    // The backlog stands through the drop window while the output has no
    // room: the drop is asked for at a top-up that moves nothing.
    std::this_thread::sleep_for(CRenderQueueHold::kCutWindow + std::chrono::milliseconds(10));
    const uint32_t buffer = fake.StreamInfo(kOut).bufferFrames;
    // The padding is set directly, since WakeWithFree would wait for a packet and a full buffer
    // yields none. The log line is the sign that the thread has handled this wake-up.
    ASSERT_TRUE(fake.SetPadding(kOut, buffer));
    ASSERT_TRUE(fake.SignalEvent(kOut));
    bool asked = false;
    ASSERT_TRUE(kmtest::WaitUntil([&] {
        for (const auto& text : log.Texts())
            asked = asked || text.find(L"a backlog stood in the ring") != std::wstring::npos;
        return asked;
    }));
    // The request alone discards nothing; the ring still holds its 4320 frames until a top-up has
    // room to play the crossfade.
    ASSERT_EQ(render.GetDroppedFrames(), 0u);
    // The next top-up takes its 480 frames and cuts everything beyond them.
    const auto packets = WakeWithFree(480, 2);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1].frames, 480u);
    // 4320 - 480 = 3840 frames go in a single drop, which leaves the ring empty.
    EXPECT_EQ(render.GetDroppedFrames(), 4320u - 480u);
    EXPECT_EQ(render.GetDropCount(), 1u);
    EXPECT_EQ(ring.GetState().fill, 0u);
}

TEST_F(RenderFake, SixteenBitMonoOutputCountsItsOwnFrameSize) {
    // One channel of 16 bits makes a frame of 2 bytes. A frame size fixed at the stereo float 8
    // would get both the packet's frame count and its length wrong.
    Start(kmMakeWaveFormat(WAVE_FORMAT_PCM, 1, 44100, 16, true));
    EXPECT_EQ(render.GetFrameSize(), 2u);
    Fill(5, 2);
    // 441 frames are 10 ms at 44100 Hz. The ring holds only 5, so the packet is 5 * 2 = 10 bytes.
    const auto packets = WakeWithFree(441, 1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].frames, 5u);
    EXPECT_EQ(packets[0].bytes.size(), 10u);
}

TEST_F(RenderFake, AChangeOfOutputKeepsTheRingOnlyForTheSameFrameSize) {
    AddOutput(L"sink:a", L"A");
    AddOutput(L"sink:b", L"B");
    AddOutput(L"sink:mono", L"Mono", kmMakeWaveFormat(WAVE_FORMAT_PCM, 1, 44100, 16, true));
    // The stream is not started in this test, so no top-up drains the ring and a change in its
    // fill comes from the change of output alone.
    ASSERT_EQ(render.SetAudioDevice(Endpoint(L"sink:a")), S_OK);
    Fill(10, 8);
    ASSERT_EQ(render.SetAudioDevice(Endpoint(L"sink:b")), S_OK);
    // 10 frames * 8 bytes; both outputs use the same stereo float format.
    EXPECT_EQ(ring.GetState().fill, 80u) << "what was left is played first on the new output";
    ASSERT_EQ(render.SetAudioDevice(Endpoint(L"sink:mono")), S_OK);
    // The mono output has 2-byte frames, so the 80 bytes left would be read as 40 frames instead
    // of 10.
    EXPECT_EQ(ring.GetState().fill, 0u) << "frames of another size would play as noise";
}

} // namespace

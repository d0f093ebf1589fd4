// The capture pipeline against the fake audio backend: set-up steps, their log
// lines and failure codes, and what each kind of packet leaves in the in and
// out feeds and the render ring.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "kmAudioEngine/CAudioCapture.h"
#include "kmAudioEngine/CAudioRender.h"
#include "kmAudioFake/kmFakeAudio.h"
#include "kmTestKit/kmTestLog.h"
#include "kmTestKit/kmTestPulse.h"

namespace {

// The ids under which the fake knows the two endpoints; packets, injected failures and stream
// queries refer to them.
const std::wstring kMic = L"source:mic";
const std::wstring kOut = L"sink:out";

WAVEFORMATEXTENSIBLE FloatFormat(uint16_t channels, uint32_t rate) {
    return kmMakeWaveFormat(WAVE_FORMAT_IEEE_FLOAT, channels, rate, 32, true);
}
WAVEFORMATEXTENSIBLE PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
    return kmMakeWaveFormat(WAVE_FORMAT_PCM, channels, rate, bits, true);
}

// A packet in `format`: the first channel carries left[i], every other channel `other`.
std::vector<uint8_t> MakePacket(const WAVEFORMATEXTENSIBLE& format, const std::vector<float>& left,
                                float other) {
    const unsigned channels = format.Format.nChannels;
    const unsigned bytes = format.Format.wBitsPerSample / 8;
    // Only float, 16-bit and 32-bit integer samples can be built here: whatever is neither float
    // nor two bytes wide is written as four bytes.
    const bool isFloat = format.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    std::vector<uint8_t> out(left.size() * channels * bytes);
    uint8_t* p = out.data();
    for (float l : left) {
        for (unsigned c = 0; c < channels; ++c, p += bytes) {
            const float v = c == 0 ? l : other;
            if (isFloat) {
                std::memcpy(p, &v, 4);
            } else if (bytes == 2) {
                // Full scale is 32768, so a Ramp step of 1/1024 becomes exactly 32 and nothing is
                // lost to rounding. Values must stay below 1.0, which would not fit in 16 bits.
                const int16_t s = static_cast<int16_t>(std::lround(v * 32768.0f));
                std::memcpy(p, &s, 2);
            } else {
                // Widened to double before scaling by 2^31; a step of 1/1024 becomes 2097152.
                const int32_t s = static_cast<int32_t>(std::llround(double(v) * 2147483648.0));
                std::memcpy(p, &s, 4);
            }
        }
    }
    return out;
}

// Values every sample format carries exactly: multiples of 1/1024.
std::vector<float> Ramp(size_t frames) {
    // Runs from -0.25 at frame 0 through 0 at frame 256 to 255/1024 at frame 511, then starts
    // over. The tests pick values outside this range for the other channels, so a mixed-in channel
    // shows up as a mismatch.
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = float(int(i % 512) - 256) / 1024.0f;
    return v;
}

// Takes up to 12000 samples in one read and cuts the result to what was there. The feed holds one
// float per frame, not a stereo pair, so 100 captured frames come back as 100 values.
std::vector<float> ReadFeed(CAudioSharedMem& feed) {
    std::vector<float> out(12000);
    const uint64_t n = feed.Read(out.data(), out.size() * sizeof(float));
    out.resize(n / sizeof(float));
    return out;
}

// The buffer is as large as the ring's 48000 bytes, so a single read can take a full ring. The
// bytes are in the output's format, which the caller has to know to interpret them.
std::vector<uint8_t> ReadRing(CAudioFifo& ring) {
    std::vector<uint8_t> out(48000);
    out.resize(ring.Read(out.data(), out.size()));
    return out;
}

// For a ring in float format; channels stay interleaved, and bytes short of a whole float are
// dropped.
std::vector<float> AsFloats(const std::vector<uint8_t>& bytes) {
    std::vector<float> f(bytes.size() / 4);
    std::memcpy(f.data(), bytes.data(), f.size() * 4);
    return f;
}

// Joins a real capture and render object to one fake backend. A test adds endpoints, sets up the
// render side and then the capture side, starts the capture, queues packets and waits until they
// are taken. After that it compares what arrived in the in feed, the out feed and the render ring.
class CaptureFake : public ::testing::Test {
protected:
    void AddMic(const WAVEFORMATEXTENSIBLE& format) {
        kmFakeEndpointSpec endpointSpec;
        endpointSpec.id = kMic;
        endpointSpec.flow = kmDataFlow::Capture;
        endpointSpec.friendlyName = L"Microphone";
        endpointSpec.mixFormat = format;
        fake.AddEndpoint(endpointSpec);
    }
    void AddOutput(const WAVEFORMATEXTENSIBLE& format) {
        kmFakeEndpointSpec endpointSpec;
        endpointSpec.id = kOut;
        endpointSpec.flow = kmDataFlow::Render;
        endpointSpec.friendlyName = L"Output";
        endpointSpec.mixFormat = format;
        fake.AddEndpoint(endpointSpec);
        // The output also becomes the default for the render direction; the microphone is only
        // ever looked up by its id.
        fake.SetDefault(kmDataFlow::Render, kOut);
    }
    std::shared_ptr<kmAudioEndpoint> Endpoint(const std::wstring& id) {
        std::shared_ptr<kmAudioEndpoint> e;
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
        // void.
        EXPECT_EQ(enumerator->GetEndpoint(id, e), S_OK);
        return e;
    }
    // Microphone and output set up, the render side's resampler in place, capture started.
    void StartWith(const WAVEFORMATEXTENSIBLE& mic, const WAVEFORMATEXTENSIBLE& out) {
        AddMic(mic);
        AddOutput(out);
        // A failed ASSERT in this helper leaves the helper only; the calling test carries on.
        ASSERT_EQ(render.SetAudioDevice(Endpoint(kOut)), S_OK);
        ASSERT_EQ(capture.SetAudioDevice(Endpoint(kMic)), S_OK);
        ASSERT_TRUE(capture.StartCapture());
    }
    void Queue(const std::vector<uint8_t>& bytes, uint32_t frames, uint32_t flags = 0) {
        ASSERT_TRUE(fake.QueuePacket(kMic, bytes, frames, flags));
    }
    // The capture thread takes packets on its own schedule, so tests wait for the fake's queue to
    // run empty before they look at the buffers.
    bool WaitTaken() {
        return kmtest::WaitUntil([&] { return fake.StreamInfo(kMic).queuedPackets == 0; });
    }

    // The order of these members matters: they are destroyed in reverse, so the capture goes
    // first, while the render object, the switches, the fake and the log it was given pointers to
    // still exist.
    kmtest::TestLog log;
    _KM_ENGINE_SWITCHES switches;
    kmFakeAudio fake;
    std::shared_ptr<kmAudioEnumerator> enumerator = fake.CreateEnumerator();
    CAudioRender render{log.get(), enumerator};
    CAudioCapture capture{log.get(), &switches};
    // Connects the two sides before the test body runs, since the capture needs the render side to
    // fill the ring in the output's format.
    void SetUp() override { capture.SetRender(&render); }
    // Stops the capture even when a test left early through a failed ASSERT, before any member is
    // destroyed.
    void TearDown() override { capture.StopCapture(); }
};

// No output is added here: setting up the microphone succeeds without one.
TEST_F(CaptureFake, SetUpOpensAnEventDrivenTwentyMillisecondStreamAtFullVolume) {
    AddMic(FloatFormat(2, 48000));
    ASSERT_EQ(capture.SetAudioDevice(Endpoint(kMic)), S_OK);
    const kmFakeStreamInfo info = fake.StreamInfo(kMic);
    EXPECT_TRUE(info.initialized);
    EXPECT_TRUE(info.eventSet);
    EXPECT_EQ(info.streamFlags, KM_AUDIO_STREAMFLAGS_EVENTCALLBACK | KM_AUDIO_STREAMFLAGS_NOPERSIST);
    // Counted in units of 100 ns: 200000 of them are 20 ms.
    EXPECT_EQ(info.bufferDuration, 200000);
    // Two channels of four bytes each.
    EXPECT_EQ(capture.GetFrameSize(), 8u);
    const auto volumes = fake.VolumeChanges(kMic);
    // Must be fatal, because back() on an empty list is undefined.
    ASSERT_FALSE(volumes.empty());
    EXPECT_FLOAT_EQ(volumes.back().level, 1.0f);
    EXPECT_NE(capture.GetPeakMeter(), nullptr);
    const auto lines = log.Texts();
    EXPECT_TRUE(kmtest::ContainsRun(
        lines, {L"Initialize CAPTURE resampler context swr_init ...", L"swr_is_initialized - OK"}));
}

struct ResamplerLogCase {
    const char* name;
    WAVEFORMATEXTENSIBLE format;
    std::vector<std::wstring> lines;
};

// The out lines are the same in both cases: the working stream stays stereo float at 48000
// whatever the microphone delivers. Only the in lines follow the endpoint's mix format.
TEST_F(CaptureFake, ResamplerSetUpLogsTheMicrophonesFormatAndTheWorkingStream) {
    const std::vector<ResamplerLogCase> cases = {
        {"float stereo 44100",
         FloatFormat(2, 44100),
         {L">>   in_channel_count: 2", L">>  out_channel_count: 2",
          L">>  in_channel_layout: AV_CH_LAYOUT_STEREO - 2 channels",
          L">> out_channel_layout: AV_CH_LAYOUT_STEREO", L">>     in_sample_rate: 44100",
          L">>    out_sample_rate: 48000", L">>      in_sample_fmt: AV_SAMPLE_FMT_FLT - float",
          L">>     out_sample_fmt: AV_SAMPLE_FMT_FLT"}},
        {"16-bit mono 44100",
         PcmFormat(1, 44100, 16),
         {L">>   in_channel_count: 1", L">>  out_channel_count: 2",
          L">>  in_channel_layout: AV_CH_LAYOUT_MONO - 1 channel",
          L">> out_channel_layout: AV_CH_LAYOUT_STEREO", L">>     in_sample_rate: 44100",
          L">>    out_sample_rate: 48000", L">>      in_sample_fmt: AV_SAMPLE_FMT_S16 - signed 16 bits ",
          L">>     out_sample_fmt: AV_SAMPLE_FMT_FLT"}},
    };
    for (const ResamplerLogCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same id is registered anew with the next format, so one capture object goes through
        // repeated set-ups.
        fake.RemoveEndpoint(kMic);
        AddMic(c.format);
        // Takes out the earlier lines, so that the run is looked for among those of this set-up.
        log.Take();
        ASSERT_EQ(capture.SetAudioDevice(Endpoint(kMic)), S_OK);
        EXPECT_TRUE(kmtest::ContainsRun(log.Texts(), c.lines));
    }
}

TEST_F(CaptureFake, NullEndpointSetsUpNothingAndRefusesToStart) {
    // S_FALSE is a success code, so a SUCCEEDED check lets it pass; that nothing was opened shows
    // only in the exact value and in the refused start below.
    EXPECT_EQ(capture.SetAudioDevice(nullptr), S_FALSE);
    log.Take();
    EXPECT_FALSE(capture.StartCapture());
    const auto taken = log.Take();
    EXPECT_NE(
        std::find(taken.begin(), taken.end(),
                  std::pair<kmLogEventType, std::wstring>{kmLogEventError, L"!m_spCaptureAudioClient.p"}),
        taken.end());

    // The first microphone of the engine's list without an endpoint is opened as a null endpoint.
    EXPECT_EQ(capture.SelectFirstDevice(), E_FAIL) << "empty list";
    // Stands in for the engine's device list with one entry that has a name but no endpoint. It is
    // counted and logged like any other, and selecting it ends in S_FALSE, where the empty list
    // gave E_FAIL.
    capture.SetDeviceSource([](std::vector<kmPipelineDevice>& list) { list.push_back({L"Gone", nullptr}); });
    capture.EnumerateAudioDevices();
    ASSERT_EQ(capture.GetDeviceCount(), 1u);
    EXPECT_TRUE(kmtest::ContainsRun(
        log.Texts(), {L"AudioCapture: Num of devices capture 1:", L"AudioCapture: [0]: Gone"}));
    EXPECT_EQ(capture.SelectFirstDevice(), S_FALSE);
}

struct StepFailure {
    kmFakeAudioOp op;
    std::wstring message;
};

// Each round makes one step fail and lets those before it succeed, so the rounds reach further and
// further into the set-up. The first five texts are those of kmSetUpSharedStream; the other three
// belong to steps the capture side adds after it.
TEST_F(CaptureFake, EachFailingSetUpStepReturnsItsCodeAndLogsItsMessage) {
    const HRESULT code = KM_AUDIO_E_DEVICE_INVALIDATED; // 88890004
    const std::vector<StepFailure> steps = {
        {kmFakeAudioOp::ActivateClient, L"Unable to activate audio client: 88890004.\n"},
        {kmFakeAudioOp::GetMixFormat, L"Unable to get mix format on audio client: 88890004.\n"},
        {kmFakeAudioOp::Initialize, L"Unable to initialize audio client: 88890004.\n"},
        {kmFakeAudioOp::GetBufferSize, L"Unable to get audio client buffer: 88890004. \n"},
        {kmFakeAudioOp::SetEventHandle, L"Unable to set ready event: 88890004.\n"},
        {kmFakeAudioOp::GetCaptureClient, L"Unable to get new capture client: 88890004.\n"},
        {kmFakeAudioOp::GetStreamVolume, L"Unable to get Capture Simple Audio Volume: 88890004.\n"},
        {kmFakeAudioOp::ActivatePeakMeter, L"Unable to get Capture Audio Meter Info: 88890004.\n"},
    };
    AddMic(FloatFormat(2, 48000));
    for (const StepFailure& s : steps) {
        // The trace wants narrow text; copying character by character works because these messages
        // are plain ASCII.
        SCOPED_TRACE(std::string(s.message.begin(), s.message.end()));
        log.Take();
        // Arms a single failure, so the next round starts with a backend that works again.
        fake.FailNext(s.op, code);
        EXPECT_EQ(capture.SetAudioDevice(Endpoint(kMic)), code);
        const auto taken = log.Take();
        ASSERT_FALSE(taken.empty());
        // The failure has to be the last line logged, which also shows that no later step went on
        // to log anything.
        EXPECT_EQ(taken.back(), (std::pair<kmLogEventType, std::wstring>{kmLogEventError, s.message}));
        // A failed step can leave an activated client behind, so holding a client must not be
        // enough to start.
        EXPECT_FALSE(capture.StartCapture());
    }
    // A mix format the resampler cannot read (packed 24-bit samples).
    fake.RemoveEndpoint(kMic);
    // FFmpeg has no packed 24-bit sample format, so the stream itself opens and the set-up fails
    // at the resampler, with E_FAIL in place of a stream code.
    AddMic(PcmFormat(2, 48000, 24));
    log.Take();
    EXPECT_EQ(capture.SetAudioDevice(Endpoint(kMic)), E_FAIL);
    const auto taken = log.Take();
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), (std::pair<kmLogEventType, std::wstring>{
                                kmLogEventError, L"Resampler CAPTURE has not been properly initialized"}));
    EXPECT_FALSE(capture.StartCapture());
}

// A stream the server refuses to start is reported and left stopped, so the
// owner tries again instead of taking a dead stream for a running one.
TEST_F(CaptureFake, AStreamThatWillNotStartIsNotLeftRunning) {
    AddMic(FloatFormat(2, 48000));
    AddOutput(FloatFormat(2, 48000));
    ASSERT_EQ(render.SetAudioDevice(Endpoint(kOut)), S_OK);
    ASSERT_EQ(capture.SetAudioDevice(Endpoint(kMic)), S_OK);
    // Only the next start fails. The second StartCapture below therefore succeeds on the same
    // stream, without another SetAudioDevice.
    fake.FailNext(kmFakeAudioOp::Start, KM_AUDIO_E_DEVICE_INVALIDATED);
    EXPECT_FALSE(capture.StartCapture());
    EXPECT_FALSE(capture.IsStarted());
    EXPECT_TRUE(capture.StartCapture());
    EXPECT_TRUE(capture.IsStarted());
    EXPECT_TRUE(fake.StreamInfo(kMic).started);
}

// The right channel carries -0.75, which Ramp never produces, so a swapped or averaged channel
// could not pass.
TEST_F(CaptureFake, StereoPacketReachesEveryBufferWithBothChannelsEqualToTheLeft) {
    StartWith(FloatFormat(2, 48000), FloatFormat(2, 48000));
    const std::vector<float> left = Ramp(100);
    Queue(MakePacket(FloatFormat(2, 48000), left, -0.75f), 100);
    ASSERT_TRUE(WaitTaken());
    // Exact comparison is possible because both ends run at 48000 and the Ramp values survive the
    // conversions unchanged.
    EXPECT_EQ(ReadFeed(capture.GetInBuffer()), left);
    EXPECT_EQ(ReadFeed(capture.GetOutBuffer()), left);
    const std::vector<float> ring = AsFloats(ReadRing(capture.GetRenderRing()));
    // 100 frames of two channels; the feeds above hold 100 single values for the same packet.
    ASSERT_EQ(ring.size(), 200u);
    for (size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(ring[2 * i], left[i]) << i;
        EXPECT_EQ(ring[2 * i + 1], left[i]) << i;
    }
}

struct MicFormatCase {
    const char* name;
    WAVEFORMATEXTENSIBLE format;
};

// The output stays float stereo at 48000 for all four cases, so one expected result fits them all.
// The other channels carry 0.5, outside Ramp's range, to expose any mixing.
TEST_F(CaptureFake, EveryMicrophoneFormatGivesItsFirstChannelOnBothWorkingChannels) {
    const std::vector<MicFormatCase> cases = {
        {"16-bit mono", PcmFormat(1, 48000, 16)},
        {"16-bit stereo", PcmFormat(2, 48000, 16)},
        {"32-bit stereo", PcmFormat(2, 48000, 32)},
        {"float quad", FloatFormat(4, 48000)},
    };
    AddOutput(FloatFormat(2, 48000));
    ASSERT_EQ(render.SetAudioDevice(Endpoint(kOut)), S_OK);
    for (const MicFormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.RemoveEndpoint(kMic);
        AddMic(c.format);
        ASSERT_EQ(capture.SetAudioDevice(Endpoint(kMic)), S_OK);
        // The frame size is the microphone's own, not the working stream's: 2 bytes for 16-bit
        // mono, 16 for float quad.
        EXPECT_EQ(capture.GetFrameSize(), c.format.Format.nBlockAlign);
        ASSERT_TRUE(capture.StartCapture());
        const std::vector<float> left = Ramp(300);
        Queue(MakePacket(c.format, left, 0.5f), 300);
        ASSERT_TRUE(WaitTaken());
        // Stopped before reading, so nothing more is written while the buffers are compared and
        // the next case can replace the endpoint.
        capture.StopCapture();
        EXPECT_EQ(ReadFeed(capture.GetInBuffer()), left);
        EXPECT_EQ(ReadFeed(capture.GetOutBuffer()), left);
        const std::vector<float> ring = AsFloats(ReadRing(capture.GetRenderRing()));
        ASSERT_EQ(ring.size(), 600u);
        // ASSERT ends the test at the first wrong frame, where EXPECT could report up to 300 of
        // them.
        for (size_t i = 0; i < 300; ++i)
            ASSERT_TRUE(ring[2 * i] == left[i] && ring[2 * i + 1] == left[i]) << i;
    }
}

TEST_F(CaptureFake, SilentAndEmptyPacketsWriteNothing) {
    StartWith(FloatFormat(2, 48000), FloatFormat(2, 48000));
    const std::vector<float> loud(480, 0.5f);
    // The packet holds loud samples in spite of its silent flag, so copying its data, or writing
    // zeros in its place, would both show in the feeds.
    Queue(MakePacket(FloatFormat(2, 48000), loud, 0.5f), 480, KM_AUDIO_BUFFERFLAGS_SILENT);
    ASSERT_TRUE(WaitTaken());
    ASSERT_TRUE(fake.SignalEvent(kMic)) << "a wake-up with no packet waiting";
    const std::vector<float> left = Ramp(64);
    Queue(MakePacket(FloatFormat(2, 48000), left, 0.0f), 64);
    ASSERT_TRUE(WaitTaken());
    capture.StopCapture();
    EXPECT_EQ(ReadFeed(capture.GetInBuffer()), left) << "only the packet with sound";
    EXPECT_EQ(ReadFeed(capture.GetOutBuffer()), left);
    // 64 frames of 8 bytes, stereo float. The 480 silent frames left no gap in the ring either.
    EXPECT_EQ(ReadRing(capture.GetRenderRing()).size(), 64u * 8);
}

TEST_F(CaptureFake, WithBypassOffPacketsAreTakenAndTheBuffersStayEmpty) {
    StartWith(FloatFormat(2, 48000), FloatFormat(2, 48000));
    // Changed while the stream runs: the capture holds a pointer to the switches and follows them
    // without a restart.
    switches.bypass = false;
    for (int i = 0; i < 3; ++i)
        Queue(MakePacket(FloatFormat(2, 48000), Ramp(480), 0.0f), 480);
    // Packets must still be taken from the stream with bypass off; otherwise this wait would not
    // succeed.
    ASSERT_TRUE(WaitTaken());
    EXPECT_EQ(capture.GetInBuffer().GetFifo()->GetState().fill, 0u);
    EXPECT_EQ(capture.GetOutBuffer().GetFifo()->GetState().fill, 0u);
    EXPECT_EQ(capture.GetRenderRing().GetState().fill, 0u);
    // The same stream forwards again once bypass is set.
    switches.bypass = true;
    Queue(MakePacket(FloatFormat(2, 48000), Ramp(10), 0.0f), 10);
    ASSERT_TRUE(WaitTaken());
    // Ten frames of one float each are 40 bytes, so none of the 1440 frames from before were held
    // back and delivered late.
    EXPECT_EQ(capture.GetInBuffer().GetFifo()->GetState().fill, 40u);
}

struct OutputCase {
    const char* name;
    WAVEFORMATEXTENSIBLE format;
};

// Sends 100 ms of a 1000 Hz tone through each output format and checks the amount, the pitch and
// the level of what lands in the ring. A sine is used because resampled values cannot be compared
// sample by sample.
TEST_F(CaptureFake, RenderRingHoldsWholeFramesOfTheOutputsFormatAndRate) {
    const std::vector<OutputCase> cases = {
        {"float stereo 44100", FloatFormat(2, 44100)},
        {"16-bit mono 44100", PcmFormat(1, 44100, 16)},
        {"16-bit stereo 48000", PcmFormat(2, 48000, 16)},
    };
    AddMic(FloatFormat(2, 48000));
    const std::vector<float> tone = kmtest::Channel(kmtest::Sine(1000.0, 0.5, 4800, 1, 48000), 1, 0);
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.RemoveEndpoint(kOut);
        AddOutput(c.format);
        // The output is set first in each round, so that the capture starts with the render side
        // already converting to the new format.
        ASSERT_EQ(render.SetAudioDevice(Endpoint(kOut)), S_OK);
        ASSERT_EQ(capture.SetAudioDevice(Endpoint(kMic)), S_OK);
        ASSERT_TRUE(capture.StartCapture());
        // The 4800 frames go in as ten packets of 480, so the resampler has to carry its state
        // across packet borders.
        for (size_t p = 0; p < 10; ++p) {
            const std::vector<float> part(tone.begin() + p * 480, tone.begin() + (p + 1) * 480);
            Queue(MakePacket(FloatFormat(2, 48000), part, 0.0f), 480);
        }
        ASSERT_TRUE(WaitTaken());
        capture.StopCapture();
        // The results are dropped; the reads empty both feeds so that the next case does not start
        // with old samples.
        ReadFeed(capture.GetInBuffer());
        ReadFeed(capture.GetOutBuffer());
        const std::vector<uint8_t> ring = ReadRing(capture.GetRenderRing());
        const unsigned frameSize = c.format.Format.nBlockAlign;
        const unsigned channels = c.format.Format.nChannels;
        const uint32_t rate = c.format.Format.nSamplesPerSec;
        ASSERT_EQ(ring.size() % frameSize, 0u);
        const size_t frames = ring.size() / frameSize;
        // 4800 frames at 48000 become 4410 at 44100 and stay 4800 at 48000.
        const size_t expected = 4800ull * rate / 48000;
        EXPECT_LE(frames, expected);
        EXPECT_GE(frames, expected - 64) << "at most the resampler's delay held back";
        // Every channel of the output carries the tone at its own rate.
        for (unsigned ch = 0; ch < channels; ++ch) {
            std::vector<float> mono(frames);
            for (size_t i = 0; i < frames; ++i) {
                // Start of frame i, plus ch samples of frameSize / channels bytes: in float
                // stereo, channel 1 lies 4 bytes into its 8-byte frame.
                const uint8_t* s = ring.data() + i * frameSize + ch * (frameSize / channels);
                if (c.format.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
                    std::memcpy(&mono[i], s, 4);
                } else {
                    int16_t v;
                    std::memcpy(&v, s, 2);
                    mono[i] = v / 32768.0f;
                }
            }
            // Samples passed on without resampling would read as 918.75 Hz at 44100, far outside
            // the 5 Hz allowed.
            EXPECT_NEAR(kmtest::ToneFrequency(mono, rate), 1000.0, 5.0) << "channel " << ch;
            EXPECT_NEAR(kmtest::PeakOf(mono), 0.5f, 0.05f) << "channel " << ch;
        }
    }
}

TEST_F(CaptureFake, AFullRenderRingKeepsWholeFramesOnly) {
    // Seven-channel float frames (28 bytes) do not divide the ring's 48000 bytes.
    AddMic(FloatFormat(2, 48000));
    AddOutput(FloatFormat(7, 48000));
    ASSERT_EQ(render.SetAudioDevice(Endpoint(kOut)), S_OK);
    ASSERT_EQ(capture.SetAudioDevice(Endpoint(kMic)), S_OK);
    ASSERT_TRUE(capture.StartCapture());
    // Five packets make 2400 frames, or 67200 bytes at 28 bytes a frame, which is more than the
    // ring takes.
    for (int p = 0; p < 5; ++p)
        Queue(MakePacket(FloatFormat(2, 48000), Ramp(480), 0.0f), 480);
    // Packets are still taken when the ring has no room left for their sound.
    ASSERT_TRUE(WaitTaken());
    const uint64_t fill = capture.GetRenderRing().GetState().fill;
    EXPECT_EQ(fill % 28, 0u);
    // 1714 whole frames fill 47992 bytes; the last 8 stay unused, because part of a frame would
    // shift the channels of everything read after it.
    EXPECT_EQ(fill, 48000u / 28 * 28) << "the ring is full up to its last whole frame";
}

} // namespace

namespace {

// The output replaced again and again while the capture thread converts
// packets into its format: the render side frees and makes its resampler and
// format under the buffer lock the capture thread holds, whatever the caller
// does (the sanitizer builds see any use of a freed resampler).
TEST_F(CaptureFake, TheOutputIsReplacedSafelyWhileTheCaptureThreadConverts) {
    // Hands the render side the lock before the capture starts, so that both threads use the same
    // one from the first packet on.
    render.SetRing(&capture.GetRenderRing(), &capture.GetBufferLock());
    // The two rates differ, so each packet really goes through the resampler that is being
    // replaced.
    StartWith(FloatFormat(2, 48000), FloatFormat(2, 44100));
    const auto packet = MakePacket(FloatFormat(2, 48000), Ramp(480), 0.0f);
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        // Feeds 10 ms packets about every millisecond, which keeps the capture thread converting
        // while the output changes.
        while (!stop.load()) {
            fake.QueuePacket(kMic, packet, 480, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 40; ++i) {
        // Frees the resampler first and then builds it again, so packets can also arrive while
        // there is none.
        render.ReleaseResoursesAudio();
        EXPECT_EQ(render.SetAudioDevice(Endpoint(kOut)), S_OK);
    }
    // The feeder uses locals of this test by reference and must be joined before they go out of
    // scope.
    stop = true;
    feeder.join();
    ASSERT_TRUE(WaitTaken());
    // Nobody reads the ring during the loop, and about 14 converted packets of 3528 bytes fill it.
    // Emptying it makes room, and sound found afterwards can only come from the packet queued
    // next.
    ReadRing(capture.GetRenderRing());
    Queue(packet, 480);
    ASSERT_TRUE(WaitTaken());
    EXPECT_FALSE(ReadRing(capture.GetRenderRing()).empty()); // still converting into the output
}

} // namespace

// The pipelines on the private PulseAudio server: a tone fed into a pipe
// source reaches the in feed as the working stream (48000 Hz), and monitoring
// plays it into a null sink, read back from the sink's monitor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "kmAudioEngine/CAudioCapture.h"
#include "kmAudioEngine/CAudioFifo.h"
#include "kmAudioEngine/CAudioRender.h"
#include "kmPlatform/kmAudioPulse.h"
#include "kmSupport/kmConvert.h"
#include "kmTestKit/kmTestLog.h"
#include "kmTestKit/kmTestPulse.h"

extern "C" {
#include <libswresample/swresample.h>
}

namespace {

constexpr double kTone = 1000.0;
// A stream at the wrong rate would show the tone 8 % off (44100 against
// 48000); a starved machine drops a piece now and then (a full ring keeps
// the oldest sound), which moves the measured frequency by well under 1 %.
constexpr double kToneTolerance = 10.0;

struct SourceFormat {
    const char* name;
    const char* format; // of the pipe: float32le or s16le
    uint32_t rate;
};

// The tone as the pipe's bytes, mono.
std::vector<uint8_t> ToneBytes(const SourceFormat& f, double seconds) {
    const auto tone = kmtest::Sine(kTone, 0.5, size_t(seconds * f.rate), 1, f.rate);
    std::vector<uint8_t> out;
    if (std::strcmp(f.format, "s16le") == 0) {
        out.resize(tone.size() * 2);
        for (size_t i = 0; i < tone.size(); ++i) {
            const int16_t v = static_cast<int16_t>(std::lround(tone[i] * 32767.0f));
            std::memcpy(out.data() + 2 * i, &v, 2);
        }
    } else {
        out = kmtest::Bytes(tone);
    }
    return out;
}

// The strongest frequency of a signal between 500 and 1500 Hz, in 1 Hz steps
// (a single-bin transform at each). Gaps where the output ran dry (the render
// side never pads) widen the peak but leave it in place.
double StrongestFrequency(const std::vector<float>& mono, unsigned rate) {
    double best = 0.0, bestPower = -1.0;
    for (double f = 500.0; f <= 1500.0; f += 1.0) {
        const double w = 2.0 * M_PI * f / rate;
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < mono.size(); ++i) {
            re += mono[i] * std::cos(w * double(i));
            im -= mono[i] * std::sin(w * double(i));
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    return best;
}

// Writes the bytes into the pipe at the pace of the sound (10 ms pieces), as
// a microphone delivers it: the pipe source passes on whatever it reads at once.
bool WritePaced(const std::string& path, const std::vector<uint8_t>& bytes, size_t bytesPer10ms) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t done = 0;
    auto next = std::chrono::steady_clock::now();
    while (done < bytes.size()) {
        const size_t piece = std::min(bytesPer10ms, bytes.size() - done);
        size_t put = 0;
        while (put < piece) {
            const ssize_t n = write(fd, bytes.data() + done + put, piece - put);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                close(fd);
                return false;
            }
            put += size_t(n);
        }
        done += piece;
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    close(fd);
    return true;
}

class PipelinePulse : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(kmAudioCreateEnumerator(enumerator, kmtest::SharedOptions()), S_OK);
        capture.SetRender(&render);
        render.SetRing(&capture.GetRenderRing(), &capture.GetBufferLock());
    }
    void TearDown() override {
        capture.StopCapture();
        render.StopRender();
        if (writer.joinable())
            writer.join();
        for (uint32_t m : modules)
            kmAudioUnloadModule(enumerator, m);
    }
    // A mono pipe source in `f`; its endpoint.
    std::shared_ptr<kmAudioEndpoint> PipeSource(const SourceFormat& f) {
        kmAudioPipeSource endpointSpec;
        endpointSpec.sourceName = kmtest::UniqueName("kmpipe");
        pipePath = "/tmp/" + endpointSpec.sourceName + ".fifo";
        endpointSpec.pipePath = pipePath;
        endpointSpec.format = f.format;
        endpointSpec.rate = f.rate;
        endpointSpec.channels = 1;
        uint32_t module = 0;
        EXPECT_EQ(kmAudioLoadPipeSource(enumerator, endpointSpec, module), S_OK);
        modules.push_back(module);
        std::shared_ptr<kmAudioEndpoint> e;
        const std::wstring id = L"source:" + ConvertUTF8ToUnicode(endpointSpec.sourceName);
        EXPECT_TRUE(kmtest::WaitUntil([&] { return SUCCEEDED(enumerator->GetEndpoint(id, e)); }));
        return e;
    }
    void Feed(const SourceFormat& f, double seconds) {
        const size_t per10ms = f.rate / 100 * (std::strcmp(f.format, "s16le") == 0 ? 2 : 4);
        writer = std::thread(
            [path = pipePath, bytes = ToneBytes(f, seconds), per10ms] { WritePaced(path, bytes, per10ms); });
    }
    // Drains the in feed until it delivered `samples` of sound in one piece.
    std::vector<float> ReadInFeed(size_t samples) {
        std::vector<float> got, chunk(4800);
        kmtest::WaitUntil(
            [&] {
                const uint64_t n = capture.GetInBuffer().Read(chunk.data(), chunk.size() * 4);
                got.insert(got.end(), chunk.begin(), chunk.begin() + n / 4);
                capture.GetOutBuffer().Read(chunk.data(), chunk.size() * 4);
                return kmtest::LongestSound(got).size() >= samples;
            },
            8000);
        return kmtest::LongestSound(got);
    }

    kmtest::TestLog log;
    _KM_ENGINE_SWITCHES switches;
    std::shared_ptr<kmAudioEnumerator> enumerator;
    CAudioRender render{log.get(), nullptr};
    CAudioCapture capture{log.get(), &switches};
    std::vector<uint32_t> modules;
    std::string pipePath;
    std::thread writer;
};

TEST_F(PipelinePulse, ToneFromTheMicrophoneArrivesInTheInFeedAt48000Hz) {
    const std::vector<SourceFormat> cases = {{"float mono 48000", "float32le", 48000},
                                             {"16-bit mono 44100", "s16le", 44100}};
    for (const SourceFormat& f : cases) {
        SCOPED_TRACE(f.name);
        ASSERT_EQ(capture.SetAudioDevice(PipeSource(f)), S_OK);
        EXPECT_EQ(capture.GetMixFormat().Format.nSamplesPerSec, f.rate);
        ASSERT_TRUE(capture.StartCapture());
        Feed(f, 1.0);
        const std::vector<float> sound = ReadInFeed(9600);
        ASSERT_GE(sound.size(), 9600u);
        // The strongest frequency, not zero crossings: PipeWire's pipe source
        // skips a piece of a pipe fed in real time now and then.
        EXPECT_NEAR(StrongestFrequency(sound, 48000), kTone, kToneTolerance);
        EXPECT_NEAR(kmtest::PeakOf(sound), 0.5f, 0.03f);
        capture.StopCapture();
        writer.join();
    }
}

struct SinkFormat {
    const char* name;
    uint32_t rate;
};

TEST_F(PipelinePulse, MonitoringPlaysTheToneIntoTheOutput) {
    const std::vector<SinkFormat> cases = {{"48000 Hz output", 48000}, {"44100 Hz output", 44100}};
    const SourceFormat mic{"16-bit mono 48000", "s16le", 48000};
    for (const SinkFormat& s : cases) {
        SCOPED_TRACE(s.name);
        const std::string sinkName = kmtest::UniqueName("kmsink");
        uint32_t module = 0;
        ASSERT_EQ(kmAudioLoadModule(enumerator, "module-null-sink",
                                    "sink_name=" + sinkName +
                                        " format=float32le rate=" + std::to_string(s.rate) + " channels=2",
                                    module),
                  S_OK);
        modules.push_back(module);
        const std::wstring sinkId = L"sink:" + ConvertUTF8ToUnicode(sinkName);
        std::shared_ptr<kmAudioEndpoint> sink;
        ASSERT_TRUE(kmtest::WaitUntil([&] { return SUCCEEDED(enumerator->GetEndpoint(sinkId, sink)); }));
        kmtest::Stream back;
        const std::wstring monitorId = L"source:" + ConvertUTF8ToUnicode(sinkName) + L".monitor";
        ASSERT_TRUE(kmtest::WaitUntil([&] { return back.Open(*enumerator, monitorId, 200000) == S_OK; }));
        ASSERT_EQ(back.Channels(), 2u);
        ASSERT_EQ(back.client->Start(), S_OK);

        ASSERT_EQ(render.SetAudioDevice(sink), S_OK);
        ASSERT_EQ(render.GetMixFormat().Format.nSamplesPerSec, s.rate);
        ASSERT_EQ(capture.SetAudioDevice(PipeSource(mic)), S_OK);
        ASSERT_TRUE(render.StartRender());
        ASSERT_TRUE(capture.StartCapture());
        kmtest::WakeSink(kmtest::SharedServer(), sinkName);
        kmtest::Recorder recorder(back);
        Feed(mic, 1.0);
        // Half a second of the tone heard; the render side never pads, so a
        // starved machine may leave short gaps where the ring ran dry.
        auto sounding = [](const std::vector<float>& v) {
            return size_t(std::count_if(v.begin(), v.end(), [](float x) { return x != 0.0f; }));
        };
        recorder.WaitFor(
            [&](const std::vector<float>& v) { return sounding(kmtest::Channel(v, 2, 0)) >= s.rate / 2; },
            8000);
        const auto heard = recorder.Stop();
        EXPECT_GE(sounding(kmtest::Channel(heard, 2, 0)), s.rate / 2);
        // Half a second of what was heard, from its first sound on.
        auto left = kmtest::Channel(heard, 2, 0);
        const auto first = std::find_if(left.begin(), left.end(), [](float x) { return x != 0.0f; });
        left.erase(left.begin(), first);
        left.resize(std::min<size_t>(left.size(), s.rate / 2));
        EXPECT_NEAR(StrongestFrequency(left, s.rate), kTone, kToneTolerance);
        EXPECT_GT(kmtest::PeakOf(left), 0.01f) << "played at the stream's volume, not silent";
        EXPECT_EQ(kmtest::Channel(heard, 2, 0), kmtest::Channel(heard, 2, 1));
        capture.StopCapture();
        render.StopRender();
        writer.join();
    }
}

} // namespace

namespace {

// The views read the level meters from their own threads every 20 ms: a
// device set-up that waits for a stalled server holds none of those reads up.
TEST_F(PipelinePulse, TheMeterIsReadWhileASetUpWaitsForTheServer) {
    kmtest::PulseServer server;
    ASSERT_TRUE(server.Ok()) << server.Log();
    kmAudioPulseOptions options = server.Options();
    options.operationTimeoutMs = 2000;
    std::shared_ptr<kmAudioEnumerator> own;
    kmAudioCreateEnumerator(own, options);
    ASSERT_TRUE(own);
    kmtest::PipeSource pipe;
    ASSERT_TRUE(kmtest::WaitUntil([&] { return kmtest::LoadPipeSource(own, pipe) == S_OK; }));
    std::shared_ptr<kmAudioEndpoint> mic;
    ASSERT_EQ(own->GetEndpoint(pipe.Id(), mic), S_OK);
    CAudioCapture stalled{log.get(), &switches};
    ASSERT_EQ(stalled.SetAudioDevice(mic), S_OK);
    ASSERT_TRUE(stalled.GetPeakMeter());

    server.Signal(SIGSTOP);
    std::atomic<bool> setUpDone{false};
    std::thread setUp([&] {
        stalled.SetAudioDevice(mic); // waits for the server, for its timeout at least
        setUpDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the set-up is waiting now
    stalled.GetPeakMeter();
    EXPECT_FALSE(setUpDone.load()) << "the meter was read only once the set-up gave up";
    server.Signal(SIGCONT);
    setUp.join();
}

} // namespace

namespace {

// A stream that dies on its own (its device unloaded from the server) ends its
// side: the side counts as stopped, the handler hears why, and a start after a
// new set-up runs again.
TEST_F(PipelinePulse, AStreamWhoseDeviceVanishesStopsItsSideAndSaysSo) {
    std::atomic<int> captureLost{0}, renderLost{0};
    std::atomic<HRESULT> captureWhy{S_OK};
    capture.SetStreamLostHandler([&](HRESULT hr) {
        captureWhy = hr;
        ++captureLost;
    });
    render.SetStreamLostHandler([&](HRESULT) { ++renderLost; });
    const std::string sinkName = kmtest::UniqueName("kmsink");
    const int sinkModule = kmtest::LoadNullSink(enumerator, sinkName);
    ASSERT_GE(sinkModule, 0);
    std::shared_ptr<kmAudioEndpoint> sink;
    ASSERT_EQ(enumerator->GetEndpoint(L"sink:" + ConvertUTF8ToUnicode(sinkName), sink), S_OK);
    ASSERT_EQ(render.SetAudioDevice(sink), S_OK);
    const SourceFormat mic{"float mono 48000", "float32le", 48000};
    const auto micEndpoint = PipeSource(mic);
    ASSERT_EQ(capture.SetAudioDevice(micEndpoint), S_OK);
    ASSERT_TRUE(render.StartRender());
    ASSERT_TRUE(capture.StartCapture());

    ASSERT_EQ(kmAudioUnloadModule(enumerator, modules.back()), S_OK); // the microphone's source
    modules.pop_back();
    EXPECT_TRUE(kmtest::WaitUntil([&] { return !capture.IsStarted(); }));
    EXPECT_EQ(captureLost.load(), 1);
    EXPECT_EQ(captureWhy.load(), KM_AUDIO_E_DEVICE_INVALIDATED);
    EXPECT_TRUE(render.IsStarted()); // the other side is the program's to stop

    ASSERT_EQ(kmAudioUnloadModule(enumerator, static_cast<uint32_t>(sinkModule)), S_OK);
    EXPECT_TRUE(kmtest::WaitUntil([&] { return !render.IsStarted(); }));
    EXPECT_EQ(renderLost.load(), 1);

    // A new microphone: the side starts again from a new set-up.
    ASSERT_EQ(capture.SetAudioDevice(PipeSource(mic)), S_OK);
    EXPECT_TRUE(capture.StartCapture());
    EXPECT_TRUE(capture.IsStarted());
    capture.StopCapture();
    EXPECT_EQ(captureLost.load(), 1);
}

} // namespace

namespace {

// A microphone whose clock runs 1 % faster than the output's: the render
// ring gets more than the output plays. The render side plays the surplus away
// through its resampler (at most 1 % faster) and cuts what that cannot take,
// instead of letting the queue, and with it the monitoring latency, grow
// second by second (10 ms a second here, 60 ms and more by the last seconds).
TEST_F(PipelinePulse, TheRenderQueueHoldsItsTargetWhenTheMicrophoneRunsFast) {
    const std::string sinkName = kmtest::UniqueName("kmsink");
    const int sinkModule = kmtest::LoadNullSink(enumerator, sinkName);
    ASSERT_GE(sinkModule, 0);
    modules.push_back(static_cast<uint32_t>(sinkModule));
    std::shared_ptr<kmAudioEndpoint> sink;
    ASSERT_EQ(enumerator->GetEndpoint(L"sink:" + ConvertUTF8ToUnicode(sinkName), sink), S_OK);
    ASSERT_EQ(render.SetAudioDevice(sink), S_OK);
    ASSERT_EQ(render.GetMixFormat().Format.nSamplesPerSec, 48000u);
    ASSERT_TRUE(render.StartRender());
    kmtest::WakeSink(kmtest::SharedServer(), sinkName);

    // The capture thread's part, as it does it: 10 ms pieces of the working
    // stream (stereo float 48000) through the render side's resampler into the
    // ring, under the buffer lock; 485 frames a piece instead of 480.
    constexpr int kPiece = 485;
    constexpr int kSeconds = 10;
    const auto tone = kmtest::Sine(kTone, 0.3, size_t(kPiece) * 100 * kSeconds, 2, 48000);
    const uint32_t frameSize = render.GetFrameSize();
    std::vector<uint8_t> converted(size_t(kPiece) * 2 * frameSize);
    // The hold's filtered queue (ring and output, the least through each of
    // its windows), the highest reading of each second.
    std::vector<uint64_t> queuedPerSecond(kSeconds, 0);
    uint64_t written = 0; // frames into the ring
    // Frames the output took (written less what is in the ring) and when, at
    // the start of the checked seconds and at the end.
    uint64_t playedBefore = 0, playedAfter = 0;
    std::chrono::steady_clock::time_point checkedFrom{};
    auto next = std::chrono::steady_clock::now();
    for (int piece = 0; piece < 100 * kSeconds; ++piece) {
        {
            std::lock_guard buffer(capture.GetBufferLock());
            const uint8_t* in[1] = {
                reinterpret_cast<const uint8_t*>(tone.data() + size_t(piece) * kPiece * 2)};
            uint8_t* out[1] = {converted.data()};
            const int n = swr_convert(render.GetResampler(), out, kPiece * 2, in, kPiece);
            ASSERT_GT(n, 0);
            CAudioFifo& ring = capture.GetRenderRing();
            const uint64_t room = (ring.GetCapacity() - ring.GetState().fill) / frameSize * frameSize;
            written +=
                ring.Write(converted.data(), std::min<uint64_t>(uint64_t(n) * frameSize, room)) / frameSize;
        }
        render.TopUp(); // as the capture thread does after each packet
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
        const uint64_t fill = capture.GetRenderRing().GetState().fill / frameSize;
        uint64_t& queued = queuedPerSecond[size_t(piece / 100)];
        queued = std::max(queued, render.GetQueueCounters().filteredFrames);
        if (piece == 100 * (kSeconds - 3) - 1) {
            playedBefore = written - fill;
            checkedFrom = std::chrono::steady_clock::now();
        }
        playedAfter = written - fill;
    }
    const double checkedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - checkedFrom).count();
    render.StopRender();
    // The hold plays away at most 2 % more than the output takes: it keeps up
    // with this microphone only while the output plays in real time. A server
    // starved by the machine's load takes less, and that is not the hold's to
    // make up.
    const double playedPerSecond = double(playedAfter - playedBefore) / checkedSeconds;
    if (playedPerSecond < 0.995 * 48000)
        GTEST_SKIP() << "the output took only " << playedPerSecond << " frames a second";
    // In the last three seconds the queue (ring and output) stays below the
    // cut level, 15 ms above the target (3 ms for the reading's steps): the
    // correction runs at its 1 % limit and leaves the cut only the last
    // 0.04 % and what built up while the drift was learnt. Without the hold
    // the surplus grows 10 ms a second, to 60 ms and more by then; with the
    // whole output buffer kept filled, as before, the output alone held 30 ms.
    const CAudioRender::QueueCounters counters = render.GetQueueCounters();
    const uint64_t bound = counters.targetFrames + 48 * (CRenderQueueHold::kCutAboveMs + 3);
    std::string seen;
    int held = 0;
    for (int second = kSeconds - 3; second < kSeconds; ++second) {
        held += queuedPerSecond[size_t(second)] <= bound ? 1 : 0;
        seen += " " + std::to_string(queuedPerSecond[size_t(second)]);
    }
    EXPECT_EQ(held, 3) << "frames queued in each of the last three seconds:" << seen << " (target "
                       << counters.targetFrames << ")";
    // The drift is being learnt (towards the 1 % limit; a reading every two
    // seconds, followed by half, some windows left out under load: 0.47 % by
    // the end of one run with the whole suite beside it), so that the
    // correction plays faster all along and the cut alone does not hold the
    // queue. (The correction of the moment also answers the error: below a
    // target just raised after a gap, it runs slower for a while.)
    EXPECT_GE(counters.driftPpm, CRenderQueueHold::kMaxCorrectionPpm / 4);
    EXPECT_GT(counters.corrections, 0u);
}

} // namespace

// Shared-mode streams on a private PulseAudio server: capture from a pipe
// source, render into a null sink read back from its monitor, padding, the
// silent flag and the buffer rules.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "kmPlatform/kmAudioPulse.h"
#include "kmSupport/kmConvert.h"
#include "kmTestKit/kmTestPulse.h"

namespace {

using kmtest::Stream;

class PulseStream : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(kmAudioCreateEnumerator(enumerator, kmtest::SharedOptions()), S_OK); }
    void TearDown() override {
        for (uint32_t module : modules)
            kmAudioUnloadModule(enumerator, module);
    }
    // A pipe source of this test.
    kmtest::PipeSource Pipe(unsigned channels = 1) {
        kmtest::PipeSource pipe;
        EXPECT_EQ(kmtest::LoadPipeSource(enumerator, pipe, {}, channels), S_OK);
        modules.push_back(pipe.module);
        return pipe;
    }
    // A null sink of this test; its id and its monitor's id.
    std::pair<std::wstring, std::wstring> Sink() {
        const std::string name = kmtest::UniqueName("kmsink");
        const int module = kmtest::LoadNullSink(enumerator, name);
        EXPECT_GE(module, 0);
        if (module >= 0)
            modules.push_back(static_cast<uint32_t>(module));
        const std::wstring sink = L"sink:" + ConvertUTF8ToUnicode(name);
        const std::wstring monitor = L"source:" + ConvertUTF8ToUnicode(name) + L".monitor";
        EXPECT_TRUE(kmtest::WaitUntil([&] {
            std::shared_ptr<kmAudioEndpoint> e;
            return SUCCEEDED(enumerator->GetEndpoint(monitor, e));
        }));
        return {sink, monitor};
    }

    std::shared_ptr<kmAudioEnumerator> enumerator;
    std::vector<uint32_t> modules;
};

TEST_F(PulseStream, CapturesAToneWrittenIntoAPipeSource) {
    const kmtest::PipeSource pipe = Pipe();
    Stream s;
    ASSERT_EQ(s.Open(*enumerator, pipe.Id(), 200000), S_OK);
    EXPECT_EQ(s.format.Format.nChannels, 1);
    EXPECT_EQ(s.format.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    EXPECT_EQ(s.bufferFrames, 960u);
    ASSERT_EQ(s.client->Start(), S_OK);

    const auto tone = kmtest::Sine(1000.0, 0.5, 14400, 1, 48000); // 300 ms
    std::thread writer([&] { EXPECT_TRUE(kmtest::WritePipe(pipe.path, tone)); });
    // PipeWire's pipe source plays silence while its pipe is empty and may skip
    // a piece of what the pipe holds, so there the tone comes after some zeros,
    // in pieces at worst, sample for sample.
    const auto toneSound = kmtest::WithoutZeros(tone);
    std::vector<kmtest::Packet> packets;
    std::vector<float> samples;
    kmtest::WaitUntil(
        [&] {
            const auto more = kmtest::CapturePackets(s, 480, 100);
            packets.insert(packets.end(), more.begin(), more.end());
            samples = kmtest::SamplesOf(packets);
            return kmtest::WithoutZeros(samples).size() >= toneSound.size();
        },
        kmtest::OnPipeWire() ? 2000 : 5000);
    writer.join();
    if (kmtest::OnPipeWire()) {
        EXPECT_GE(kmtest::WithoutZeros(samples).size(), toneSound.size() / 2);
        EXPECT_TRUE(kmtest::IsPiecesOf(kmtest::WithoutZeros(samples), toneSound));
    } else {
        EXPECT_EQ(samples, tone); // the same format end to end: the very samples
    }
    for (const auto& p : packets) {
        EXPECT_LE(p.frames, s.bufferFrames / 2); // one period at most
        EXPECT_EQ(p.flags & KM_AUDIO_BUFFERFLAGS_DATA_DISCONTINUITY, 0u);
    }
    EXPECT_NEAR(kmtest::ToneFrequency(kmtest::WithoutZeros(samples), 48000), 1000.0, 2.0);
    EXPECT_NEAR(kmtest::PeakOf(samples), 0.5f, 0.001f);
    EXPECT_EQ(s.client->Stop(), S_OK);
    EXPECT_EQ(s.client->Stop(), S_FALSE);
}

TEST_F(PulseStream, SilentFlagAndCapturePadding) {
    const kmtest::PipeSource pipe = Pipe();
    Stream s;
    ASSERT_EQ(s.Open(*enumerator, pipe.Id(), 200000), S_OK);
    ASSERT_EQ(s.client->Start(), S_OK);
    std::vector<float> signal(4800, 0.0f); // 100 ms of digital silence, then 100 ms of tone
    const auto tone = kmtest::Sine(500.0, 0.25, 4800, 1, 48000);
    signal.insert(signal.end(), tone.begin(), tone.end());
    ASSERT_TRUE(kmtest::WritePipe(pipe.path, signal));

    // Everything waits in the stream until the stream thread takes it.
    uint32_t padding = 0;
    EXPECT_TRUE(kmtest::WaitUntil([&] {
        return SUCCEEDED(s.client->GetCurrentPadding(padding)) && padding == 9600;
    })) << padding;
    uint32_t next = 0;
    ASSERT_EQ(s.capture->GetNextPacketSize(next), S_OK);
    EXPECT_GT(next, 0u);

    const auto packets = kmtest::CapturePackets(s, 9600, 2000);
    size_t frames = 0, silentFrames = 0;
    for (const auto& p : packets) {
        frames += p.frames;
        std::vector<float> v(p.frames);
        std::memcpy(v.data(), p.bytes.data(), p.bytes.size());
        const bool silent = (p.flags & KM_AUDIO_BUFFERFLAGS_SILENT) != 0;
        // the flag says exactly whether the packet holds only zeros
        EXPECT_EQ(silent, kmtest::PeakOf(v) == 0.0f);
        if (silent)
            silentFrames += p.frames;
    }
    EXPECT_EQ(frames, 9600u);
    // The packet that holds the step from silence to tone is not silent. PipeWire's
    // pipe source may put a piece of silence of its own in place of pipe data that
    // came late (a period or two).
    EXPECT_LE(silentFrames, 4800u + (kmtest::OnPipeWire() ? s.bufferFrames : 0u));
    EXPECT_GE(silentFrames, 4800u - s.bufferFrames / 2);
    uint8_t* data;
    uint32_t n, flags;
    // Nothing more comes on PulseAudio; PipeWire's pipe source also sends
    // periods of silence of its own after the pipe ran dry.
    if (!kmtest::OnPipeWire()) {
        ASSERT_EQ(s.client->GetCurrentPadding(padding), S_OK);
        EXPECT_EQ(padding, 0u);
        EXPECT_EQ(s.capture->GetNextPacket(data, n, flags), KM_AUDIO_S_BUFFER_EMPTY);
    }
    EXPECT_EQ(s.capture->ReleaseBuffer(0), KM_AUDIO_E_OUT_OF_ORDER);
}

// A wait for a stream's event runs the stream's own server connection: it
// sleeps until the server sends something, and does not turn the connection's
// loop over and over while the server is quiet.
TEST_F(PulseStream, AWaitForTheEventSleepsWhileTheServerIsQuiet) {
    const kmtest::PipeSource pipe = Pipe();
    Stream s;
    ASSERT_EQ(s.Open(*enumerator, pipe.Id(), 200000), S_OK); // not started: nothing comes
    rusage before{}, after{};
    ASSERT_EQ(getrusage(RUSAGE_THREAD, &before), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.event->Wait(300));
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(getrusage(RUSAGE_THREAD, &after), 0);
    EXPECT_GE(waited, std::chrono::milliseconds(290));
    // One sleep for the wait, a few more for a stray message of the server; a
    // loop turned with a timeout a thousand times too short sleeps some 300 times.
    EXPECT_LE(after.ru_nvcsw - before.ru_nvcsw, 10);
}

TEST_F(PulseStream, RendersIntoANullSinkReadBackFromItsMonitor) {
    const auto [sink, monitor] = Sink();
    Stream out, back;
    ASSERT_EQ(out.Open(*enumerator, sink, 300000), S_OK);
    ASSERT_EQ(back.Open(*enumerator, monitor, 200000), S_OK);
    ASSERT_EQ(out.Channels(), 2);
    ASSERT_EQ(back.client->Start(), S_OK);
    ASSERT_EQ(out.client->Start(), S_OK);
    kmtest::WakeSink(kmtest::SharedServer(), ConvertUnicodeToUTF8(sink.substr(5)));

    kmtest::Recorder recorder(back);
    // The monitor misses the first few milliseconds of a new stream (the sink
    // renders them again once the stream joins): 100 ms of silence go first.
    const auto tone = kmtest::Sine(440.0, 0.25, 14400, 2, 48000);
    std::vector<float> played(4800 * 2, 0.0f);
    played.insert(played.end(), tone.begin(), tone.end());
    ASSERT_TRUE(kmtest::PlaySamples(out, played));
    // Read the monitor until the tone has passed through.
    recorder.WaitFor(
        [&](const std::vector<float>& v) {
            return static_cast<size_t>(std::count_if(v.begin(), v.end(),
                                                     [](float x) { return x != 0.0f; })) >= tone.size() - 200;
        },
        2000);
    const auto heard = recorder.Stop();
    EXPECT_EQ(recorder.Discontinuities(), 0u);
    // On a starved machine the stream may underrun: the sink plays silence until
    // the next frames come and renders again what its monitor had already
    // delivered, so the monitor can miss or repeat a piece. What comes out is
    // the tone itself, sample for sample, in pieces at worst.
    const auto left = kmtest::Channel(heard, 2, 0);
    const auto right = kmtest::Channel(heard, 2, 1);
    const auto sound = kmtest::WithoutZeros(left);
    EXPECT_GE(sound.size(), 14400u / 2);
    EXPECT_TRUE(kmtest::IsPiecesOf(sound, kmtest::WithoutZeros(kmtest::Channel(tone, 2, 0))));
    EXPECT_NEAR(kmtest::PeakOf(left), 0.25f, 0.001f);
    EXPECT_EQ(left, right);
}

// A writer that never waits for the stream's event, only asks for the padding
// now and then, keeps the output playing: the padding call takes all the
// server's messages that came since (its requests for more among them), not
// one per call, so the room it shows is the server's.
TEST_F(PulseStream, AWriterThatOnlyAsksForThePaddingKeepsPlaying) {
    const auto [sink, monitor] = Sink();
    Stream out, back;
    ASSERT_EQ(out.Open(*enumerator, sink, 300000), S_OK);
    ASSERT_EQ(back.Open(*enumerator, monitor, 200000), S_OK);
    ASSERT_EQ(back.client->Start(), S_OK);
    kmtest::Recorder recorder(back);
    ASSERT_EQ(out.client->Start(), S_OK);
    kmtest::WakeSink(kmtest::SharedServer(), ConvertUnicodeToUTF8(sink.substr(5)));
    const auto tone = kmtest::Sine(1000.0, 0.25, 48000, 2, 48000); // one second
    const size_t total = tone.size() / 2;
    size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (done < total && std::chrono::steady_clock::now() < deadline) {
        uint32_t padding = 0;
        ASSERT_EQ(out.client->GetCurrentPadding(padding), S_OK);
        const uint32_t n =
            std::min<uint32_t>(out.bufferFrames - padding, static_cast<uint32_t>(total - done));
        uint8_t* data = nullptr;
        if (n > 0) {
            ASSERT_EQ(out.render->GetBuffer(n, data), S_OK);
            std::memcpy(data, tone.data() + done * 2, size_t(n) * 2 * sizeof(float));
            ASSERT_EQ(out.render->ReleaseBuffer(n, 0), S_OK);
            done += n;
        }
        // A look every 10 ms, as a writer that tops up once per captured
        // packet looks: between two looks the server sends several messages.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(done, total); // the writer kept up: a second took well under five
    recorder.WaitFor([&](const std::vector<float>& v) { return v.size() >= 2 * total; }, 3000);
    const auto heard = kmtest::WithoutZeros(kmtest::Channel(recorder.Stop(), 2, 0));
    EXPECT_GE(heard.size(), total * 9 / 10); // all of it but a few gaps
}

TEST_F(PulseStream, RenderPaddingSilentFlagAndBufferRules) {
    const auto [sink, monitor] = Sink();
    Stream out, back;
    ASSERT_EQ(out.Open(*enumerator, sink, 300000), S_OK);
    ASSERT_EQ(out.bufferFrames, 1440u);
    ASSERT_EQ(back.Open(*enumerator, monitor, 200000), S_OK);

    uint8_t* data = nullptr;
    uint32_t padding = 99;
    ASSERT_EQ(out.client->GetCurrentPadding(padding), S_OK);
    EXPECT_EQ(padding, 0u);
    EXPECT_EQ(out.render->GetBuffer(1441, data), KM_AUDIO_E_BUFFER_TOO_LARGE);
    EXPECT_EQ(out.render->ReleaseBuffer(1, 0), KM_AUDIO_E_OUT_OF_ORDER);
    // 20 ms of silence, while the stream is stopped.
    ASSERT_EQ(out.render->GetBuffer(960, data), S_OK);
    uint8_t* second = nullptr;
    EXPECT_EQ(out.render->GetBuffer(1, second), KM_AUDIO_E_OUT_OF_ORDER);
    std::memset(data, 0, 960 * 2 * sizeof(float));
    EXPECT_EQ(out.render->ReleaseBuffer(961, 0), KM_AUDIO_E_INVALID_SIZE);
    ASSERT_EQ(out.render->ReleaseBuffer(960, 0), S_OK);
    // Nothing plays before Start: all of it is padding.
    ASSERT_EQ(out.client->GetCurrentPadding(padding), S_OK);
    EXPECT_EQ(padding, 960u);
    EXPECT_EQ(out.render->GetBuffer(481, data), KM_AUDIO_E_BUFFER_TOO_LARGE);
    ASSERT_EQ(out.render->GetBuffer(480, data), S_OK);
    ASSERT_EQ(out.render->ReleaseBuffer(0, 0), S_OK); // nothing written

    ASSERT_EQ(back.client->Start(), S_OK);
    kmtest::Recorder recorder(back);
    ASSERT_EQ(out.client->Start(), S_OK);
    EXPECT_EQ(out.client->Start(), KM_AUDIO_E_NOT_STOPPED);
    kmtest::WakeSink(kmtest::SharedServer(), ConvertUnicodeToUTF8(sink.substr(5)));
    // More silence, then 100 ms of full-scale data released as silence, then a tone.
    ASSERT_TRUE(kmtest::PlaySamples(out, std::vector<float>(4800 * 2, 0.0f)));
    uint32_t loudFrames = 0;
    while (loudFrames < 4800) {
        ASSERT_TRUE(out.event->Wait(2000));
        ASSERT_EQ(out.client->GetCurrentPadding(padding), S_OK);
        const uint32_t n = std::min(out.bufferFrames - padding, 4800 - loudFrames);
        ASSERT_EQ(out.render->GetBuffer(n, data), S_OK);
        std::vector<float> loud(n * 2, 0.9f);
        std::memcpy(data, loud.data(), loud.size() * sizeof(float));
        ASSERT_EQ(out.render->ReleaseBuffer(n, KM_AUDIO_BUFFERFLAGS_SILENT), S_OK);
        loudFrames += n;
    }
    const auto tone = kmtest::Sine(1000.0, 0.25, 4800, 2, 48000);
    ASSERT_TRUE(kmtest::PlaySamples(out, tone));
    EXPECT_TRUE(kmtest::WaitUntil([&] {
        return SUCCEEDED(out.client->GetCurrentPadding(padding)) && padding == 0;
    })) << padding;
    recorder.WaitFor(
        [&](const std::vector<float>& v) {
            return std::count_if(v.begin(), v.end(), [](float x) { return x != 0.0f; }) >= 2 * 4800 - 200;
        },
        2000);
    // After the stream ran dry, a piece shorter than a period still plays out
    // (PipeWire's pulse server holds such a piece until the stream has a period
    // again, which the render side gives it with the next packets).
    ASSERT_EQ(out.render->GetBuffer(100, data), S_OK);
    std::memset(data, 0, 100 * 2 * sizeof(float));
    ASSERT_EQ(out.render->ReleaseBuffer(100, 0), S_OK);
    if (!kmtest::OnPipeWire()) {
        EXPECT_TRUE(kmtest::WaitUntil(
            [&] { return SUCCEEDED(out.client->GetCurrentPadding(padding)) && padding == 0; }, 2000))
            << padding;
    }
    const auto heard = recorder.Stop();
    EXPECT_NEAR(kmtest::PeakOf(heard), 0.25f, 0.001f); // the 0.9 never played
    const auto sound = kmtest::WithoutZeros(kmtest::Channel(heard, 2, 0));
    EXPECT_GE(sound.size(), 4800u / 2);
    EXPECT_TRUE(kmtest::IsPiecesOf(sound, kmtest::WithoutZeros(kmtest::Channel(tone, 2, 0))));
}

// A stream that asks for a buffer shorter than the server works with gets the
// server's: the buffer size reported is the one granted, so a writer that keeps
// the buffer full gives the server what it needs and the whole tone plays.
TEST_F(PulseStream, TheBufferSizeIsTheOneTheServerGranted) {
    const auto [sink, monitor] = Sink();
    Stream out, back;
    ASSERT_EQ(out.Open(*enumerator, sink, 30000), S_OK); // 3 ms asked: 144 frames
    EXPECT_GE(out.bufferFrames, 144u);
    ASSERT_EQ(back.Open(*enumerator, monitor, 200000), S_OK);
    ASSERT_EQ(back.client->Start(), S_OK);
    kmtest::Recorder recorder(back);
    ASSERT_EQ(out.client->Start(), S_OK);
    kmtest::WakeSink(kmtest::SharedServer(), ConvertUnicodeToUTF8(sink.substr(5)));
    const auto tone = kmtest::Sine(1000.0, 0.25, 24000, 2, 48000); // 500 ms
    EXPECT_TRUE(kmtest::PlaySamples(out, tone)) << out.bufferFrames << " frames";
    const size_t toneSamples = tone.size() / 2;
    recorder.WaitFor(
        [&](const std::vector<float>& v) {
            return kmtest::WithoutZeros(v).size() / 2 >= toneSamples * 9 / 10;
        },
        2000);
    const auto sound = kmtest::WithoutZeros(kmtest::Channel(recorder.Stop(), 2, 0));
    EXPECT_GE(sound.size(), toneSamples * 9 / 10) << out.bufferFrames << " frames";
}

TEST_F(PulseStream, CallsOutOfPlaceFailClearly) {
    const auto [sink, monitor] = Sink();
    std::shared_ptr<kmAudioEndpoint> endpoint;
    ASSERT_EQ(enumerator->GetEndpoint(sink, endpoint), S_OK);
    std::shared_ptr<kmAudioClient> client;
    ASSERT_EQ(endpoint->ActivateClient(client), S_OK);
    uint32_t frames;
    EXPECT_EQ(client->GetBufferSize(frames), KM_AUDIO_E_NOT_INITIALIZED);
    EXPECT_EQ(client->Start(), KM_AUDIO_E_NOT_INITIALIZED);
    WAVEFORMATEXTENSIBLE format;
    ASSERT_EQ(client->GetMixFormat(format), S_OK);
    WAVEFORMATEXTENSIBLE doubles = kmMakeWaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 64, true);
    EXPECT_EQ(client->Initialize(KM_AUDIO_STREAMFLAGS_EVENTCALLBACK, 200000, &doubles.Format),
              KM_AUDIO_E_UNSUPPORTED_FORMAT);
    ASSERT_EQ(client->Initialize(KM_AUDIO_STREAMFLAGS_EVENTCALLBACK, 200000, &format.Format), S_OK);
    EXPECT_EQ(client->Initialize(KM_AUDIO_STREAMFLAGS_EVENTCALLBACK, 200000, &format.Format),
              KM_AUDIO_E_ALREADY_INITIALIZED);
    EXPECT_EQ(client->Start(), KM_AUDIO_E_EVENTHANDLE_NOT_SET);
    std::shared_ptr<kmAudioCaptureClient> capture;
    EXPECT_EQ(client->GetCaptureClient(capture), KM_AUDIO_E_WRONG_ENDPOINT_TYPE);
    EXPECT_EQ(client->Reset(), S_OK);

    // A format other than the mix format is converted by the server.
    Stream mono;
    ASSERT_EQ(enumerator->GetEndpoint(monitor, mono.endpoint), S_OK);
    ASSERT_EQ(mono.endpoint->ActivateClient(mono.client), S_OK);
    const WAVEFORMATEXTENSIBLE s16 = kmMakeWaveFormat(WAVE_FORMAT_PCM, 1, 16000, 16, false);
    EXPECT_EQ(mono.client->Initialize(KM_AUDIO_STREAMFLAGS_EVENTCALLBACK, 200000, &s16.Format), S_OK);
    ASSERT_EQ(mono.client->GetBufferSize(frames), S_OK);
    EXPECT_EQ(frames, 320u); // 20 ms at 16000 Hz
}

} // namespace

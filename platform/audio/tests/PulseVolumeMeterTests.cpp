// Session volume with event contexts, and endpoint peak meters, on a private
// PulseAudio server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "kmPlatform/kmAudioPeakMeter.h"
#include "kmPlatform/kmAudioPulse.h"
#include "kmSupport/kmConvert.h"
#include "kmTestKit/kmTestPulse.h"

namespace {

const GUID kOurContext = {0x6d1c3a2e, 0x58b4, 0x4e0f, {0x9a, 0x61, 0x2b, 0x7e, 0x44, 0x10, 0xc3, 0x85}};

class PulseVolumeMeter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(kmAudioCreateEnumerator(enumerator, kmtest::SharedOptions()), S_OK); }
    void TearDown() override {
        for (uint32_t module : modules)
            kmAudioUnloadModule(enumerator, module);
    }
    std::string NewSink() {
        const std::string name = kmtest::UniqueName("kmvol");
        const int module = kmtest::LoadNullSink(enumerator, name);
        EXPECT_GE(module, 0);
        modules.push_back(static_cast<uint32_t>(module));
        return name;
    }
    std::shared_ptr<kmAudioEnumerator> enumerator;
    std::vector<uint32_t> modules;
};

// Our own change comes back with our context; a change by another client
// (pactl, the system mixer) with the null GUID.
TEST_F(PulseVolumeMeter, SessionVolumeEventsTellWhoseChangeItWas) {
    const std::string sink = NewSink();
    kmtest::Stream out;
    ASSERT_EQ(out.Open(*enumerator, L"sink:" + ConvertUTF8ToUnicode(sink), 300000), S_OK);
    std::shared_ptr<kmAudioSessionVolume> volume;
    ASSERT_EQ(out.client->GetStreamVolume(volume), S_OK);
    auto events = std::make_shared<kmtest::VolumeLog>();
    ASSERT_EQ(volume->RegisterEventClient(events), S_OK);

    const std::string server = kmtest::SharedServer();
    const int sinkIndex = kmtest::IndexOf(server, "sinks", sink);
    std::vector<int> inputs;
    ASSERT_TRUE(kmtest::WaitUntil(
        [&] { return (inputs = kmtest::StreamsOn(server, "sink-inputs", sinkIndex)).size() == 1; }));
    const std::string input = std::to_string(inputs[0]);

    ASSERT_EQ(volume->SetMasterVolume(0.5f, &kOurContext), S_OK);
    ASSERT_TRUE(events->WaitCount(1));
    ASSERT_EQ(kmtest::Pactl(server, {"set-sink-input-volume", input, "30%"}), 0);
    ASSERT_TRUE(events->WaitCount(2));
    ASSERT_EQ(kmtest::Pactl(server, {"set-sink-input-mute", input, "1"}), 0);
    ASSERT_TRUE(events->WaitCount(3));
    ASSERT_EQ(volume->SetMute(false, nullptr), S_OK);
    ASSERT_TRUE(events->WaitCount(4));

    const auto e = events->Entries();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_FLOAT_EQ(e[0].level, 0.5f);
    EXPECT_EQ(e[0].context, kOurContext);
    EXPECT_NEAR(e[1].level, 0.30f, 0.001f);
    EXPECT_FALSE(e[1].mute);
    EXPECT_TRUE(e[1].context.IsNull());
    EXPECT_TRUE(e[2].mute);
    EXPECT_TRUE(e[2].context.IsNull());
    EXPECT_FALSE(e[3].mute);
    float level = 0.0f;
    ASSERT_EQ(volume->GetMasterVolume(level), S_OK);
    EXPECT_NEAR(level, 0.30f, 0.001f);
    EXPECT_EQ(volume->SetMasterVolume(1.5f, &kOurContext), E_INVALIDARG);

    // The same session, reached through the endpoint, holds the same volume,
    // and the server shows it on the stream.
    std::shared_ptr<kmAudioSessionVolume> session;
    ASSERT_EQ(out.endpoint->GetSessionVolume(session), S_OK);
    ASSERT_EQ(session->SetMasterVolume(0.25f, &kOurContext), S_OK);
    ASSERT_TRUE(events->WaitCount(5));
    EXPECT_EQ(events->Entries()[4].context, kOurContext);
    EXPECT_NE(kmtest::SinkInputVolume(server, inputs[0]).find(" 25%"), std::string::npos);
    EXPECT_EQ(volume->UnregisterEventClient(events), S_OK);
    EXPECT_EQ(volume->UnregisterEventClient(events), KM_AUDIO_E_NOTFOUND);
}

// A session keeps its volume for the streams opened later.
TEST_F(PulseVolumeMeter, NewStreamsTakeTheSessionVolume) {
    const std::string sink = NewSink();
    const std::wstring id = L"sink:" + ConvertUTF8ToUnicode(sink);
    std::shared_ptr<kmAudioEndpoint> endpoint;
    ASSERT_EQ(enumerator->GetEndpoint(id, endpoint), S_OK);
    std::shared_ptr<kmAudioSessionVolume> session;
    ASSERT_EQ(endpoint->GetSessionVolume(session), S_OK);
    auto events = std::make_shared<kmtest::VolumeLog>();
    ASSERT_EQ(session->RegisterEventClient(events), S_OK);
    ASSERT_EQ(session->SetMasterVolume(0.5f, &kOurContext), S_OK);
    ASSERT_TRUE(events->WaitCount(1)); // no stream yet: reported at once
    EXPECT_EQ(events->Entries()[0].context, kOurContext);

    kmtest::Stream out;
    ASSERT_EQ(out.Open(*enumerator, id, 300000), S_OK);
    const std::string server = kmtest::SharedServer();
    const int sinkIndex = kmtest::IndexOf(server, "sinks", sink);
    std::vector<int> inputs;
    ASSERT_TRUE(kmtest::WaitUntil(
        [&] { return (inputs = kmtest::StreamsOn(server, "sink-inputs", sinkIndex)).size() == 1; }));
    EXPECT_TRUE(kmtest::WaitUntil(
        [&] { return kmtest::SinkInputVolume(server, inputs[0]).find(" 50%") != std::string::npos; }));
    EXPECT_EQ(events->Entries().size(), 1u); // the session's own adjustment is nobody's change

    // Later changes by others are theirs, also back to the value the session set.
    ASSERT_EQ(kmtest::Pactl(server, {"set-sink-input-volume", std::to_string(inputs[0]), "30%"}), 0);
    ASSERT_TRUE(events->WaitCount(2));
    ASSERT_EQ(kmtest::Pactl(server, {"set-sink-input-volume", std::to_string(inputs[0]), "50%"}), 0);
    ASSERT_TRUE(events->WaitCount(3));
    const auto e = events->Entries();
    EXPECT_NEAR(e[1].level, 0.30f, 0.001f);
    EXPECT_TRUE(e[1].context.IsNull());
    EXPECT_FLOAT_EQ(e[2].level, 0.5f);
    EXPECT_TRUE(e[2].context.IsNull());
}

TEST_F(PulseVolumeMeter, PeakMetersShowTheLevelOfWhatPlaysAndIsRecorded) {
    // Render side: the meter of a sink reads what our stream writes there; its
    // own stream on the sink's monitor rests while ours plays.
    const std::string sink = NewSink();
    const int monitor = kmtest::IndexOf(kmtest::SharedServer(), "sources", sink + ".monitor");
    ASSERT_GE(monitor, 0);
    kmtest::Stream out;
    ASSERT_EQ(out.Open(*enumerator, L"sink:" + ConvertUTF8ToUnicode(sink), 300000), S_OK);
    std::shared_ptr<kmAudioPeakMeter> renderMeter;
    ASSERT_EQ(out.endpoint->ActivatePeakMeter(renderMeter), S_OK);
    EXPECT_EQ(kmtest::UncorkedSourceOutputsOn(kmtest::SharedServer(), monitor).size(), 1u);
    ASSERT_EQ(out.client->Start(), S_OK);
    EXPECT_TRUE(kmtest::WaitUntil([&] {
        return kmtest::UncorkedSourceOutputsOn(kmtest::SharedServer(), monitor).empty();
    })) << "the meter's own stream rests while we play";
    kmtest::WakeSink(kmtest::SharedServer(), sink);
    std::atomic<float> seen{0.0f};
    std::thread poll([&] {
        kmtest::WaitUntil([&] {
            float p = 0.0f;
            renderMeter->GetPeakValue(p);
            if (std::fabs(p - 0.5f) < 0.01f)
                seen = p;
            return seen.load() != 0.0f;
        });
    });
    EXPECT_TRUE(kmtest::PlaySamples(out, kmtest::Sine(1000.0, 0.5, 24000, 2, 48000)));
    poll.join();
    EXPECT_NEAR(seen.load(), 0.5f, 0.01f);
    // Nothing plays any more: the meter falls to 0.
    EXPECT_TRUE(kmtest::WaitUntil([&] {
        float p = 1.0f;
        return SUCCEEDED(renderMeter->GetPeakValue(p)) && p == 0.0f;
    }));

    // Capture side: the meter of a source, fed in real time for up to a second.
    kmtest::PipeSource pipe;
    ASSERT_EQ(kmtest::LoadPipeSource(enumerator, pipe), S_OK);
    modules.push_back(pipe.module);
    std::shared_ptr<kmAudioEndpoint> mic;
    ASSERT_EQ(enumerator->GetEndpoint(pipe.Id(), mic), S_OK);
    std::shared_ptr<kmAudioPeakMeter> captureMeter;
    ASSERT_EQ(mic->ActivatePeakMeter(captureMeter), S_OK);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const auto chunk = kmtest::Sine(250.0, 0.25, 960, 1, 48000); // 20 ms, whole periods
        for (int i = 0; i < 50 && !stop; ++i) {
            kmtest::WritePipe(pipe.path, chunk);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    float captured = 0.0f;
    EXPECT_TRUE(kmtest::WaitUntil([&] {
        return SUCCEEDED(captureMeter->GetPeakValue(captured)) && std::fabs(captured - 0.25f) < 0.01f;
    })) << captured;
    stop = true;
    writer.join();
}

// While a capture stream of ours runs on a source, the source's meter reads the
// level of what that stream captures and its own stream rests (corked): one
// stream takes the source's sound, not two. Once the capture stops, the meter's
// own stream reads the level again.
TEST_F(PulseVolumeMeter, AMeterOnASourceThatWeCaptureReadsTheCaptureAndItsOwnStreamRests) {
    kmtest::PipeSource pipe;
    ASSERT_EQ(kmtest::LoadPipeSource(enumerator, pipe), S_OK);
    modules.push_back(pipe.module);
    const int source = kmtest::IndexOf(kmtest::SharedServer(), "sources", pipe.name);
    ASSERT_GE(source, 0);
    std::shared_ptr<kmAudioEndpoint> mic;
    ASSERT_EQ(enumerator->GetEndpoint(pipe.Id(), mic), S_OK);
    std::shared_ptr<kmAudioPeakMeter> meter;
    ASSERT_EQ(mic->ActivatePeakMeter(meter), S_OK);

    // A tone of 0.25, then of 0.5: which level the meter reads tells the feeds apart in time.
    std::atomic<float> level{0.25f};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 500 && !stop; ++i) {                                            // 10 s at most
            kmtest::WritePipe(pipe.path, kmtest::Sine(250.0, level.load(), 960, 1, 48000)); // 20 ms
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto reads = [&](float expected) {
        float p = 0.0f;
        const bool ok = kmtest::WaitUntil(
            [&] { return SUCCEEDED(meter->GetPeakValue(p)) && std::fabs(p - expected) < 0.01f; });
        return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the meter reads " << p;
    };
    EXPECT_TRUE(reads(0.25f)) << "its own stream";
    EXPECT_EQ(kmtest::UncorkedSourceOutputsOn(kmtest::SharedServer(), source).size(), 1u);

    {
        kmtest::Stream in;
        ASSERT_EQ(in.Open(*enumerator, pipe.Id(), 200000), S_OK);
        ASSERT_EQ(in.client->Start(), S_OK);
        kmtest::Recorder recorder(in); // the stream thread takes the packets
        EXPECT_TRUE(kmtest::WaitUntil([&] {
            return kmtest::UncorkedSourceOutputsOn(kmtest::SharedServer(), source).size() == 1u;
        })) << "the meter's stream rests while the capture runs";
        level = 0.5f;
        EXPECT_TRUE(reads(0.5f)) << "from the capture stream";
        ASSERT_EQ(in.client->Stop(), S_OK);
        level = 0.25f;
        EXPECT_TRUE(reads(0.25f)) << "its own stream again, the capture stopped";
        EXPECT_EQ(kmtest::UncorkedSourceOutputsOn(kmtest::SharedServer(), source).size(), 1u);
    }
    stop = true;
    writer.join();
}

// A program that switches devices quickly frees meters it has just opened:
// none of their streams may stay behind on the server.
TEST_F(PulseVolumeMeter, AMeterFreedRightAfterOpeningLeavesNoStream) {
    const std::string sink = NewSink();
    std::shared_ptr<kmAudioEndpoint> output;
    ASSERT_EQ(enumerator->GetEndpoint(L"sink:" + ConvertUTF8ToUnicode(sink), output), S_OK);
    const int monitor = kmtest::IndexOf(kmtest::SharedServer(), "sources", sink + ".monitor");
    ASSERT_GE(monitor, 0);
    for (int i = 0; i < 5; ++i) {
        std::shared_ptr<kmAudioPeakMeter> meter;
        ASSERT_EQ(output->ActivatePeakMeter(meter), S_OK);
    }
    EXPECT_TRUE(kmtest::WaitUntil(
        [&] { return kmtest::StreamsOn(kmtest::SharedServer(), "source-outputs", monitor).empty(); }, 3000))
        << kmtest::StreamsOn(kmtest::SharedServer(), "source-outputs", monitor).size() << " streams left";
}

} // namespace

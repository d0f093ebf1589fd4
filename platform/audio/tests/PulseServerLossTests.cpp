// A sound server that dies, stalls or comes back: nothing hangs, endpoints
// become not present, calls fail with clear codes, and a returning server is
// reported. Each test has a server of its own.
#include <gtest/gtest.h>

#include <csignal>

#include "kmPlatform/kmAudioPeakMeter.h"
#include "kmPlatform/kmAudioPulse.h"
#include "kmTestKit/kmTestPulse.h"

namespace {

// Everything a client can hold on one connection is built before the kill: a capture and a render
// stream, a peak meter, a session volume and both kinds of listener. The notifications are awaited
// first, so the calls after them run once the loss has been noticed.
TEST(PulseServerLoss, ServerKilledWhileStreamsRun) {
    kmtest::PulseServer server;
    ASSERT_TRUE(server.Ok());
    kmAudioPulseOptions options = server.Options();
    options.reconnectIntervalMs = 0;
    std::shared_ptr<kmAudioEnumerator> enumerator;
    ASSERT_EQ(kmAudioCreateEnumerator(enumerator, options), S_OK) << server.Log();
    auto log = std::make_shared<kmtest::NotificationLog>();
    ASSERT_EQ(enumerator->RegisterNotificationClient(log), S_OK);
    kmtest::PipeSource pipe;
    pipe.name = "mic";
    ASSERT_EQ(kmtest::LoadPipeSource(enumerator, pipe), S_OK);

    kmtest::Stream in, out;
    // Durations count 100 ns units: 200000 is 20 ms, or 960 frames at 48000 Hz, and 300000 is 30
    // ms, or 1440 frames.
    ASSERT_EQ(in.Open(*enumerator, pipe.Id(), 200000), S_OK);
    ASSERT_EQ(out.Open(*enumerator, L"sink:km_null", 300000), S_OK);
    ASSERT_EQ(in.client->Start(), S_OK);
    ASSERT_EQ(out.client->Start(), S_OK);
    kmtest::WakeSink(server.Address(), "km_null");
    // 4800 frames are 100 ms, more than three times the 30 ms buffer, so they cannot all be queued
    // at once and the server has to be consuming them.
    ASSERT_TRUE(kmtest::PlaySamples(out, kmtest::Sine(440.0, 0.1, 4800, 2, 48000)));
    std::shared_ptr<kmAudioPeakMeter> meter;
    ASSERT_EQ(out.endpoint->ActivatePeakMeter(meter), S_OK);
    std::shared_ptr<kmAudioSessionVolume> volume;
    ASSERT_EQ(out.client->GetStreamVolume(volume), S_OK);
    auto volumeLog = std::make_shared<kmtest::VolumeLog>();
    ASSERT_EQ(volume->RegisterEventClient(volumeLog), S_OK);
    // Clears a signal left from earlier activity, which would satisfy the wait below without any
    // wake-up. It has to come before the kill, or it could erase the very signal under test.
    in.event->Reset();

    // SIGKILL cannot be caught, so the server gets no chance to shut its clients down in order.
    server.Signal(SIGKILL);

    EXPECT_TRUE(log->WaitFor("state sink:km_null 4"));
    EXPECT_TRUE(log->WaitFor("state source:mic 4"));
    // No id follows the two numbers, where ReturningServerIsReported expects sink:km_null: no
    // default is left.
    EXPECT_TRUE(log->WaitFor("default 0 1 "));
    EXPECT_TRUE(in.event->Wait(5000)); // a waiting stream thread wakes up
    EXPECT_TRUE(kmtest::WaitUntil([&] { return volumeLog->Disconnected(); }));

    uint8_t* data;
    uint32_t frames, flags, padding;
    // Objects tied to a lost stream or device report it as invalidated, on data and control calls
    // alike. The output variables start unset, so only the return codes are looked at.
    EXPECT_EQ(in.capture->GetNextPacket(data, frames, flags), KM_AUDIO_E_DEVICE_INVALIDATED);
    EXPECT_EQ(out.client->GetCurrentPadding(padding), KM_AUDIO_E_DEVICE_INVALIDATED);
    EXPECT_EQ(out.render->GetBuffer(1, data), KM_AUDIO_E_DEVICE_INVALIDATED);
    EXPECT_EQ(out.client->Stop(), KM_AUDIO_E_DEVICE_INVALIDATED);
    EXPECT_EQ(in.client->Reset(), KM_AUDIO_E_DEVICE_INVALIDATED);
    float peak;
    EXPECT_EQ(meter->GetPeakValue(peak), KM_AUDIO_E_DEVICE_INVALIDATED);
    EXPECT_EQ(volume->SetMasterVolume(0.5f, nullptr), KM_AUDIO_E_DEVICE_INVALIDATED);

    std::vector<std::shared_ptr<kmAudioEndpoint>> endpoints;
    // Requests that need the server itself get a different code from those on streams that already
    // existed.
    EXPECT_EQ(enumerator->EnumEndpoints(kmDataFlow::All, KM_DEVICE_STATE_ACTIVE, endpoints),
              KM_AUDIO_E_SERVICE_NOT_RUNNING);
    std::shared_ptr<kmAudioEndpoint> endpoint;
    ASSERT_EQ(enumerator->GetEndpoint(pipe.Id(), endpoint), S_OK); // still known, by its id
    EXPECT_EQ(endpoint->GetState(), KM_DEVICE_STATE_NOTPRESENT);
    std::shared_ptr<kmAudioClient> client;
    EXPECT_EQ(endpoint->ActivateClient(client), KM_AUDIO_E_SERVICE_NOT_RUNNING);
    EXPECT_EQ(enumerator->GetDefaultEndpoint(kmDataFlow::Render, kmRole::Console, endpoint),
              KM_AUDIO_E_SERVICE_NOT_RUNNING);
    uint32_t module;
    EXPECT_EQ(kmAudioLoadModule(enumerator, "module-null-sink", "", module), KM_AUDIO_E_SERVICE_NOT_RUNNING);
    // A new enumerator on the same options shares the dead connection.
    std::shared_ptr<kmAudioEnumerator> second;
    EXPECT_EQ(kmAudioCreateEnumerator(second, options), KM_AUDIO_E_SERVICE_NOT_RUNNING);
}

TEST(PulseServerLoss, ReturningServerIsReported) {
    kmtest::PulseServer server;
    ASSERT_TRUE(server.Ok());
    kmAudioPulseOptions options = server.Options();
    options.reconnectIntervalMs = 50;
    std::shared_ptr<kmAudioEnumerator> enumerator;
    ASSERT_EQ(kmAudioCreateEnumerator(enumerator, options), S_OK) << server.Log();
    auto log = std::make_shared<kmtest::NotificationLog>();
    ASSERT_EQ(enumerator->RegisterNotificationClient(log), S_OK);

    server.Signal(SIGKILL);
    // The loss must be seen before the restart, so that the state 1 awaited next stands for the
    // return.
    ASSERT_TRUE(log->WaitFor("state sink:km_null 4"));
    ASSERT_TRUE(server.Start()); // the same socket
    ASSERT_TRUE(log->WaitFor("state sink:km_null 1"));
    EXPECT_TRUE(log->WaitFor("default 0 1 sink:km_null"));
    kmtest::Stream out;
    // The enumerator created before the kill is used again, which shows that its connection
    // recovered and not just its notifications.
    EXPECT_EQ(out.Open(*enumerator, L"sink:km_null", 300000), S_OK);
    EXPECT_EQ(out.client->Start(), S_OK);
}

// A server that stops answering: each call returns after the operation timeout.
TEST(PulseServerLoss, StalledServerTimesOut) {
    kmtest::PulseServer server;
    ASSERT_TRUE(server.Ok());
    kmAudioPulseOptions options = server.Options();
    // Two calls below run into this limit, so the stall costs the test about two seconds.
    options.operationTimeoutMs = 1000;
    std::shared_ptr<kmAudioEnumerator> enumerator;
    // The result is not checked, because a slow connect may fail here and still leave a usable
    // enumerator; the pointer is what counts.
    kmAudioCreateEnumerator(enumerator, options);
    ASSERT_TRUE(enumerator);
    // A loaded machine may take longer than the timeout to connect; the
    // connection goes on trying.
    ASSERT_TRUE(kmtest::WaitUntil([&] {
        std::vector<std::shared_ptr<kmAudioEndpoint>> endpoints;
        return SUCCEEDED(enumerator->EnumEndpoints(kmDataFlow::All, KM_DEVICE_STATE_ACTIVE, endpoints));
    }));
    kmtest::Stream out;
    // Opening needs answers from the server, so it is done before the stop.
    ASSERT_EQ(out.Open(*enumerator, L"sink:km_null", 300000), S_OK);

    // SIGSTOP freezes the process but leaves its socket open. The client sees silence and no
    // disconnect, hence timeouts and not the codes of a dead server.
    server.Signal(SIGSTOP);
    EXPECT_EQ(out.client->Start(), KM_AUDIO_E_TIMEOUT);
    uint32_t module;
    EXPECT_EQ(kmAudioLoadModule(enumerator, "module-null-sink", "sink_name=late", module),
              KM_AUDIO_E_TIMEOUT);
    // The data paths never wait for the server.
    uint32_t padding;
    EXPECT_EQ(out.client->GetCurrentPadding(padding), S_OK);
    server.Signal(SIGCONT);
    // S_OK and not KM_AUDIO_E_NOT_STOPPED: the Start that timed out did not leave the stream
    // marked as running, so it can simply be repeated.
    EXPECT_EQ(out.client->Start(), S_OK);
}

} // namespace

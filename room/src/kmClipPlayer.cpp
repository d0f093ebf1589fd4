/*
 * Streams a clip to an output by topping up the client's buffer whenever it has room and sleeping
 * on the client's event when it has none. After the last sample is queued, it keeps running until
 * the buffer has drained.
 */
#include "kmRoom/kmClipPlayer.h"

#include <algorithm>
#include <cstring>

#include "kmPlatform/kmAudioClient.h"
#include "kmPlatform/kmAudioEndpoint.h"
#include "kmPlatform/kmAudioEvent.h"
#include "kmPlatform/kmAudioTypes.h"
#include "kmSupport/kmWaveFormat.h"

namespace {

constexpr int64_t kBufferDuration = 1000000; // 100 ms in units of 100 ns
constexpr int kWaitMs = 50;
constexpr uint32_t kRate = 48000;

} // namespace

bool kmPlayClip(const std::shared_ptr<kmAudioEndpoint>& output, std::span<const float> samples,
                const std::atomic<bool>& stop, std::string& error) {
    if (!output) {
        error = "no output to play through";
        return false;
    }
    std::shared_ptr<kmAudioClient> client;
    std::shared_ptr<kmAudioRenderClient> render;
    auto event = std::make_shared<kmAudioEvent>();
    // The server converts mono float to what the output plays.
    const WAVEFORMATEXTENSIBLE format = kmMakeWaveFormat(WAVE_FORMAT_IEEE_FLOAT, 1, kRate, 32, false);
    uint32_t bufferFrames = 0;
    // The chain stops at the first failure, and its order matters: the later calls work on the
    // client that the first one provides.
    if (FAILED(output->ActivateClient(client)) ||
        FAILED(client->Initialize(KM_AUDIO_STREAMFLAGS_EVENTCALLBACK, kBufferDuration, &format.Format)) ||
        FAILED(client->GetBufferSize(bufferFrames)) || FAILED(client->SetEventHandle(event)) ||
        FAILED(client->GetRenderClient(render))) {
        error = "the output cannot play the clip";
        return false;
    }
    size_t at = 0;
    bool started = false;
    while (!stop.load()) {
        uint32_t padding = 0;
        if (FAILED(client->GetCurrentPadding(padding))) {
            error = "the output stopped playing";
            client->Stop();
            return false;
        }
        // Nothing is left to queue, but queued frames may still be sounding, so the end is reached
        // only at zero padding. An empty clip leaves here at once without ever starting.
        if (at >= samples.size()) {
            if (padding == 0)
                break; // all played
        } else if (padding < bufferFrames) {
            // With a buffer of 4800 frames, 1200 of them still queued and 10000 samples left, this
            // writes 3600; near the end the remaining samples are the limit.
            const uint32_t frames = uint32_t(std::min<size_t>(bufferFrames - padding, samples.size() - at));
            uint8_t* data = nullptr;
            if (FAILED(render->GetBuffer(frames, data))) {
                // `at` has not moved, so the same samples are tried again after the wait.
                event->Wait(kWaitMs);
                continue;
            }
            std::memcpy(data, samples.data() + at, frames * sizeof(float));
            render->ReleaseBuffer(frames, 0);
            at += frames;
            // The stream starts only once the first samples are queued, so it does not open with
            // an empty buffer.
            if (!started) {
                started = SUCCEEDED(client->Start());
                if (!started) {
                    error = "the output cannot play the clip";
                    return false;
                }
            }
            // Goes round without waiting, to check `stop` and the padding again first.
            continue;
        }
        event->Wait(kWaitMs);
    }
    client->Stop();
    return true;
}

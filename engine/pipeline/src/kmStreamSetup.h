// The part of opening a shared-mode, event-driven stream that the capture and
// render sides share: activate a client on the endpoint, read its mix format,
// initialise it, read its buffer size and give it the samples-ready event.
// Each side keeps its own log lines; the failure texts are the same.
#pragma once

#include <cstdint>
#include <memory>

#include "kmPlatform/kmAudioClient.h"
#include "kmPlatform/kmAudioEndpoint.h"
#include "kmPlatform/kmAudioEvent.h"
#include "kmSupport/kmWaveFormat.h"

class CKmLog;

// Formats a set-up failure text with its code, logs it as an error, writes it
// to the debugger output and returns hr.
HRESULT kmStreamFail(CKmLog* log, HRESULT hr, const wchar_t* format, unsigned code);

// A stream call's failure that means the stream is gone for good: its device
// vanished, the server ended the stream, or the server itself went away.
inline bool kmStreamIsLost(HRESULT hr) {
    return hr == KM_AUDIO_E_DEVICE_INVALIDATED || hr == KM_AUDIO_E_SERVICE_NOT_RUNNING;
}

// The log line before each step; null: none.
struct kmStreamSetupLines {
    const wchar_t* activate;
    const wchar_t* mixFormat;
    const wchar_t* initialize;
    const wchar_t* bufferSize;
    const wchar_t* readyEvent;
};

// What the steps acquired stays with the caller also after a failure (it is
// released with the rest of the stream). S_OK or the failing step's code.
struct kmSharedStream {
    std::shared_ptr<kmAudioClient>& client;
    WAVEFORMATEXTENSIBLE& mixFormat;
    uint32_t& bufferFrames;
};
HRESULT kmSetUpSharedStream(CKmLog* log, const kmStreamSetupLines& lines, kmAudioEndpoint& endpoint,
                            int64_t bufferDuration, const std::shared_ptr<kmAudioEvent>& readyEvent,
                            const kmSharedStream& stream);

// The shared steps of the two sides' stream set-up.
#include "kmStreamSetup.h"

#include <cwchar>

#include "kmStreamThread.h"
#include "kmSupport/kmLogHelpers.h"

// The code is unsigned so that %x prints it as plain hex digits, 88890004 for instance.
HRESULT kmStreamFail(CKmLog* log, HRESULT hr, const wchar_t* format, unsigned code) {
    wchar_t text[256];
    std::swprintf(text, 256, format, code);
    // The finished text goes in as an argument, so a percent sign in it is not read as a format.
    kmLogError(log, L"%ls", text);
    kmDebugOutput(text);
    return hr;
}

// Runs the steps in a fixed order and returns at the first failure, so later steps neither run nor
// log. The members of stream are references, so each result lands directly in the caller's
// variables even though the struct itself is const.
HRESULT kmSetUpSharedStream(CKmLog* log, const kmStreamSetupLines& lines, kmAudioEndpoint& endpoint,
                            int64_t bufferDuration, const std::shared_ptr<kmAudioEvent>& readyEvent,
                            const kmSharedStream& stream) {
    const auto step = [log](const wchar_t* line) {
        if (line)
            kmLogInfo(log, L"%ls", line);
    };
    step(lines.activate);
    HRESULT hr = endpoint.ActivateClient(stream.client);
    if (FAILED(hr))
        return kmStreamFail(log, hr, L"Unable to activate audio client: %x.\n", hr);
    step(lines.mixFormat);
    hr = stream.client->GetMixFormat(stream.mixFormat);
    if (FAILED(hr))
        return kmStreamFail(log, hr, L"Unable to get mix format on audio client: %x.\n", hr);
    step(lines.initialize);
    // Needs the mix format read in the step before; the event callback flag goes with the event
    // handed over at the end.
    hr = stream.client->Initialize(KM_AUDIO_STREAMFLAGS_EVENTCALLBACK | KM_AUDIO_STREAMFLAGS_NOPERSIST,
                                   bufferDuration, &stream.mixFormat.Format);
    if (FAILED(hr))
        return kmStreamFail(log, hr, L"Unable to initialize audio client: %x.\n", hr);
    step(lines.bufferSize);
    hr = stream.client->GetBufferSize(stream.bufferFrames);
    if (FAILED(hr))
        return kmStreamFail(log, hr, L"Unable to get audio client buffer: %x. \n", hr);
    step(lines.readyEvent);
    hr = stream.client->SetEventHandle(readyEvent);
    if (FAILED(hr))
        return kmStreamFail(log, hr, L"Unable to set ready event: %x.\n", hr);
    return S_OK;
}

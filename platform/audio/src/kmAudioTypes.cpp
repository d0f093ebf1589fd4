/*
 * Turns a result code of the audio calls into a short fixed phrase, or into its hexadecimal value
 * when the switch has no case for it, so the text is never empty.
 */
#include "kmPlatform/kmAudioTypes.h"

#include <cwchar>

std::wstring kmAudioResultText(HRESULT hr) {
    switch (hr) {
    case S_OK:
        return L"success";
    // Not a failure to FAILED(): Stop returns it for a stream that is not running.
    case S_FALSE:
        return L"nothing to do";
    case KM_AUDIO_S_BUFFER_EMPTY:
        return L"no packet waits";
    case KM_AUDIO_E_NOT_INITIALIZED:
        return L"the stream is not initialized";
    case KM_AUDIO_E_ALREADY_INITIALIZED:
        return L"the stream is already initialized";
    case KM_AUDIO_E_WRONG_ENDPOINT_TYPE:
        return L"the call does not fit the endpoint's direction";
    // Usable also returns this when an initialized stream loses its connection to the sound
    // server, not only when the device is gone.
    case KM_AUDIO_E_DEVICE_INVALIDATED:
        return L"the endpoint went away";
    case KM_AUDIO_E_NOT_STOPPED:
        return L"the stream is running";
    case KM_AUDIO_E_BUFFER_TOO_LARGE:
        return L"more frames than the buffer has free";
    case KM_AUDIO_E_OUT_OF_ORDER:
        return L"buffer calls out of order";
    case KM_AUDIO_E_UNSUPPORTED_FORMAT:
        return L"unsupported format";
    case KM_AUDIO_E_INVALID_SIZE:
        return L"more frames released than taken";
    case KM_AUDIO_E_SERVICE_NOT_RUNNING:
        return L"no sound server";
    case KM_AUDIO_E_EVENTHANDLE_NOT_SET:
        return L"no event handle set";
    case KM_AUDIO_E_TIMEOUT:
        return L"the sound server did not answer in time";
    case KM_AUDIO_E_WRONG_THREAD:
        return L"blocking call on the audio loop thread";
    case KM_AUDIO_E_NOTFOUND:
        return L"not found";
    case E_INVALIDARG:
        return L"invalid argument";
    case E_OUTOFMEMORY:
        return L"out of memory";
    case E_NOINTERFACE:
        return L"not supported by this backend";
    default: {
        wchar_t text[32];
        // Eight padded digits make 16 characters plus the terminator, well within 32: 0x5 gives
        // "error 0x00000005". The cast is there because %x takes an unsigned argument.
        std::swprintf(text, std::size(text), L"error 0x%08x", static_cast<unsigned>(hr));
        return text;
    }
    }
}

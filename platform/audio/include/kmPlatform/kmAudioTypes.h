// Values shared by every interface of the audio layer: data flows, roles,
// endpoint states, stream and buffer flags, and the layer's result codes.
#pragma once

#include <cstdint>
#include <string>

#include "kmSupport/kmTypes.h"

// Direction of an endpoint's sound.
enum class kmDataFlow : uint32_t {
    Render = 0,  // output: the program plays into it
    Capture = 1, // input: the program records from it
    All = 2,     // both, for enumeration
};

// What a default endpoint is the default for. The sound server keeps one
// default per direction, so the three roles always name the same endpoint.
enum class kmRole : uint32_t {
    Console = 0,
    Multimedia = 1,
    Communications = 2,
};
inline constexpr uint32_t kmRoleCount = 3;

// Endpoint states; the masks of EnumEndpoints are sums of them.
inline constexpr uint32_t KM_DEVICE_STATE_ACTIVE = 0x1;
inline constexpr uint32_t KM_DEVICE_STATE_DISABLED = 0x2;
inline constexpr uint32_t KM_DEVICE_STATE_NOTPRESENT = 0x4;
inline constexpr uint32_t KM_DEVICE_STATE_UNPLUGGED = 0x8;
inline constexpr uint32_t KM_DEVICE_STATEMASK_ALL = 0xF;

// Stream flags of kmAudioClient::Initialize.
inline constexpr uint32_t KM_AUDIO_STREAMFLAGS_EVENTCALLBACK = 0x00040000; // signal the samples-ready event
// Accepted for callers that pass it; the sound server has no per-stream switch
// for it (its restore module, when loaded, remembers volumes per application).
inline constexpr uint32_t KM_AUDIO_STREAMFLAGS_NOPERSIST = 0x00080000;

// Buffer flags of a capture packet and of a released render buffer.
inline constexpr uint32_t KM_AUDIO_BUFFERFLAGS_DATA_DISCONTINUITY = 0x1; // data were lost before this packet
inline constexpr uint32_t KM_AUDIO_BUFFERFLAGS_SILENT = 0x2;             // treat every sample as zero

// Result codes of the audio layer (besides S_OK, S_FALSE and the E_* codes of kmTypes.h).
inline constexpr HRESULT KM_AUDIO_S_BUFFER_EMPTY = 0x08890001; // no capture packet waits
inline constexpr HRESULT KM_AUDIO_E_NOT_INITIALIZED = static_cast<HRESULT>(0x88890001u); // Initialize first
inline constexpr HRESULT KM_AUDIO_E_ALREADY_INITIALIZED =
    static_cast<HRESULT>(0x88890002u); // Initialize twice
inline constexpr HRESULT KM_AUDIO_E_WRONG_ENDPOINT_TYPE =
    static_cast<HRESULT>(0x88890003u); // capture call on render
inline constexpr HRESULT KM_AUDIO_E_DEVICE_INVALIDATED =
    static_cast<HRESULT>(0x88890004u);                                               // endpoint went away
inline constexpr HRESULT KM_AUDIO_E_NOT_STOPPED = static_cast<HRESULT>(0x88890005u); // Reset while running
inline constexpr HRESULT KM_AUDIO_E_BUFFER_TOO_LARGE = static_cast<HRESULT>(0x88890006u); // more than is free
inline constexpr HRESULT KM_AUDIO_E_OUT_OF_ORDER = static_cast<HRESULT>(0x88890007u); // release without get
inline constexpr HRESULT KM_AUDIO_E_UNSUPPORTED_FORMAT =
    static_cast<HRESULT>(0x88890008u);                                                // no such sample format
inline constexpr HRESULT KM_AUDIO_E_INVALID_SIZE = static_cast<HRESULT>(0x88890009u); // released > got
inline constexpr HRESULT KM_AUDIO_E_SERVICE_NOT_RUNNING =
    static_cast<HRESULT>(0x88890010u); // no sound server
inline constexpr HRESULT KM_AUDIO_E_EVENTHANDLE_NOT_SET =
    static_cast<HRESULT>(0x88890014u);                                           // Start without event
inline constexpr HRESULT KM_AUDIO_E_TIMEOUT = static_cast<HRESULT>(0x88890020u); // the server did not answer
inline constexpr HRESULT KM_AUDIO_E_WRONG_THREAD =
    static_cast<HRESULT>(0x88890021u); // blocking call on the loop thread
inline constexpr HRESULT KM_AUDIO_E_NOTFOUND =
    static_cast<HRESULT>(0x80070490u); // no such endpoint or property

// A short English text for a result code of the layer, for log lines.
std::wstring kmAudioResultText(HRESULT hr);

// One audio endpoint: a capture device (microphone) or a render device
// (output). An endpoint object stays valid after its device went away; it then
// reports KM_DEVICE_STATE_NOTPRESENT and its last known name and properties,
// and activating anything on it fails with KM_AUDIO_E_DEVICE_INVALIDATED.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kmAudioTypes.h"

class kmAudioClient;
class kmAudioPeakMeter;
class kmAudioSessionVolume;

// Property keys every backend answers.
inline constexpr const char* KM_AUDIO_PROP_DESCRIPTION = "device.description"; // the friendly name
inline constexpr const char* KM_AUDIO_PROP_SYSFS_PATH = "sysfs.path";
inline constexpr const char* KM_AUDIO_PROP_BUS_PATH = "device.bus_path";
// The ALSA card number of an endpoint on a sound card (PulseAudio and PipeWire's
// pulse server give "alsa.card", PipeWire's own nodes "api.alsa.card").
inline constexpr const char* KM_AUDIO_PROP_ALSA_CARD = "alsa.card";
inline constexpr const char* KM_AUDIO_PROP_API_ALSA_CARD = "api.alsa.card";

class kmAudioEndpoint {
public:
    virtual ~kmAudioEndpoint() = default;

    // Stable text that names the endpoint across runs: "source:<name>" for a
    // capture endpoint, "sink:<name>" for a render endpoint.
    virtual std::wstring GetId() const = 0;
    // KM_DEVICE_STATE_*.
    virtual uint32_t GetState() const = 0;
    virtual kmDataFlow GetDataFlow() const = 0;
    // The device's description as the system shows it.
    virtual HRESULT GetFriendlyName(std::wstring& name) const = 0;
    // The USB container id of the device the endpoint belongs to, derived from
    // its "sysfs.path" (or "device.bus_path") property. KM_AUDIO_E_NOTFOUND
    // when the endpoint has no USB device path (a virtual or built-in device).
    virtual HRESULT GetContainerId(GUID& containerId) const = 0;
    // Any property of the endpoint by key (UTF-8); KM_AUDIO_E_NOTFOUND when unset.
    virtual HRESULT GetProperty(const std::string& key, std::string& value) const = 0;

    // A new shared-mode stream on this endpoint (not initialised yet).
    virtual HRESULT ActivateClient(std::shared_ptr<kmAudioClient>& client) = 0;
    // The endpoint's peak meter: the level of everything the device records or plays.
    virtual HRESULT ActivatePeakMeter(std::shared_ptr<kmAudioPeakMeter>& meter) = 0;
    // The volume of this process's session on the endpoint: the volume of every
    // stream the process opens on it, and its change events.
    virtual HRESULT GetSessionVolume(std::shared_ptr<kmAudioSessionVolume>& session) = 0;
};

// What the process knows of the server's sinks and sources, and of its default
// ones. It takes the server's records in and answers with the events to post
// to the notification clients and the endpoints whose sessions lose their
// streams; it talks to no server and posts nothing itself. Not thread-safe: the
// owner (kmPulseContext) guards it.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kmPlatform/kmAudioTypes.h"

// What the cache knows of one sink or source.
struct kmPulseDevice {
    std::wstring id;
    kmDataFlow flow = kmDataFlow::Render;
    std::string name;
    uint32_t index = PA_INVALID_INDEX;
    std::string description;
    std::map<std::string, std::string> properties;
    pa_sample_spec sampleSpec{};
    pa_channel_map channelMap{};
    std::string monitorSource; // a sink's monitor
    bool isMonitor = false;    // a source that monitors a sink: no endpoint
    uint32_t state = KM_DEVICE_STATE_ACTIVE;
};

// One notification for the clients.
struct kmPulseDeviceEvent {
    enum Kind { Added, StateChanged, PropertyChanged, DefaultChanged };
    Kind kind = Added;
    std::wstring id;                      // the endpoint; for DefaultChanged the new default, empty when none
    uint32_t state = 0;                   // StateChanged
    std::string key;                      // PropertyChanged
    kmDataFlow flow = kmDataFlow::Render; // DefaultChanged
    kmRole role = kmRole::Console;        // DefaultChanged
    bool operator==(const kmPulseDeviceEvent&) const = default;

    static kmPulseDeviceEvent OfAdded(std::wstring id) { return Of(Added, std::move(id)); }
    static kmPulseDeviceEvent OfState(std::wstring id, uint32_t state) {
        kmPulseDeviceEvent e = Of(StateChanged, std::move(id));
        e.state = state;
        return e;
    }
    static kmPulseDeviceEvent OfProperty(std::wstring id, std::string key) {
        kmPulseDeviceEvent e = Of(PropertyChanged, std::move(id));
        e.key = std::move(key);
        return e;
    }
    static kmPulseDeviceEvent OfDefault(kmDataFlow flow, kmRole role, std::wstring id) {
        kmPulseDeviceEvent e = Of(DefaultChanged, std::move(id));
        e.flow = flow;
        e.role = role;
        return e;
    }

private:
    static kmPulseDeviceEvent Of(Kind kind, std::wstring id) {
        kmPulseDeviceEvent e;
        e.kind = kind;
        e.id = std::move(id);
        return e;
    }
};

// The answer to a change: events in the order to post, and the endpoints
// that are gone (their sessions' streams are dead).
struct kmPulseDeviceChanges {
    std::vector<kmPulseDeviceEvent> events;
    std::vector<std::wstring> gone;
};

class kmPulseDeviceCache {
public:
    // "sink:<name>" or "source:<name>".
    static std::wstring IdOf(kmDataFlow flow, const std::string& name);

    // A sink's or source's record, new or changed.
    kmPulseDeviceChanges Store(kmPulseDevice device);
    // The server's whole list (a fresh connection): what is not in it is gone.
    kmPulseDeviceChanges Replace(std::vector<kmPulseDevice> devices, const std::string& defaultSink,
                                 const std::string& defaultSource);
    // The server removed a sink or source.
    kmPulseDeviceChanges Remove(kmDataFlow flow, uint32_t index);
    // The server is gone: every device is, and there are no defaults.
    kmPulseDeviceChanges LoseAll();
    // The server's default sink and source by name.
    kmPulseDeviceChanges SetDefaults(const std::string& sink, const std::string& source);

    bool Find(const std::wstring& id, kmPulseDevice& device) const;
    std::vector<kmPulseDevice> Devices() const;    // in the server's order, sinks first
    std::wstring DefaultId(kmDataFlow flow) const; // an active endpoint, or empty

private:
    // Marks each present device that `gone` picks as not present.
    template <class Pick> void MarkGone(const Pick& gone, kmPulseDeviceChanges& changes);
    void Store(kmPulseDevice device, kmPulseDeviceChanges& changes);
    void SetDefaults(const std::string& sink, const std::string& source, kmPulseDeviceChanges& changes);
    std::wstring EffectiveDefault(kmDataFlow flow) const; // the default's id unless a monitor

    std::map<std::wstring, kmPulseDevice> m_devices;
    std::string m_defaultSink, m_defaultSource;
};

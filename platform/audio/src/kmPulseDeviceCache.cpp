/*
 * Keeps one record per sink and source, keyed by id, and turns each change into a list of events
 * and gone ids. The public calls start an empty answer and hand it to private helpers that append
 * to it, so the events of one call keep the order in which they arose. Records are never erased: a
 * lost device stays with the state "not present", and a later record with the same id and another
 * state shows up as a state change, not as an added device. Monitors are stored as well but
 * produce no events of their own.
 */
#include "kmPulseDeviceCache.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "kmSupport/kmConvert.h"

std::wstring kmPulseDeviceCache::IdOf(kmDataFlow flow, const std::string& name) {
    // The prefix keeps a sink and a source of the same name apart in the one map. Every flow other
    // than Render gets "source:".
    return (flow == kmDataFlow::Render ? L"sink:" : L"source:") + ConvertUTF8ToUnicode(name);
}

template <class Pick> void kmPulseDeviceCache::MarkGone(const Pick& gone, kmPulseDeviceChanges& changes) {
    for (auto& [id, device] : m_devices) {
        // A device already gone is skipped, so it is reported once, and its old index cannot match
        // again when a live device has the same one.
        if (device.state == KM_DEVICE_STATE_NOTPRESENT || !gone(device))
            continue;
        device.state = KM_DEVICE_STATE_NOTPRESENT;
        if (device.isMonitor)
            continue; // no endpoint, nobody told
        changes.events.push_back(kmPulseDeviceEvent::OfState(id, KM_DEVICE_STATE_NOTPRESENT));
        changes.gone.push_back(id);
    }
}

void kmPulseDeviceCache::Store(kmPulseDevice device, kmPulseDeviceChanges& changes) {
    // Copied before the record is moved into the map, because the events below still need it.
    const std::wstring id = device.id;
    const bool endpoint = !device.isMonitor;
    auto it = m_devices.find(id);
    if (it == m_devices.end()) {
        const uint32_t state = device.state;
        m_devices.emplace(id, std::move(device));
        if (endpoint) {
            changes.events.push_back(kmPulseDeviceEvent::OfAdded(id));
            // Added carries no state, so a device that first appears in a state other than active
            // gets a second event right after it.
            if (state != KM_DEVICE_STATE_ACTIVE)
                changes.events.push_back(kmPulseDeviceEvent::OfState(id, state));
        }
        return;
    }
    // The old record is moved out before the new one takes its place; both are needed for the
    // comparison below.
    kmPulseDevice old = std::move(it->second);
    it->second = std::move(device);
    const kmPulseDevice& now = it->second;
    if (!endpoint)
        return;
    if (old.state != now.state) {
        changes.events.push_back(kmPulseDeviceEvent::OfState(id, now.state));
        if (now.state == KM_DEVICE_STATE_NOTPRESENT)
            changes.gone.push_back(id);
    }
    // The union of both key sets, so that added and removed properties count as changes too. Old
    // {a=1, b=2} against new {b=2, c=3} posts a and c, but not b.
    std::set<std::string> keys;
    for (const auto& [key, value] : old.properties)
        keys.insert(key);
    for (const auto& [key, value] : now.properties)
        keys.insert(key);
    for (const std::string& key : keys) {
        auto a = old.properties.find(key);
        auto b = now.properties.find(key);
        // Both iterators are checked before either value is read, since a key may exist on one
        // side only.
        const bool same = a != old.properties.end() && b != now.properties.end() && a->second == b->second;
        if (!same)
            changes.events.push_back(kmPulseDeviceEvent::OfProperty(id, key));
    }
}

kmPulseDeviceChanges kmPulseDeviceCache::Store(kmPulseDevice device) {
    kmPulseDeviceChanges changes;
    Store(std::move(device), changes);
    return changes;
}

kmPulseDeviceChanges kmPulseDeviceCache::Replace(std::vector<kmPulseDevice> devices,
                                                 const std::string& defaultSink,
                                                 const std::string& defaultSource) {
    kmPulseDeviceChanges changes;
    std::set<std::wstring> present;
    // Devices are stored before the missing ones are marked, so a device in both lists never
    // passes through "not present". The id is noted before the move empties the record.
    for (kmPulseDevice& device : devices) {
        present.insert(device.id);
        Store(std::move(device), changes);
    }
    MarkGone([&](const kmPulseDevice& d) { return present.count(d.id) == 0; }, changes);
    SetDefaults(defaultSink, defaultSource, changes);
    return changes;
}

kmPulseDeviceChanges kmPulseDeviceCache::Remove(kmDataFlow flow, uint32_t index) {
    kmPulseDeviceChanges changes;
    MarkGone([&](const kmPulseDevice& d) { return d.flow == flow && d.index == index; }, changes);
    return changes;
}

kmPulseDeviceChanges kmPulseDeviceCache::LoseAll() {
    kmPulseDeviceChanges changes;
    MarkGone([](const kmPulseDevice&) { return true; }, changes);
    // Empty names mean no default; a flow that had one gets DefaultChanged with an empty id.
    SetDefaults("", "", changes);
    return changes;
}

kmPulseDeviceChanges kmPulseDeviceCache::SetDefaults(const std::string& sink, const std::string& source) {
    kmPulseDeviceChanges changes;
    SetDefaults(sink, source, changes);
    return changes;
}

// A name without a record still yields an id, so a default can be announced before its device is
// stored. DefaultId is stricter and wants an active record.
std::wstring kmPulseDeviceCache::EffectiveDefault(kmDataFlow flow) const {
    const std::string& name = flow == kmDataFlow::Render ? m_defaultSink : m_defaultSource;
    if (name.empty())
        return {};
    const std::wstring id = IdOf(flow, name);
    auto it = m_devices.find(id);
    if (it != m_devices.end() && it->second.isMonitor)
        return {}; // a monitor is no capture endpoint
    return id;
}

void kmPulseDeviceCache::SetDefaults(const std::string& sink, const std::string& source,
                                     kmPulseDeviceChanges& changes) {
    // Both old ids are worked out before the names are overwritten; only a flow whose effective id
    // differs is reported. Going from one monitor to another is empty before and after, so it
    // posts nothing.
    const std::wstring oldRender = EffectiveDefault(kmDataFlow::Render);
    const std::wstring oldCapture = EffectiveDefault(kmDataFlow::Capture);
    m_defaultSink = sink;
    m_defaultSource = source;
    for (const auto& [flow, before] :
         {std::tuple{kmDataFlow::Render, oldRender}, std::tuple{kmDataFlow::Capture, oldCapture}}) {
        const std::wstring after = EffectiveDefault(flow);
        if (before == after)
            continue;
        // There is one default per flow here, so each role gets its own event with the same id.
        for (uint32_t r = 0; r < kmRoleCount; ++r) {
            changes.events.push_back(kmPulseDeviceEvent::OfDefault(flow, static_cast<kmRole>(r), after));
        }
    }
}

bool kmPulseDeviceCache::Find(const std::wstring& id, kmPulseDevice& device) const {
    auto it = m_devices.find(id);
    if (it == m_devices.end())
        return false;
    device = it->second;
    return true;
}

// Returns copies of all records, gone devices and monitors included; callers filter by state and
// isMonitor. A gone record keeps its last index, so it can tie with a live one, and the order of
// such a pair is unspecified.
std::vector<kmPulseDevice> kmPulseDeviceCache::Devices() const {
    std::vector<kmPulseDevice> devices;
    for (const auto& [id, device] : m_devices)
        devices.push_back(device);
    std::sort(devices.begin(), devices.end(), [](const kmPulseDevice& a, const kmPulseDevice& b) {
        if (a.flow != b.flow)
            return a.flow == kmDataFlow::Render;
        return a.index < b.index;
    });
    return devices;
}

std::wstring kmPulseDeviceCache::DefaultId(kmDataFlow flow) const {
    const std::wstring id = EffectiveDefault(flow);
    auto it = m_devices.find(id);
    if (id.empty() || it == m_devices.end() || it->second.state != KM_DEVICE_STATE_ACTIVE)
        return {};
    return id;
}

// The device cache on its own: records in, the events to post and the
// endpoints gone out, without a server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../src/kmPulseDeviceCache.h"
#include "kmSupport/kmConvert.h"

namespace {

using Event = kmPulseDeviceEvent;

} // namespace

// Checks the cache purely in memory: Device builds records, a test hands them over as a full list,
// a single record or a removal, and the returned events and gone ids are compared with lists made
// by Added, State, Property, Default and Join. Whole vectors are compared, so the order of events
// matters. Several tests start from Filled and see only the changes after it. PrintTo makes failed
// comparisons readable and stands outside the unnamed namespace so that googletest finds it by
// argument-dependent lookup.
void PrintTo(const kmPulseDeviceEvent& e, std::ostream* os) {
    // Indexed by the event's kind, so the order must follow the numeric values of the kinds, and a
    // new kind needs a new entry.
    static const char* const kinds[] = {"added", "state", "property", "default"};
    *os << kinds[e.kind] << " " << ConvertUnicodeToUTF8(e.id) << " " << e.state << " " << e.key << " "
        << static_cast<int>(e.flow) << "/" << static_cast<int>(e.role);
}

namespace {

// The id is derived from flow and name: Render with "out" gives "sink:out", Capture with "mic"
// gives "source:mic". The state keeps its default, which the tests count as active; a test that
// wants another one sets it on the result.
kmPulseDevice Device(kmDataFlow flow, const std::string& name, uint32_t index,
                     std::map<std::string, std::string> properties = {}, bool monitor = false) {
    kmPulseDevice d;
    d.flow = flow;
    d.name = name;
    d.id = kmPulseDeviceCache::IdOf(flow, name);
    d.index = index;
    d.properties = std::move(properties);
    d.isMonitor = monitor;
    return d;
}

Event Added(const std::wstring& id) {
    return Event::OfAdded(id);
}
Event State(const std::wstring& id, uint32_t state) {
    return Event::OfState(id, state);
}
Event Property(const std::wstring& id, const std::string& key) {
    return Event::OfProperty(id, key);
}
// The default of `flow` changed to `id`: one event per role.
std::vector<Event> Default(kmDataFlow flow, const std::wstring& id) {
    std::vector<Event> events;
    for (uint32_t r = 0; r < kmRoleCount; ++r)
        events.push_back(Event::OfDefault(flow, static_cast<kmRole>(r), id));
    return events;
}
std::vector<Event> Join(std::initializer_list<std::vector<Event>> parts) {
    std::vector<Event> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

const std::wstring kSink = L"sink:out", kMic = L"source:mic", kMonitor = L"source:out.monitor";

// A cache that knows a sink, its monitor and a microphone, both defaults set.
kmPulseDeviceCache Filled() {
    kmPulseDeviceCache cache;
    // The sink and its monitor share index 1: an index is unique only within its flow, which is
    // why Remove takes both.
    cache.Replace({Device(kmDataFlow::Render, "out", 1),
                   Device(kmDataFlow::Capture, "out.monitor", 1, {}, true),
                   Device(kmDataFlow::Capture, "mic", 2, {{"sysfs.path", "/a"}})},
                  "out", "mic");
    return cache;
}

TEST(DeviceCache, AFreshListAddsEndpointsButNoMonitorsAndSetsTheDefaults) {
    kmPulseDeviceCache cache;
    auto unplugged = Device(kmDataFlow::Capture, "jack", 3);
    unplugged.state = KM_DEVICE_STATE_UNPLUGGED;
    const auto changes = cache.Replace({Device(kmDataFlow::Render, "out", 1),
                                        Device(kmDataFlow::Capture, "out.monitor", 1, {}, true),
                                        Device(kmDataFlow::Capture, "mic", 2), unplugged},
                                       "out", "mic");
    // Endpoints come in list order, and Added is followed by a State event only where the state is
    // not active, as for "jack". The defaults come last, Render before Capture.
    EXPECT_EQ(changes.events, Join({{Added(kSink), Added(kMic), Added(L"source:jack"),
                                     State(L"source:jack", KM_DEVICE_STATE_UNPLUGGED)},
                                    Default(kmDataFlow::Render, kSink),
                                    Default(kmDataFlow::Capture, kMic)}));
    EXPECT_TRUE(changes.gone.empty());
    EXPECT_EQ(cache.DefaultId(kmDataFlow::Render), kSink);
    EXPECT_EQ(cache.DefaultId(kmDataFlow::Capture), kMic);
    const auto devices = cache.Devices();
    // The monitor counts here: it is stored like the others, only not announced. Its capture index
    // 1 sorts it before "mic" at 2.
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].id, kSink); // sinks first, then by index
    EXPECT_EQ(devices[1].id, kMonitor);
}

// Every way a device goes: each marks it not present once, tells the clients
// of an endpoint (never of a monitor) and names it gone.
TEST(DeviceCache, EveryWayADeviceGoesMarksItOnceAndNamesIt) {
    struct Case {
        const char* what;
        kmPulseDeviceChanges (*go)(kmPulseDeviceCache&);
        std::vector<Event> events;
        std::vector<std::wstring> gone;
    };
    const Case cases[] = {
        {"removed by index",
         [](kmPulseDeviceCache& c) { return c.Remove(kmDataFlow::Capture, 2); },
         {State(kMic, KM_DEVICE_STATE_NOTPRESENT)},
         {kMic}},
        {"the monitor removed",
         [](kmPulseDeviceCache& c) { return c.Remove(kmDataFlow::Capture, 1); },
         {},
         {}},
        {"missing from a fresh list",
         [](kmPulseDeviceCache& c) {
             return c.Replace({Device(kmDataFlow::Render, "out", 1),
                               Device(kmDataFlow::Capture, "out.monitor", 1, {}, true)},
                              "out", "mic");
         },
         // The server still names it the default: the default stays, and DefaultId has none.
         {State(kMic, KM_DEVICE_STATE_NOTPRESENT)},
         {kMic}},
        {"a record that says not present",
         [](kmPulseDeviceCache& c) {
             // The properties repeat those from Filled, so the state is the only difference and no
             // Property event joins the expected list.
             auto d = Device(kmDataFlow::Capture, "mic", 2, {{"sysfs.path", "/a"}});
             d.state = KM_DEVICE_STATE_NOTPRESENT;
             return c.Store(d);
         },
         {State(kMic, KM_DEVICE_STATE_NOTPRESENT)},
         {kMic}},
        {"the server lost",
         [](kmPulseDeviceCache& c) { return c.LoseAll(); },
         Join({{State(kSink, KM_DEVICE_STATE_NOTPRESENT), State(kMic, KM_DEVICE_STATE_NOTPRESENT)},
               Default(kmDataFlow::Render, L""),
               Default(kmDataFlow::Capture, L"")}),
         {kSink, kMic}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kmPulseDeviceCache cache = Filled();
        const auto changes = c.go(cache);
        EXPECT_EQ(changes.events, c.events);
        EXPECT_EQ(changes.gone, c.gone);
        // Gone once: the same again tells nobody anything.
        const auto again = c.go(cache);
        EXPECT_TRUE(again.gone.empty());
        // Known still, as not present; the microphone only where it went.
        kmPulseDevice d;
        // When no id is named gone, the monitor is the device to look at, as it was marked not
        // present silently. Either branch yields a temporary vector, which the range-for keeps
        // alive.
        for (const std::wstring& id : c.gone.empty() ? std::vector<std::wstring>{kMonitor} : c.gone) {
            ASSERT_TRUE(cache.Find(id, d));
            EXPECT_EQ(d.state, KM_DEVICE_STATE_NOTPRESENT);
        }
        ASSERT_TRUE(cache.Find(kMic, d));
        const bool micGone = std::find(c.gone.begin(), c.gone.end(), kMic) != c.gone.end();
        EXPECT_EQ(d.state == KM_DEVICE_STATE_NOTPRESENT, micGone);
        EXPECT_EQ(cache.DefaultId(kmDataFlow::Capture), micGone ? L"" : kMic);
    }
}

TEST(DeviceCache, AChangedRecordNamesEachPropertyThatChangedAndComesBackFromGone) {
    kmPulseDeviceCache cache = Filled();
    // The new record drops "sysfs.path" and brings "device.description": a vanished key counts as
    // changed just like a new one, and the events come in key order.
    auto changed = Device(kmDataFlow::Capture, "mic", 2, {{"device.description", "Mic"}});
    EXPECT_EQ(cache.Store(changed).events,
              (std::vector<Event>{Property(kMic, "device.description"), Property(kMic, "sysfs.path")}));
    EXPECT_TRUE(cache.Store(changed).events.empty()); // the same record again: nothing changed

    cache.Remove(kmDataFlow::Capture, 2);
    EXPECT_EQ(cache.DefaultId(kmDataFlow::Capture), L""); // the default is gone with it
    changed.index = 7;                                    // back under a new index
    const auto back = cache.Store(changed);
    // The endpoint is recognised by its id although its index went from 2 to 7, so there is no
    // second Added. The properties equal the last stored ones, and the default's name was kept
    // meanwhile, so DefaultId answers again without a Default event.
    EXPECT_EQ(back.events, (std::vector<Event>{State(kMic, KM_DEVICE_STATE_ACTIVE)}));
    EXPECT_EQ(cache.DefaultId(kmDataFlow::Capture), kMic);
}

TEST(DeviceCache, AMonitorIsNeverTheDefaultCaptureEndpoint) {
    kmPulseDeviceCache cache = Filled();
    // The sink stays the same, so only Capture events appear; the monitor is reported as an empty
    // id, once per role.
    EXPECT_EQ(cache.SetDefaults("out", "out.monitor").events, Default(kmDataFlow::Capture, L""));
    EXPECT_EQ(cache.DefaultId(kmDataFlow::Capture), L"");
    EXPECT_TRUE(cache.SetDefaults("out", "out.monitor").events.empty());
    EXPECT_EQ(cache.SetDefaults("other", "mic").events,
              Join({Default(kmDataFlow::Render, L"sink:other"), Default(kmDataFlow::Capture, kMic)}));
    EXPECT_EQ(cache.DefaultId(kmDataFlow::Render), L""); // named, but not known
}

} // namespace

/*
 * Acts as the USB-to-UART bridge for a list of simulated microphones, answering the frames of a
 * host library and of a control tool. OnFrame decodes a request, finds the microphone or
 * connection it means, and passes written bytes to that microphone's firmware; the replies queue
 * on the connection until a read collects them. Control frames plug and unplug microphones or
 * spoil their next replies. One mutex guards microphones, connections and pending removals, and
 * the condition m_changed wakes waiting reads and the thread that removes USB entries late. Start
 * creates the sysfs tree before it plugs the microphones in.
 */
#include "kmMicSimCore/CMicSimBridge.h"

#include <algorithm>
#include <iterator>

#include "kmPlatform/HidUart.h"
#include "kmSupport/kmMicSimProtocol.h"

using namespace kmMicSim;

struct CMicSimBridge::Mic {
    // Members are initialised in the order of their declaration, so id is complete when firmware
    // reads the product and versions from it. The parameter i has been moved from by then.
    Mic(kmSimMicIdentity i, int pos, std::chrono::milliseconds restartTime)
        : id(std::move(i)), position(pos), devicePath(kmSimMicDevicePath(pos)),
          firmware(kmMic::ModelFromProduct(id.product), id.api, id.fw, restartTime) {}
    kmSimMicIdentity id;
    int position; // 1-based place in the --mic list
    std::string devicePath;
    CMicFirmware firmware;
    bool plugged = false;
    uint64_t generation = 0; // counts unplugs; a connection of an older generation is dead
    unsigned lateNext = 0;   // replies still to make late
};

namespace {

constexpr uint16_t kBridgeVid = HID_UART_BRIDGE_VID;
constexpr uint16_t kBridgePid = HID_UART_BRIDGE_PID;

// A vid or pid of 0 matches any, so 0:0 finds all the plugged microphones.
bool Matches(uint16_t vid, uint16_t pid) {
    return (vid == 0 || vid == kBridgeVid) && (pid == 0 || pid == kBridgePid);
}

} // namespace

CMicSimBridge::CMicSimBridge(std::string sysfsRoot, std::vector<kmSimMicIdentity> mics,
                             kmMicSimSettings settings, IMicSimObserver* observer)
    : m_settings(std::move(settings)), m_observer(observer), m_sysfs(std::move(sysfsRoot)) {
    // Positions follow the order of the list and stay with a microphone when it is unplugged, and
    // so does its device path.
    int position = 1;
    for (auto& mic : mics)
        m_mics.push_back(std::make_unique<Mic>(std::move(mic), position++, m_settings.restartTime));
}

CMicSimBridge::~CMicSimBridge() {
    Stop();
}

bool CMicSimBridge::OpenWireLog(std::string& error) {
    return m_settings.wireLogPath.empty() || m_wireLog.Open(m_settings.wireLogPath, error);
}

bool CMicSimBridge::Start(std::string& error) {
    if (m_running) {
        error = "the simulator already runs";
        return false;
    }
    if (!m_sysfs.Create(error))
        return false;
    {
        std::lock_guard lock(m_mutex);
        for (auto& mic : m_mics)
            PlugLocked(*mic);
    }
    m_stopping = false;
    m_usbEntryThread = std::thread([this] { UsbEntryLoop(); });
    m_running = true;
    return true;
}

// Makes waiting reads return and ends the USB entry thread. The flag is set before the mutex is
// taken, so a thread that tested it earlier is already waiting when the notification comes and
// cannot miss it.
void CMicSimBridge::Interrupt() {
    m_stopping = true;
    std::lock_guard lock(m_mutex);
    m_changed.notify_all();
}

void CMicSimBridge::Stop() {
    if (!m_running)
        return;
    m_running = false;
    Interrupt();
    // Joined before the mutex is taken, since the thread needs that mutex to leave its wait.
    m_usbEntryThread.join();
    std::lock_guard lock(m_mutex);
    for (auto& mic : m_mics)
        if (mic->plugged)
            UnplugLocked(*mic);
    m_connections.clear();
    m_laterRemovals.clear();
    m_sysfs.Destroy();
}

// Drops the connections a client left open; ids of other clients are not touched.
void CMicSimBridge::OnClientGone(uint64_t client) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_connections, [&](const auto& entry) { return entry.second.owner == client; });
}

// Counts only plugged microphones, so an index shifts when one is unplugged: of three with the
// second unplugged, index 1 is the third. The caller holds m_mutex and must not keep the index as
// a lasting name.
CMicSimBridge::Mic* CMicSimBridge::Enumerated(uint32_t index, uint16_t vid, uint16_t pid) {
    if (!Matches(vid, pid))
        return nullptr;
    for (auto& mic : m_mics)
        if (mic->plugged && index-- == 0)
            return mic.get();
    return nullptr;
}

CMicSimBridge::Mic* CMicSimBridge::Find(std::string_view serial) const {
    for (auto& mic : m_mics)
        if (mic->id.serial == serial)
            return mic.get();
    return nullptr;
}

// Plugging in again does not revive a connection. One opened at generation 0 stays broken after an
// unplug, which makes the generation 1, even when the microphone is back.
bool CMicSimBridge::Broken(const Connection& c) const {
    return !c.mic->plugged || c.mic->generation != c.generation;
}

// A connection id counts only for the client that opened it; another client gets the same invalid
// handle as for an unknown id. A connection whose microphone was unplugged gives an I/O error
// instead, and stays in the map until it is closed. The caller holds m_mutex.
CMicSimBridge::Connection* CMicSimBridge::Usable(uint64_t client, uint32_t id, uint8_t& status) {
    const auto it = m_connections.find(id);
    if (it == m_connections.end() || it->second.owner != client) {
        status = HID_UART_INVALID_HANDLE;
        return nullptr;
    }
    if (Broken(it->second)) {
        status = HID_UART_DEVICE_IO_FAILED;
        return nullptr;
    }
    return &it->second;
}

// Returns false for a malformed or unknown request, on which the socket server drops the client.
// Failures the host library should see, such as a device not found, return true and travel in
// status.
bool CMicSimBridge::OnFrame(uint64_t client, uint8_t code, std::span<const uint8_t> payload, uint8_t& status,
                            std::vector<uint8_t>& reply) {
    if (code >= CTL_LIST)
        return HandleControl(code, payload, status, reply);
    CPayloadReader in(payload);
    CPayloadWriter out;
    status = HID_UART_SUCCESS;
    switch (code) {
    case REQ_COUNT: {
        const uint16_t vid = in.U16(), pid = in.U16();
        if (!in.Ok() || !in.AtEnd())
            return false;
        uint32_t count = 0;
        std::lock_guard lock(m_mutex);
        // With a foreign vid or pid the count stays 0 and the request still succeeds.
        if (Matches(vid, pid))
            for (auto& mic : m_mics)
                count += mic->plugged ? 1 : 0;
        out.U32(count);
        break;
    }
    case REQ_STRING: {
        const uint32_t index = in.U32();
        const uint16_t vid = in.U16(), pid = in.U16();
        const uint8_t option = in.U8();
        if (!in.Ok() || !in.AtEnd())
            return false;
        std::lock_guard lock(m_mutex);
        const Mic* mic = Enumerated(index, vid, pid);
        if (mic == nullptr) {
            status = HID_UART_DEVICE_NOT_FOUND;
            break;
        }
        switch (option) {
        case HID_UART_GET_VID_STR:
            out.Rest("10C4");
            break;
        case HID_UART_GET_PID_STR:
            out.Rest("EAB0");
            break;
        case HID_UART_GET_SERIAL_STR:
            out.Rest(mic->id.serial);
            break;
        case HID_UART_GET_MANUFACTURER_STR:
            out.Rest(mic->id.manufacturer);
            break;
        case HID_UART_GET_PRODUCT_STR:
            out.Rest(mic->id.product);
            break;
        default:
            status = HID_UART_INVALID_PARAMETER;
        }
        break;
    }
    case REQ_OPEN: {
        const uint32_t index = in.U32();
        const uint16_t vid = in.U16(), pid = in.U16();
        if (!in.Ok() || !in.AtEnd())
            return false;
        std::lock_guard lock(m_mutex);
        Mic* mic = Enumerated(index, vid, pid);
        if (mic == nullptr) {
            status = HID_UART_DEVICE_NOT_FOUND;
            break;
        }
        const uint32_t id = m_nextConnection++;
        // Keeps the generation of this moment, against which Broken later compares, and the client
        // as owner. Both receive queues start empty, so a new connection sees no replies meant for
        // an earlier one.
        m_connections.emplace(id, Connection{mic, mic->generation, client, {}, {}});
        out.U32(id).U16(kBridgeVid).U16(kBridgePid);
        out.Str16(mic->id.serial).Str16(mic->id.manufacturer).Str16(mic->id.product);
        break;
    }
    case REQ_CLOSE: {
        const uint32_t id = in.U32();
        if (!in.Ok() || !in.AtEnd())
            return false;
        std::lock_guard lock(m_mutex);
        const auto it = m_connections.find(id);
        if (it == m_connections.end() || it->second.owner != client)
            status = HID_UART_INVALID_HANDLE;
        else
            m_connections.erase(it);
        break;
    }
    case REQ_WRITE: {
        const uint32_t id = in.U32();
        const std::span<const uint8_t> data = in.RestBytes();
        if (!in.Ok() || data.size() > kMaxData)
            return false;
        std::lock_guard lock(m_mutex);
        Connection* const usable = Usable(client, id, status);
        if (usable == nullptr)
            break;
        Connection& c = *usable;
        if (!data.empty()) {
            Mic& mic = *c.mic;
            // The copy shows afterwards whether the bytes changed a setting, so the observer is
            // not called for mere queries.
            const CMicFirmware::Settings before = mic.firmware.Dsp();
            m_wireLog.HostWrite(mic.id.serial, data);
            const auto now = std::chrono::steady_clock::now();
            for (const auto& r : mic.firmware.Receive(data)) {
                m_wireLog.MicReply(mic.id.serial, r);
                // A late reply waits in c.late with its due time. Replies that follow while one
                // waits take the due time of the last entry, so the host gets them in the order
                // they were made and the queue stays sorted by time.
                if (mic.lateNext > 0) {
                    --mic.lateNext;
                    c.late.emplace_back(now + m_settings.lateReply, r);
                } else if (!c.late.empty()) {
                    c.late.emplace_back(c.late.back().first, r); // behind the late one
                } else {
                    c.rx.insert(c.rx.end(), r.begin(), r.end());
                }
            }
            if (m_observer && before != mic.firmware.Dsp())
                m_observer->OnDspChanged(mic.id, mic.firmware.Dsp());
            // Wakes reads that wait for these replies, and those that must now reckon with a new
            // due time.
            m_changed.notify_all();
        }
        // The whole block counts as written, also when the firmware gave no answer to it or was
        // restarting.
        out.U32(uint32_t(data.size()));
        break;
    }
    case REQ_READ: {
        const uint32_t id = in.U32(), count = in.U32(), timeoutMs = in.U32();
        if (!in.Ok() || !in.AtEnd() || count > kMaxData)
            return false;
        HandleRead(client, id, count, timeoutMs, status, reply);
        return true;
    }
    default:
        return false;
    }
    reply = out.Bytes();
    return true;
}

// Waits until count bytes are there, the time is up or the simulator stops, and then hands over
// what it has. Asked for 4 bytes with 3 received at the deadline, it returns those 3 with a
// timeout status. With a timeout of 0 it returns at once, and a count of 0 succeeds with an empty
// reply.
void CMicSimBridge::HandleRead(uint64_t client, uint32_t id, uint32_t count, uint32_t timeoutMs,
                               uint8_t& status, std::vector<uint8_t>& reply) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Looked up anew on each round, because the wait releases the mutex and the connection may
        // be broken or erased meanwhile.
        Connection* const usable = Usable(client, id, status);
        if (usable == nullptr)
            return;
        Connection& c = *usable;
        const auto now = std::chrono::steady_clock::now();
        // The queue is ordered by due time, so it is enough to look at the front.
        while (!c.late.empty() && c.late.front().first <= now) {
            c.rx.insert(c.rx.end(), c.late.front().second.begin(), c.late.front().second.end());
            c.late.pop_front();
        }
        if (c.rx.size() >= count || m_stopping || now >= deadline) {
            const size_t n = std::min<size_t>(count, c.rx.size());
            reply.assign(c.rx.begin(), c.rx.begin() + long(n));
            c.rx.erase(c.rx.begin(), c.rx.begin() + long(n));
            status = n == count ? HID_UART_SUCCESS : HID_UART_READ_TIMED_OUT;
            return;
        }
        // Sleeps no longer than to the next late reply: with a deadline in 1000 ms and a reply due
        // in 300 ms it wakes after 300 ms and moves that reply to rx.
        m_changed.wait_until(lock, c.late.empty() ? deadline : std::min(deadline, c.late.front().first));
    }
}

namespace {

// The controls that take a number before the serial: how many replies to spoil,
// or for CTL_UNPLUG_SOUND_FIRST the milliseconds until the USB entry goes.
using CountedControl = bool (*)(CMicSimBridge&, std::string_view, uint32_t);
// clang-format off
constexpr std::pair<uint8_t, CountedControl> kCountedControls[] = {
    {CTL_FAIL, [](CMicSimBridge& b, std::string_view s, uint32_t n) { return b.FailNext(s, n); }},
    {CTL_SHORT, [](CMicSimBridge& b, std::string_view s, uint32_t n) { return b.ShortNext(s, n); }},
    {CTL_SILENT, [](CMicSimBridge& b, std::string_view s, uint32_t n) { return b.SilentNext(s, n); }},
    {CTL_LATE, [](CMicSimBridge& b, std::string_view s, uint32_t n) { return b.LateNext(s, n); }},
    {CTL_UNPLUG_SOUND_FIRST, [](CMicSimBridge& b, std::string_view s, uint32_t n) {
         return b.UnplugSoundFirst(s, std::chrono::milliseconds(n)); }},
};
// clang-format on

} // namespace

// Handles the control frames. The mutex is not held here, as the methods called from here take it
// themselves. An unknown serial is answered with a status and a message, while a malformed frame
// returns false.
bool CMicSimBridge::HandleControl(uint8_t code, std::span<const uint8_t> payload, uint8_t& status,
                                  std::vector<uint8_t>& reply) {
    const auto* counted = std::find_if(std::begin(kCountedControls), std::end(kCountedControls),
                                       [code](const auto& control) { return control.first == code; });
    if (counted == std::end(kCountedControls))
        counted = nullptr;
    CPayloadReader in(payload);
    // Counted controls carry four bytes of number before the serial; in the others the whole
    // payload is the serial.
    const uint32_t n = counted ? in.U32() : 0;
    const std::string serial = in.Rest();
    if (!in.Ok() || serial.size() > kMaxText)
        return false;
    CPayloadWriter out;
    bool known = true;
    if (counted) {
        known = counted->second(*this, serial, n);
    } else {
        switch (code) {
        case CTL_LIST:
            // The list takes no serial, so text in this frame makes it malformed.
            if (!serial.empty())
                return false;
            out.Rest(List());
            break;
        case CTL_PLUG:
            known = Plug(serial);
            break;
        case CTL_UNPLUG:
            known = Unplug(serial);
            break;
        case CTL_STATE: {
            const auto dsp = Dsp(serial);
            known = dsp.has_value();
            if (known)
                out.Rest(FormatState(*dsp));
            break;
        }
        default:
            return false;
        }
    }
    if (!known) {
        status = CTL_UNKNOWN_SERIAL;
        reply = CPayloadWriter().Rest("no microphone with serial \"" + serial + "\"").Bytes();
        return true;
    }
    status = CTL_OK;
    reply = out.Bytes();
    return true;
}

// The caller holds m_mutex. Power-up drops a half-received request and ends a restart, while the
// DSP settings survive being unplugged. Does nothing when already plugged, so the observer hears
// of each plugging once.
void CMicSimBridge::PlugLocked(Mic& mic) {
    if (mic.plugged)
        return;
    mic.plugged = true;
    mic.firmware.PowerUp();
    std::string error;
    m_sysfs.Add(mic.position, mic.id, error); // the HID side works without its sysfs entry
    if (m_observer)
        m_observer->OnPlugged(mic.id, mic.devicePath, mic.firmware.Dsp());
}

// The caller holds m_mutex. The new generation breaks the open connections, and the notification
// lets reads waiting on them return with an I/O error at once. With keepUsbEntry the sysfs entry
// stays for UsbEntryLoop to remove.
void CMicSimBridge::UnplugLocked(Mic& mic, bool keepUsbEntry) {
    if (!mic.plugged)
        return;
    mic.plugged = false;
    ++mic.generation;
    if (!keepUsbEntry)
        m_sysfs.Remove(mic.position);
    if (m_observer)
        m_observer->OnUnplugged(mic.id, mic.devicePath);
    m_changed.notify_all();
}

// Runs action under the mutex. The result only says whether the serial exists, so unplugging a
// microphone that is already unplugged still counts as success.
template <class Action> bool CMicSimBridge::WithMic(std::string_view serial, Action action) {
    std::lock_guard lock(m_mutex);
    Mic* mic = Find(serial);
    if (mic)
        action(*mic);
    return mic != nullptr;
}

bool CMicSimBridge::Plug(std::string_view serial) {
    return WithMic(serial, [&](Mic& mic) { PlugLocked(mic); });
}

bool CMicSimBridge::Unplug(std::string_view serial) {
    return WithMic(serial, [&](Mic& mic) { UnplugLocked(mic); });
}

bool CMicSimBridge::UnplugSoundFirst(std::string_view serial, std::chrono::milliseconds usbAfter) {
    return WithMic(serial, [&](Mic& mic) {
        if (!mic.plugged)
            return;
        // Done first, so that the removal below records the generation after the unplug.
        UnplugLocked(mic, true);
        // In order of time: a shorter wait may follow a longer one.
        const LaterRemoval later{std::chrono::steady_clock::now() + usbAfter, &mic, mic.generation};
        // Searches from the back for the place: a removal due in 100 ms goes before one due in 500
        // ms, and one due at the same time goes after it.
        auto at = m_laterRemovals.end();
        while (at != m_laterRemovals.begin() && std::prev(at)->due > later.due)
            --at;
        m_laterRemovals.insert(at, later);
        m_changed.notify_all();
    });
}

// Sleeps until the earliest removal is due. A change to the list notifies m_changed, and the loop
// then looks at the front again, which may be a new, earlier entry.
void CMicSimBridge::UsbEntryLoop() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_laterRemovals.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const LaterRemoval next = m_laterRemovals.front();
        if (std::chrono::steady_clock::now() < next.due) {
            m_changed.wait_until(lock, next.due);
            continue;
        }
        m_laterRemovals.pop_front();
        // Skipped when the microphone was plugged in again meanwhile, since the entry is then in
        // use. If it was also unplugged again, the generation differs, and that later unplug deals
        // with the entry.
        if (!next.mic->plugged && next.mic->generation == next.generation)
            m_sysfs.Remove(next.mic->position);
    }
}

bool CMicSimBridge::FailNext(std::string_view serial, unsigned n) {
    return WithMic(serial, [&](Mic& mic) { mic.firmware.FailNext(n); });
}

bool CMicSimBridge::ShortNext(std::string_view serial, unsigned n) {
    return WithMic(serial, [&](Mic& mic) { mic.firmware.ShortNext(n); });
}

bool CMicSimBridge::SilentNext(std::string_view serial, unsigned n) {
    return WithMic(serial, [&](Mic& mic) { mic.firmware.SilentNext(n); });
}

// Sets the number of replies to delay rather than adding to it, so 0 cancels what is left. Replies
// already queued keep their due time.
bool CMicSimBridge::LateNext(std::string_view serial, unsigned n) {
    return WithMic(serial, [n](Mic& mic) { mic.lateNext = n; });
}

// Returns a copy, so the caller can format it after the mutex is released.
std::optional<CMicFirmware::Settings> CMicSimBridge::Dsp(std::string_view serial) const {
    std::lock_guard lock(m_mutex);
    const Mic* mic = Find(serial);
    if (mic == nullptr)
        return std::nullopt;
    return mic->firmware.Dsp();
}

// One line per microphone, unplugged ones included, with tabs between the columns because product
// and manufacturer may hold blanks.
std::string CMicSimBridge::List() const {
    std::lock_guard lock(m_mutex);
    std::string text;
    for (const auto& mic : m_mics) {
        text += mic->id.serial + '\t' + (mic->plugged ? "plugged" : "unplugged") + '\t' + mic->devicePath +
                '\t' + std::to_string(mic->id.api) + '\t' + std::to_string(mic->id.fw) + '\t' +
                mic->id.manufacturer + '\t' + mic->id.product + '\n';
    }
    return text;
}

// One "name=value" line per field, in the order of the field numbers that also index the settings.
std::string CMicSimBridge::FormatState(const CMicFirmware::Settings& dsp) {
    std::string text;
    for (int f = 0; f < kmMic::FieldCount; ++f)
        text += std::string(kmMic::kFieldNames[size_t(f)]) + '=' + std::to_string(dsp[size_t(f)]) + '\n';
    return text;
}

// The simulated HID-to-UART bridges and their microphones, without a socket: the
// meaning of the frames of kmSupport/kmMicSimProtocol.h (docs/sim-protocol.md).
// A request of the HID-to-UART backend (count, strings, open, close, write, read)
// or a control request (plug, unplug, faults, state) goes in, its reply comes out;
// CFrameSocketServer carries them over the socket, tests call OnFrame directly.
// Besides the frames it keeps the fake sysfs tree, the wire log and the observer
// in step with the microphones.
//
// Threads: OnFrame runs on any number of threads at once (one per client); a read
// waits on a condition variable of the one mutex that guards the microphones and
// the open connections, so an unplug or Interrupt() ends it at once. Start()
// starts one thread that removes the USB entries of UnplugSoundFirst later; Stop()
// (also run by the destructor) joins it. Ownership: the bridge owns the
// microphones, the connections, the sysfs tree and the wire log; the observer is
// lent and must outlive the bridge.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kmMicSimCore/CFrameSocketServer.h"
#include "kmMicSimCore/CMicFirmware.h"
#include "kmMicSimCore/CMicSimWireLog.h"
#include "kmMicSimCore/CSimSysfsTree.h"
#include "kmMicSimCore/kmSimMicIdentity.h"

struct kmMicSimSettings {
    // How long a microphone stays silent while it restarts after a factory reset.
    std::chrono::milliseconds restartTime = CMicFirmware::kDefaultRestartTime;
    std::string wireLogPath; // empty: no wire log
    // A client may wait as long as it likes between requests, but once a frame has
    // begun the rest of it must arrive within this time, or the client is dropped.
    std::chrono::milliseconds frameTimeout{5000};
    // Connections served at once; a further one is closed at once.
    size_t maxClients = 64;
    // How late a reply made late by LateNext reaches the host: past the device link's
    // 150 ms read window, as a busy microphone may answer.
    std::chrono::milliseconds lateReply{300};
};

// Told about the microphones' life, for a feed beside the HID side (audio).
// Called on the threads that call the bridge, while its state is locked: return
// quickly and never call back into the bridge or its server.
class IMicSimObserver {
public:
    virtual ~IMicSimObserver() = default;
    virtual void OnPlugged(const kmSimMicIdentity& mic, const std::string& devicePath,
                           const CMicFirmware::Settings& dsp) = 0;
    virtual void OnUnplugged(const kmSimMicIdentity& mic, const std::string& devicePath) = 0;
    virtual void OnDspChanged(const kmSimMicIdentity& mic, const CMicFirmware::Settings& dsp) = 0;
};

class CMicSimBridge final : public IFrameHandler {
public:
    // The microphones start unplugged until Start(). The observer, when given, must outlive the bridge.
    CMicSimBridge(std::string sysfsRoot, std::vector<kmSimMicIdentity> mics, kmMicSimSettings settings = {},
                  IMicSimObserver* observer = nullptr);
    ~CMicSimBridge() override;
    CMicSimBridge(const CMicSimBridge&) = delete;
    CMicSimBridge& operator=(const CMicSimBridge&) = delete;

    // Opens the wire log of the settings (nothing without one); false with a message.
    bool OpenWireLog(std::string& error);
    // Makes the sysfs tree and plugs every microphone in; false with a message.
    bool Start(std::string& error);
    // Ends every wait, unplugs every microphone, forgets the connections and removes the sysfs tree.
    void Stop();
    bool Running() const { return m_running; }

    // ---- IFrameHandler: the requests of the HID-to-UART backend and the controls
    bool OnFrame(uint64_t client, uint8_t code, std::span<const uint8_t> payload, uint8_t& status,
                 std::vector<uint8_t>& reply) override;
    void OnClientGone(uint64_t client) override;
    void Interrupt() override;

    // The controls of the control requests; false for an unknown serial.
    bool Plug(std::string_view serial);
    bool Unplug(std::string_view serial);
    // An unplug as the kernel makes it: the connections, the enumeration and the
    // sound source go at once, the USB entry of the sysfs tree `usbAfter` later
    // (unless the microphone is plugged in again before).
    bool UnplugSoundFirst(std::string_view serial, std::chrono::milliseconds usbAfter);
    bool FailNext(std::string_view serial, unsigned n);
    bool ShortNext(std::string_view serial, unsigned n);
    bool SilentNext(std::string_view serial, unsigned n);
    // The next n replies reach the host lateReply after they were made (and what the
    // microphone answers after them comes behind them, in order).
    bool LateNext(std::string_view serial, unsigned n);
    std::optional<CMicFirmware::Settings> Dsp(std::string_view serial) const;
    // One line per microphone in --mic order:
    // SERIAL TAB plugged|unplugged TAB DEVICE-PATH TAB API TAB FW TAB MANUFACTURER TAB PRODUCT
    std::string List() const;
    // NAME=VALUE lines of the 25 settings in record order, VALUE decimal.
    static std::string FormatState(const CMicFirmware::Settings& dsp);

private:
    struct Mic;
    struct Connection {
        Mic* mic;
        uint64_t generation;     // the mic's plug generation at open
        uint64_t owner;          // the client that opened it
        std::vector<uint8_t> rx; // replies not read yet
        // Replies on their way: each reaches rx at its time, in order.
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::vector<uint8_t>>> late;
    };

    bool HandleControl(uint8_t code, std::span<const uint8_t> payload, uint8_t& status,
                       std::vector<uint8_t>& reply);
    void HandleRead(uint64_t client, uint32_t id, uint32_t count, uint32_t timeoutMs, uint8_t& status,
                    std::vector<uint8_t>& reply);
    Mic* Enumerated(uint32_t index, uint16_t vid, uint16_t pid); // locked
    Mic* Find(std::string_view serial) const;                    // locked
    // Runs action on the microphone with that serial under the lock; false when there is none.
    template <class Action> bool WithMic(std::string_view serial, Action action);
    bool Broken(const Connection& c) const; // locked
    // The connection `id` of `client` when it can carry bytes (locked); else null, with
    // the status that says why (not this client's: invalid handle; its microphone
    // unplugged since the open: I/O failed).
    Connection* Usable(uint64_t client, uint32_t id, uint8_t& status);
    void PlugLocked(Mic& mic);
    // keepUsbEntry: the sysfs entry stays; the caller removes it later.
    void UnplugLocked(Mic& mic, bool keepUsbEntry = false);
    // The USB entries that go later: removes each at its time unless its
    // microphone was plugged in again meanwhile.
    void UsbEntryLoop();

    const kmMicSimSettings m_settings;
    IMicSimObserver* const m_observer;

    mutable std::mutex m_mutex; // the microphones and the connections
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Mic>> m_mics;
    std::map<uint32_t, Connection> m_connections;
    uint32_t m_nextConnection = 1;
    CSimSysfsTree m_sysfs;
    CMicSimWireLog m_wireLog;

    std::atomic<bool> m_stopping{false};
    bool m_running = false;
    struct LaterRemoval {
        std::chrono::steady_clock::time_point due;
        Mic* mic;
        uint64_t generation; // the unplug's
    };
    std::deque<LaterRemoval> m_laterRemovals; // locked, in order of `due`
    std::thread m_usbEntryThread;
};

// The simulated microphones behind a Unix socket: the server side of the
// protocol in kmSupport/kmMicSimProtocol.h (docs/sim-protocol.md).
//
// Threads: Start() starts one accept thread; every client gets its own thread.
// Stop() (also run by the destructor) wakes and joins all of them, then removes
// the socket and the fake sysfs tree. One mutex guards the microphones and the
// open connections; a read waits on a condition variable of that mutex, so an
// unplug or Stop() ends it at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
// Called on server threads while the server's state is locked: return quickly
// and never call back into the server.
class IMicSimObserver {
public:
    virtual ~IMicSimObserver() = default;
    virtual void OnPlugged(const kmSimMicIdentity& mic, const std::string& devicePath,
                           const CMicFirmware::Settings& dsp) = 0;
    virtual void OnUnplugged(const kmSimMicIdentity& mic, const std::string& devicePath) = 0;
    virtual void OnDspChanged(const kmSimMicIdentity& mic, const CMicFirmware::Settings& dsp) = 0;
};

class CMicSimServer {
public:
    // Every microphone starts plugged. The observer, when given, must outlive the server.
    CMicSimServer(std::string socketPath, std::vector<kmSimMicIdentity> mics, kmMicSimSettings settings = {},
                  IMicSimObserver* observer = nullptr);
    ~CMicSimServer();
    CMicSimServer(const CMicSimServer&) = delete;
    CMicSimServer& operator=(const CMicSimServer&) = delete;

    // Opens the wire log, makes the sysfs tree and the socket (mode 0600) and
    // starts serving. False with a message when any of it fails.
    bool Start(std::string& error);
    void Stop();

    const std::string& SocketPath() const { return m_socketPath; }
    // "<socket path>.sysfs"
    std::string SysfsRoot() const { return m_socketPath + ".sysfs"; }

    // The controls of the socket's control requests; false for an unknown serial.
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
    struct Client;
    struct Connection {
        Mic* mic;
        uint64_t generation; // the mic's plug generation at open
        const Client* owner;
        std::vector<uint8_t> rx; // replies not read yet
        // Replies on their way: each reaches rx at its time, in order.
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::vector<uint8_t>>> late;
    };

    bool ClaimPath(std::string& error);
    bool Bind(std::string& error);
    void AcceptLoop();
    void ClientLoop(Client& client);
    void ReapClients(bool all);
    void Wake();
    // Builds the reply of one request; false for a malformed request (the client is dropped).
    bool Handle(Client& client, uint8_t code, std::span<const uint8_t> payload, uint8_t& status,
                std::vector<uint8_t>& reply);
    bool HandleControl(uint8_t code, std::span<const uint8_t> payload, uint8_t& status,
                       std::vector<uint8_t>& reply);
    void HandleRead(const Client& client, uint32_t id, uint32_t count, uint32_t timeoutMs, uint8_t& status,
                    std::vector<uint8_t>& reply);
    Mic* Enumerated(uint32_t index, uint16_t vid, uint16_t pid); // locked
    Mic* Find(std::string_view serial) const;                    // locked
    // Runs action on the microphone with that serial under the lock; false when there is none.
    template <class Action> bool WithMic(std::string_view serial, Action action);
    bool Broken(const Connection& c) const; // locked
    void PlugLocked(Mic& mic);
    // keepUsbEntry: the sysfs entry stays; the caller removes it later.
    void UnplugLocked(Mic& mic, bool keepUsbEntry = false);
    // The USB entries that go later: removes each at its time unless its
    // microphone was plugged in again meanwhile.
    void UsbEntryLoop();

    const std::string m_socketPath;
    const kmMicSimSettings m_settings;
    IMicSimObserver* const m_observer;

    mutable std::mutex m_mutex; // the microphones and the connections
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Mic>> m_mics;
    std::map<uint32_t, Connection> m_connections;
    uint32_t m_nextConnection = 1;
    CSimSysfsTree m_sysfs;
    CMicSimWireLog m_wireLog;

    std::mutex m_clientsMutex;
    std::list<std::unique_ptr<Client>> m_clients;

    int m_listenFd = -1;
    int m_wakeFd = -1;
    dev_t m_socketDev = 0;
    ino_t m_socketIno = 0;
    std::atomic<bool> m_stopping{false};
    bool m_running = false;
    std::thread m_acceptThread;
    struct LaterRemoval {
        std::chrono::steady_clock::time_point due;
        Mic* mic;
        uint64_t generation; // the unplug's
    };
    std::deque<LaterRemoval> m_laterRemovals; // locked, in order of `due`
    std::thread m_usbEntryThread;
};

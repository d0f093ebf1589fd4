// The simulated microphones behind a Unix socket: the simulated bridge
// (CMicSimBridge, what the frames mean) served by a socket server
// (CFrameSocketServer, how frames come and go), as kmMicSim runs them. The
// protocol is kmSupport/kmMicSimProtocol.h (docs/sim-protocol.md).
//
// Threads: those of its two parts (an accept thread and one thread per client of
// the socket server; the bridge's thread for later USB removals). Stop() (also run
// by the destructor) stops the socket server first, so no client is left waiting,
// then the bridge. Ownership: it owns both parts; the observer is lent.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kmMicSimCore/CFrameSocketServer.h"
#include "kmMicSimCore/CMicSimBridge.h"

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

    const std::string& SocketPath() const { return m_socket.SocketPath(); }
    // "<socket path>.sysfs"
    std::string SysfsRoot() const { return SocketPath() + ".sysfs"; }

    // The controls of the socket's control requests (CMicSimBridge's); false for an unknown serial.
    bool Plug(std::string_view serial) { return m_bridge.Plug(serial); }
    bool Unplug(std::string_view serial) { return m_bridge.Unplug(serial); }
    bool UnplugSoundFirst(std::string_view serial, std::chrono::milliseconds usbAfter) {
        return m_bridge.UnplugSoundFirst(serial, usbAfter);
    }
    bool FailNext(std::string_view serial, unsigned n) { return m_bridge.FailNext(serial, n); }
    bool ShortNext(std::string_view serial, unsigned n) { return m_bridge.ShortNext(serial, n); }
    bool SilentNext(std::string_view serial, unsigned n) { return m_bridge.SilentNext(serial, n); }
    bool LateNext(std::string_view serial, unsigned n) { return m_bridge.LateNext(serial, n); }
    std::optional<CMicFirmware::Settings> Dsp(std::string_view serial) const { return m_bridge.Dsp(serial); }
    std::string List() const { return m_bridge.List(); }
    static std::string FormatState(const CMicFirmware::Settings& dsp) {
        return CMicSimBridge::FormatState(dsp);
    }

private:
    CMicSimBridge m_bridge; // declared first: the socket server, which calls it, stops first
    CFrameSocketServer m_socket;
};

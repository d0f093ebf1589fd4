#include "kmMicSimCore/CMicSimServer.h"

CMicSimServer::CMicSimServer(std::string socketPath, std::vector<kmSimMicIdentity> mics,
                             kmMicSimSettings settings, IMicSimObserver* observer)
    : m_bridge(socketPath + ".sysfs", std::move(mics), settings, observer),
      m_socket(std::move(socketPath), m_bridge, settings.frameTimeout, settings.maxClients) {}

CMicSimServer::~CMicSimServer() {
    Stop();
}

bool CMicSimServer::Start(std::string& error) {
    if (m_bridge.Running()) {
        error = "the simulator already runs";
        return false;
    }
    // The socket appears last: whoever can connect finds the sysfs tree complete.
    // The path is claimed before the tree is made, so a second simulator on the same
    // path leaves the first one's tree alone.
    if (!m_bridge.OpenWireLog(error) || !m_socket.ClaimPath(error) || !m_bridge.Start(error))
        return false;
    if (!m_socket.Start(error)) {
        m_bridge.Stop();
        return false;
    }
    return true;
}

void CMicSimServer::Stop() {
    // Each part stops once; the socket server first, so that no client waits on the bridge.
    m_socket.Stop();
    m_bridge.Stop();
}

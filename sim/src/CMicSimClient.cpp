/*
 * Talks to the simulator over a Unix stream socket, one request and one reply at a time. Connect
 * stores the descriptor in m_fd, Request sends a code with its payload and waits for the answering
 * frame, and Control wraps Request for replies that are text. Connect has to succeed first; until
 * then the other two report "not connected".
 */
#include "kmMicSimCore/CMicSimClient.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kmSupport/kmMicSimProtocol.h"

CMicSimClient::~CMicSimClient() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CMicSimClient::Connect(const std::string& socketPath, std::string& error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) {
        error = "socket path \"" + socketPath + "\" is empty or too long";
        return false;
    }
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // The message is built before close, which may overwrite errno.
        error = "cannot connect to \"" + socketPath + "\": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // An earlier connection is given up only now, so a failed Connect leaves it in place.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    return true;
}

bool CMicSimClient::Request(uint8_t code, std::span<const uint8_t> payload, uint8_t& status,
                            std::vector<uint8_t>& reply, std::string& error,
                            std::chrono::milliseconds timeout) {
    if (m_fd < 0) {
        error = "not connected";
        return false;
    }
    if (!kmMicSim::SendFrame(m_fd, code, payload)) {
        error = "the simulator closed the connection";
        return false;
    }
    switch (kmMicSim::RecvFrame(m_fd, status, reply, timeout)) {
    case kmMicSim::FrameResult::Ok:
        return true;
    case kmMicSim::FrameResult::TimedOut:
        error = "no reply from the simulator";
        return false;
    default:
        error = "the simulator closed the connection";
        return false;
    }
}

// False has two meanings: either the exchange failed and text holds the error, or the simulator
// answered with a status other than CTL_OK and text holds its reply.
bool CMicSimClient::Control(uint8_t code, std::span<const uint8_t> payload, std::string& text) {
    uint8_t status = 0;
    std::vector<uint8_t> reply;
    if (!Request(code, payload, status, reply, text))
        return false;
    text.assign(reply.begin(), reply.end());
    return status == kmMicSim::CTL_OK;
}

// A client of the simulator's socket, as `kmMicSim ctl` and the tests use it:
// one connection, one request at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CMicSimClient {
public:
    static constexpr std::chrono::milliseconds kReplyTimeout{5000};

    CMicSimClient() = default;
    ~CMicSimClient();
    CMicSimClient(const CMicSimClient&) = delete;
    CMicSimClient& operator=(const CMicSimClient&) = delete;

    bool Connect(const std::string& socketPath, std::string& error);
    // Sends one request and waits for its reply; false with a message when the
    // connection fails or no reply comes within the timeout.
    bool Request(uint8_t code, std::span<const uint8_t> payload, uint8_t& status, std::vector<uint8_t>& reply,
                 std::string& error, std::chrono::milliseconds timeout = kReplyTimeout);
    // A control request: true with the reply text for CTL_OK; false with the
    // server's message (or the connection's failure) otherwise.
    bool Control(uint8_t code, std::span<const uint8_t> payload, std::string& text);
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// The simulated-device backend: the HidUart_* calls as requests to a kmMicSim
// server over its Unix socket (protocol in kmSupport/kmMicSimProtocol.h).
//
// Enumeration calls use a connection of their own each; every open bridge
// holds one connection for its life, so handles used from different threads
// never share a socket. A server that is not running makes the calls fail with
// HID_UART_DEVICE_ACCESS_ERROR; a connection that breaks (the server ended or
// stopped answering) makes every later call on that handle fail with
// HID_UART_DEVICE_IO_FAILED.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "HidUartBackend.h"
#include "kmSupport/kmMicSimProtocol.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kDefaultReadTimeoutMs = 1000;
constexpr uint32_t kDefaultWriteTimeoutMs = 1000;
// How long the server may take beyond the time a request itself allows.
constexpr std::chrono::milliseconds kServerSlack = 2000ms;

// One connection to the server.
class CSimConnection {
public:
    CSimConnection() = default;
    ~CSimConnection() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CSimConnection(const CSimConnection&) = delete;
    CSimConnection& operator=(const CSimConnection&) = delete;

    bool Connect(const std::string& path) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path)
            return false;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }

    // Sends a request and takes its reply. False when the connection failed or
    // the reply did not come in time; the connection is then unusable.
    bool Request(uint8_t code, const kmMicSim::CPayloadWriter& payload, uint8_t& status,
                 std::vector<uint8_t>& reply, std::chrono::milliseconds timeout) {
        if (m_broken || m_fd < 0)
            return false;
        if (kmMicSim::SendFrame(m_fd, code, payload.Bytes()) &&
            kmMicSim::RecvFrame(m_fd, status, reply, timeout) == kmMicSim::FrameResult::Ok)
            return true;
        m_broken = true;
        return false;
    }

private:
    int m_fd = -1;
    bool m_broken = false;
};

std::string HexId(uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", id);
    return text;
}

class CHidUartSimDevice final : public kmHidUartDevice {
public:
    CHidUartSimDevice(std::unique_ptr<CSimConnection> connection, uint32_t id, uint16_t vid, uint16_t pid,
                      std::string serial, std::string manufacturer, std::string product)
        : m_link(std::move(connection)), m_id(id), m_vid(vid), m_pid(pid), m_serial(std::move(serial)),
          m_manufacturer(std::move(manufacturer)), m_product(std::move(product)) {}

    HID_UART_STATUS IsOpened(int* opened) override {
        *opened = 1; // open until HidUart_Close, also when the microphone has gone
        return HID_UART_SUCCESS;
    }

    HID_UART_STATUS SetUartConfig(uint32_t baudRate, uint8_t dataBits, uint8_t parity, uint8_t stopBits,
                                  uint8_t flowControl) override {
        if (baudRate == 0 || dataBits > HID_UART_EIGHT_DATA_BITS || parity > kLastParity ||
            stopBits > HID_UART_LONG_STOP_BIT || flowControl > kLastFlowControl)
            return HID_UART_INVALID_PARAMETER;
        m_baud = baudRate;
        m_dataBits = dataBits;
        m_parity = parity;
        m_stopBits = stopBits;
        m_flowControl = flowControl;
        return HID_UART_SUCCESS;
    }

    HID_UART_STATUS GetUartConfig(uint32_t* baudRate, uint8_t* dataBits, uint8_t* parity, uint8_t* stopBits,
                                  uint8_t* flowControl) override {
        *baudRate = m_baud;
        *dataBits = m_dataBits;
        *parity = m_parity;
        *stopBits = m_stopBits;
        *flowControl = m_flowControl;
        return HID_UART_SUCCESS;
    }

    HID_UART_STATUS GetOpenedString(std::string& text, uint32_t options) override {
        switch (options) {
        case HID_UART_GET_VID_STR:
            text = HexId(m_vid);
            return HID_UART_SUCCESS;
        case HID_UART_GET_PID_STR:
            text = HexId(m_pid);
            return HID_UART_SUCCESS;
        case HID_UART_GET_SERIAL_STR:
            text = m_serial;
            return HID_UART_SUCCESS;
        case HID_UART_GET_MANUFACTURER_STR:
            text = m_manufacturer;
            return HID_UART_SUCCESS;
        case HID_UART_GET_PRODUCT_STR:
            text = m_product;
            return HID_UART_SUCCESS;
        default:
            return HID_UART_INVALID_PARAMETER;
        }
    }

    HID_UART_STATUS GetTimeouts(uint32_t* readTimeout, uint32_t* writeTimeout) override {
        *readTimeout = m_readTimeoutMs;
        *writeTimeout = m_writeTimeoutMs;
        return HID_UART_SUCCESS;
    }

    HID_UART_STATUS SetTimeouts(uint32_t readTimeout, uint32_t writeTimeout) override {
        m_readTimeoutMs = readTimeout;
        m_writeTimeoutMs = writeTimeout;
        return HID_UART_SUCCESS;
    }

    HID_UART_STATUS Write(const uint8_t* buffer, uint32_t count, uint32_t* written) override {
        *written = 0;
        while (*written < count) {
            const uint32_t chunk = std::min(count - *written, kmMicSim::kMaxData);
            kmMicSim::CPayloadWriter request;
            request.U32(m_id).Raw({buffer + *written, chunk});
            uint8_t status = 0;
            std::vector<uint8_t> reply;
            if (!m_link->Request(kmMicSim::REQ_WRITE, request, status, reply,
                                 std::chrono::milliseconds(m_writeTimeoutMs) + kServerSlack))
                return HID_UART_DEVICE_IO_FAILED;
            if (status != HID_UART_SUCCESS)
                return status;
            kmMicSim::CPayloadReader in(reply);
            const uint32_t n = in.U32();
            if (!in.Ok() || n != chunk)
                return HID_UART_WRITE_ERROR;
            *written += n;
        }
        return HID_UART_SUCCESS;
    }

    // Returns when count bytes came or the read timeout passed, for the whole call.
    HID_UART_STATUS Read(uint8_t* buffer, uint32_t count, uint32_t* read) override {
        *read = 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(m_readTimeoutMs);
        while (*read < count) {
            const auto left =
                std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                         std::chrono::milliseconds(0));
            const uint32_t chunk = std::min(count - *read, kmMicSim::kMaxData);
            kmMicSim::CPayloadWriter request;
            request.U32(m_id).U32(chunk).U32(uint32_t(left.count()));
            uint8_t status = 0;
            std::vector<uint8_t> reply;
            if (!m_link->Request(kmMicSim::REQ_READ, request, status, reply, left + kServerSlack))
                return HID_UART_DEVICE_IO_FAILED;
            if (status != HID_UART_SUCCESS && status != HID_UART_READ_TIMED_OUT)
                return status;
            if (reply.size() > chunk)
                return HID_UART_READ_ERROR;
            if (!reply.empty())
                std::memcpy(buffer + *read, reply.data(), reply.size());
            *read += uint32_t(reply.size());
            if (status == HID_UART_READ_TIMED_OUT)
                return HID_UART_READ_TIMED_OUT;
        }
        return HID_UART_SUCCESS;
    }

private:
    static constexpr uint8_t kLastParity = 4;      // none, odd, even, mark, space
    static constexpr uint8_t kLastFlowControl = 1; // none, hardware (RTS/CTS)

    std::unique_ptr<CSimConnection> m_link;
    uint32_t m_id;
    uint16_t m_vid, m_pid;
    std::string m_serial, m_manufacturer, m_product;
    uint32_t m_baud = 115200;
    uint8_t m_dataBits = HID_UART_EIGHT_DATA_BITS;
    uint8_t m_parity = HID_UART_NO_PARITY;
    uint8_t m_stopBits = HID_UART_SHORT_STOP_BIT;
    uint8_t m_flowControl = HID_UART_NO_FLOW_CONTROL;
    uint32_t m_readTimeoutMs = kDefaultReadTimeoutMs;
    uint32_t m_writeTimeoutMs = kDefaultWriteTimeoutMs;
};

class CHidUartSimBackend final : public kmHidUartBackend {
public:
    explicit CHidUartSimBackend(std::string socketPath) : m_socketPath(std::move(socketPath)) {}

    HID_UART_STATUS GetNumDevices(uint32_t* numDevices, uint16_t vid, uint16_t pid) override {
        *numDevices = 0;
        uint8_t status = 0;
        std::vector<uint8_t> reply;
        const HID_UART_STATUS s =
            Ask(kmMicSim::REQ_COUNT, kmMicSim::CPayloadWriter().U16(vid).U16(pid), status, reply);
        if (s != HID_UART_SUCCESS)
            return s;
        kmMicSim::CPayloadReader in(reply);
        const uint32_t n = in.U32();
        if (!in.Ok())
            return HID_UART_DEVICE_IO_FAILED;
        *numDevices = n;
        return HID_UART_SUCCESS;
    }

    HID_UART_STATUS GetString(uint32_t deviceNum, uint16_t vid, uint16_t pid, std::string& text,
                              uint32_t options) override {
        if (options > 0xFF)
            return HID_UART_INVALID_PARAMETER;
        uint8_t status = 0;
        std::vector<uint8_t> reply;
        const HID_UART_STATUS s = Ask(
            kmMicSim::REQ_STRING,
            kmMicSim::CPayloadWriter().U32(deviceNum).U16(vid).U16(pid).U8(uint8_t(options)), status, reply);
        if (s == HID_UART_SUCCESS)
            text.assign(reply.begin(), reply.end());
        return s;
    }

    HID_UART_STATUS Open(std::unique_ptr<kmHidUartDevice>& device, uint32_t deviceNum, uint16_t vid,
                         uint16_t pid) override {
        auto link = std::make_unique<CSimConnection>();
        if (!link->Connect(m_socketPath))
            return HID_UART_DEVICE_ACCESS_ERROR;
        uint8_t status = 0;
        std::vector<uint8_t> reply;
        if (!link->Request(kmMicSim::REQ_OPEN, kmMicSim::CPayloadWriter().U32(deviceNum).U16(vid).U16(pid),
                           status, reply, kServerSlack))
            return HID_UART_DEVICE_IO_FAILED;
        if (status != HID_UART_SUCCESS)
            return status;
        kmMicSim::CPayloadReader in(reply);
        const uint32_t id = in.U32();
        const uint16_t openedVid = in.U16(), openedPid = in.U16();
        std::string serial = in.Str16(), manufacturer = in.Str16(), product = in.Str16();
        if (!in.Ok())
            return HID_UART_DEVICE_IO_FAILED;
        device =
            std::make_unique<CHidUartSimDevice>(std::move(link), id, openedVid, openedPid, std::move(serial),
                                                std::move(manufacturer), std::move(product));
        return HID_UART_SUCCESS;
    }

private:
    // One request on a connection of its own; the reply's status, or a failure of the link.
    HID_UART_STATUS Ask(uint8_t code, const kmMicSim::CPayloadWriter& payload, uint8_t& status,
                        std::vector<uint8_t>& reply) {
        CSimConnection link;
        if (!link.Connect(m_socketPath))
            return HID_UART_DEVICE_ACCESS_ERROR;
        if (!link.Request(code, payload, status, reply, kServerSlack))
            return HID_UART_DEVICE_IO_FAILED;
        return status;
    }

    const std::string m_socketPath;
};

} // namespace

std::unique_ptr<kmHidUartBackend> kmMakeHidUartSimBackend(const std::string& socketPath) {
    return std::make_unique<CHidUartSimBackend>(socketPath);
}

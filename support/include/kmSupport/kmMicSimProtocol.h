// The socket protocol between the simulated microphones (kmMicSim) and their
// clients: the simulator backend of the HID-to-UART library and `kmMicSim ctl`.
// Described in docs/sim-protocol.md.
//
// Every message, in both directions, is one frame:
//   u32 length (little-endian) of what follows, 1 .. kMaxFrame
//   u8  code   request code, or the status of a reply
//   ... payload
// Numbers inside payloads are little-endian. A text is a u16 byte count and
// that many bytes of UTF-8 (str16 below); a trailing text may also simply fill
// the rest of the frame (rest). The client sends one request and waits for its
// one reply before the next.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kmMicSim {

inline constexpr uint32_t kMaxData = 65536;           // bytes of one WRITE or READ
inline constexpr uint32_t kMaxFrame = kMaxData + 256; // code and payload of one frame
inline constexpr uint32_t kMaxText = 4096;            // serial, product, manufacturer

// ---- requests of the HID-to-UART backend; the reply code is a HID_UART_* status
inline constexpr uint8_t REQ_COUNT = 0x01;  // u16 vid, u16 pid -> u32 count
inline constexpr uint8_t REQ_STRING = 0x02; // u32 index, u16 vid, u16 pid, u8 option -> rest text
inline constexpr uint8_t REQ_OPEN = 0x03;   // u32 index, u16 vid, u16 pid -> u32 connection, u16 vid,
                                            //   u16 pid, str16 serial, str16 manufacturer, str16 product
inline constexpr uint8_t REQ_CLOSE = 0x04;  // u32 connection -> nothing
inline constexpr uint8_t REQ_WRITE = 0x05;  // u32 connection, bytes (0 .. kMaxData) -> u32 written
inline constexpr uint8_t REQ_READ = 0x06;   // u32 connection, u32 count (<= kMaxData), u32 timeout ms
                                            //   -> bytes (status 0x12 when fewer than count came)

// ---- control requests; reply code CTL_OK with rest text, or an error code with a message
inline constexpr uint8_t CTL_LIST = 0x20;   // -> one line per microphone
inline constexpr uint8_t CTL_PLUG = 0x21;   // rest serial
inline constexpr uint8_t CTL_UNPLUG = 0x22; // rest serial
inline constexpr uint8_t CTL_FAIL = 0x23;   // u32 n, rest serial
inline constexpr uint8_t CTL_SHORT = 0x24;  // u32 n, rest serial
inline constexpr uint8_t CTL_SILENT = 0x25; // u32 n, rest serial
inline constexpr uint8_t CTL_STATE = 0x26;  // rest serial -> NAME=VALUE lines
inline constexpr uint8_t CTL_LATE = 0x27;   // u32 n, rest serial
// An unplug in the kernel's order: the sound card and the connections go at once,
// the USB entry (sysfs) u32 ms later.
inline constexpr uint8_t CTL_UNPLUG_SOUND_FIRST = 0x28; // u32 ms, rest serial

inline constexpr uint8_t CTL_OK = 0x00;
inline constexpr uint8_t CTL_UNKNOWN_SERIAL = 0x01;

// ---- payload building and parsing -------------------------------------------

class CPayloadWriter {
public:
    CPayloadWriter& U8(uint8_t v) {
        m_bytes.push_back(v);
        return *this;
    }
    CPayloadWriter& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    CPayloadWriter& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    CPayloadWriter& Raw(std::span<const uint8_t> b) {
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
        return *this;
    }
    CPayloadWriter& Rest(std::string_view s) {
        return Raw({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
    }
    // Texts longer than kMaxText are cut.
    CPayloadWriter& Str16(std::string_view s) {
        s = s.substr(0, kMaxText);
        U16(uint16_t(s.size()));
        return Rest(s);
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Reads a payload front to back. Reading past the end sets the failed flag and
// gives zeros; check Ok() (and AtEnd() when nothing may follow) afterwards.
class CPayloadReader {
public:
    explicit CPayloadReader(std::span<const uint8_t> b) : m_bytes(b) {}
    uint8_t U8() { return Need(1) ? m_bytes[m_pos++] : 0; }
    uint16_t U16() {
        const uint16_t lo = U8();
        return uint16_t(lo | (U8() << 8));
    }
    uint32_t U32() {
        const uint32_t lo = U16();
        return lo | (uint32_t(U16()) << 16);
    }
    std::string Str16() {
        const uint16_t n = U16();
        if (n > kMaxText || !Need(n))
            return Fail();
        std::string s(reinterpret_cast<const char*>(m_bytes.data() + m_pos), n);
        m_pos += n;
        return s;
    }
    std::span<const uint8_t> RestBytes() {
        const auto r = m_bytes.subspan(m_pos);
        m_pos = m_bytes.size();
        return r;
    }
    std::string Rest() {
        const auto r = RestBytes();
        return std::string(reinterpret_cast<const char*>(r.data()), r.size());
    }
    bool Ok() const { return m_ok; }
    bool AtEnd() const { return m_pos == m_bytes.size(); }

private:
    bool Need(size_t n) {
        if (m_ok && m_bytes.size() - m_pos >= n)
            return true;
        m_ok = false;
        return false;
    }
    std::string Fail() {
        m_ok = false;
        return {};
    }
    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
    bool m_ok = true;
};

// ---- frames on a stream socket ---------------------------------------------

enum class FrameResult { Ok, Closed, TimedOut, Malformed, Failed };

// Sends a whole frame; false when the peer is gone. Never raises SIGPIPE.
inline bool SendFrame(int fd, uint8_t code, std::span<const uint8_t> payload) {
    if (payload.size() + 1 > kMaxFrame)
        return false;
    CPayloadWriter head;
    head.U32(uint32_t(payload.size() + 1)).U8(code);
    std::vector<uint8_t> frame = head.Bytes();
    frame.insert(frame.end(), payload.begin(), payload.end());
    size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

// Receives one frame. A negative timeout waits without limit; otherwise the
// whole frame must arrive within timeout. A length outside 1 .. kMaxFrame is
// Malformed (nothing more is read from such a peer).
inline FrameResult RecvFrame(int fd, uint8_t& code, std::vector<uint8_t>& payload,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) {
    using Clock = std::chrono::steady_clock;
    const bool limited = timeout.count() >= 0;
    const auto deadline = Clock::now() + (limited ? timeout : std::chrono::milliseconds(0));
    auto readExact = [&](uint8_t* out, size_t count, bool first) -> FrameResult {
        size_t got = 0;
        while (got < count) {
            if (limited) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                pollfd p{fd, POLLIN, 0};
                const int r = ::poll(&p, 1, int(std::max<long long>(0, std::min<long long>(left, 1 << 30))));
                if (r < 0 && errno == EINTR)
                    continue;
                if (r < 0)
                    return FrameResult::Failed;
                if (r == 0)
                    return FrameResult::TimedOut;
            }
            const ssize_t n = ::recv(fd, out + got, count - got, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                return got == 0 && first ? FrameResult::Closed : FrameResult::Malformed;
            if (n < 0)
                return FrameResult::Failed;
            got += size_t(n);
            first = false;
        }
        return FrameResult::Ok;
    };
    uint8_t head[4];
    FrameResult r = readExact(head, sizeof head, true);
    if (r != FrameResult::Ok)
        return r;
    const uint32_t length =
        uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
    if (length < 1 || length > kMaxFrame)
        return FrameResult::Malformed;
    std::vector<uint8_t> body(length);
    r = readExact(body.data(), length, false);
    if (r != FrameResult::Ok)
        return r;
    code = body[0];
    payload.assign(body.begin() + 1, body.end());
    return FrameResult::Ok;
}

} // namespace kmMicSim

// Fuzz target: the simulator's socket protocol as a server reads it. The input
// is what a client sends: it goes through a socket pair, is cut into frames by
// RecvFrame, and each frame's payload is read field by field as the server
// reads that request. What the reader takes must be what a writer of the same
// fields would have sent.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "kmSupport/kmMicSimProtocol.h"

using namespace kmMicSim;

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// Fixed-size fields of each request: 1, 2 or 4 bytes each; then the rest.
std::vector<int> FieldsOf(uint8_t code) {
    switch (code) {
    case REQ_COUNT:
        return {2, 2};
    case REQ_STRING:
        return {4, 2, 2, 1};
    case REQ_OPEN:
        return {4, 2, 2};
    case REQ_CLOSE:
        return {4};
    case REQ_WRITE:
        return {4};
    case REQ_READ:
        return {4, 4, 4};
    case CTL_FAIL:
    case CTL_SHORT:
    case CTL_SILENT:
    case CTL_LATE:
        return {4};
    default:
        return {};
    }
}

void ReadPayload(uint8_t code, std::span<const uint8_t> payload) {
    CPayloadReader in(payload);
    CPayloadWriter out;
    for (int width : FieldsOf(code)) {
        if (width == 1)
            out.U8(in.U8());
        else if (width == 2)
            out.U16(in.U16());
        else
            out.U32(in.U32());
    }
    if (!in.Ok()) {
        Check(payload.size() < out.Bytes().size()); // only a short payload fails
        return;
    }
    out.Raw(in.RestBytes());
    Check(in.AtEnd() && out.Bytes().size() == payload.size() &&
          std::equal(payload.begin(), payload.end(), out.Bytes().begin()));

    // The same payload read as a text with a 16-bit length, as replies carry them.
    CPayloadReader text(payload);
    const std::string s = text.Str16();
    if (text.Ok()) {
        CPayloadWriter again;
        again.Str16(s);
        Check(std::equal(again.Bytes().begin(), again.Bytes().end(), payload.begin()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) // fits the socket buffer: written at once, read afterwards
        return 0;
    int fds[2];
    Check(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
    int buffer = 1 << 18;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    Check(size == 0 || ::send(fds[1], data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size));
    ::shutdown(fds[1], SHUT_WR);

    size_t consumed = 0;
    for (;;) {
        uint8_t code = 0;
        std::vector<uint8_t> payload;
        if (RecvFrame(fds[0], code, payload, std::chrono::milliseconds(1000)) != FrameResult::Ok)
            break;
        consumed += 5 + payload.size();
        Check(consumed <= size && payload.size() + 1 <= kMaxFrame);
        ReadPayload(code, payload);
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}

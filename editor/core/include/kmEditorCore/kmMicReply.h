// What a reply from the microphone must look like before anything is decoded
// from it. Every read asks for 1000 bytes and keeps only the bytes that came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kmPlatform/HidUart.h"

struct kmMicReply {
    HID_UART_STATUS status = HID_UART_READ_ERROR;
    std::vector<uint8_t> bytes; // only the bytes received
};

inline constexpr int KM_ECHO_NOT_CHECKED = -1;

// A read status that counts: success, or the timeout with fewer bytes than asked.
inline bool kmMicReadStatusUsable(HID_UART_STATUS status) {
    return status == HID_UART_SUCCESS || status == HID_UART_READ_TIMED_OUT;
}

// A get reply that can be decoded: the echo byte and `fields` data bytes came
// (a short reply is a failed reply); unless the echo is KM_ECHO_NOT_CHECKED, the
// read status is usable and the first byte equals the echo.
inline bool kmMicReplyUsable(const kmMicReply& reply, int echo, size_t fields) {
    if (reply.bytes.size() < 1 + fields)
        return false;
    if (echo == KM_ECHO_NOT_CHECKED)
        return true;
    return kmMicReadStatusUsable(reply.status) && reply.bytes[0] == echo;
}

// The status reply of a set command: a usable read whose first byte is 0. No byte at all is a failure.
inline bool kmMicStatusReplyOk(const kmMicReply& reply) {
    return kmMicReadStatusUsable(reply.status) && !reply.bytes.empty() && reply.bytes[0] == 0x00;
}

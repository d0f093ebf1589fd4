// The request/reply exchange with one microphone over an open HID-to-UART
// connection, apart from what the device link knows about the microphone
// (serial number, container id, registry, log lines of the commands):
//  - a request goes out alone: what the microphone sent before it and nobody
//    collected (the status byte of a reset, a reply that came after its read gave
//    up) is read and discarded first;
//  - after a reply that came short or not at all, that discard waits once for its
//    rest (twice the read timeout), so a late reply of an earlier request is never
//    read as the reply of the current one;
//  - a reply is one read within the connection's read timeout, keeping only the
//    bytes that came; a reply that did not come whole, or (where the echo byte
//    is checked) does not echo the request, is a failure, never a success.
//
// Thread: the thread of the device link that owns it (CMicDevice, whose commands
// never overlap); it has no lock. Ownership: the exchange owns only its memory of a
// possibly late reply; the port and the log are lent by the owner and outlive it.
#pragma once

#include <cstdint>
#include <vector>

#include "kmEditorCore/kmMicReply.h"
#include "kmPlatform/HidUart.h"
#include "kmSupport/CKmLog.h"
#include "kmSupport/kmTypes.h"

inline constexpr uint32_t KM_MIC_TIMEOUT_MS = 150; // read and write timeout of the connection
inline constexpr uint32_t KM_MIC_REPLY_BYTES = 1000;

// The byte channel under the exchange, with the meaning of the HidUart_* calls of
// the same names: an open bridge (CHidUartPort) in the product, a scripted fake in
// the tests. A read returns when `count` bytes came or the read timeout passed
// (then HID_UART_READ_TIMED_OUT with what came).
class IMicPort {
public:
    virtual ~IMicPort() = default;
    virtual HID_UART_STATUS GetTimeouts(uint32_t& readMs, uint32_t& writeMs) = 0;
    virtual HID_UART_STATUS SetTimeouts(uint32_t readMs, uint32_t writeMs) = 0;
    virtual HID_UART_STATUS Write(const uint8_t* data, uint32_t count, uint32_t& written) = 0;
    virtual HID_UART_STATUS Read(uint8_t* data, uint32_t count, uint32_t& got) = 0;
};

// The port of a connection handle that its owner opens and closes: the handle
// variable is read at each call, so the port follows every reopen. The variable
// belongs to the owner and outlives the port.
class CHidUartPort final : public IMicPort {
public:
    explicit CHidUartPort(const HID_UART_DEVICE& handle) : m_handle(handle) {}
    HID_UART_STATUS GetTimeouts(uint32_t& readMs, uint32_t& writeMs) override;
    HID_UART_STATUS SetTimeouts(uint32_t readMs, uint32_t writeMs) override;
    HID_UART_STATUS Write(const uint8_t* data, uint32_t count, uint32_t& written) override;
    HID_UART_STATUS Read(uint8_t* data, uint32_t count, uint32_t& got) override;

private:
    const HID_UART_DEVICE& m_handle;
};

class CMicExchange {
public:
    // log: where discarded bytes are told (may be null).
    CMicExchange(IMicPort& port, CKmLog* log) : m_port(port), m_log(log) {}
    CMicExchange(const CMicExchange&) = delete;
    CMicExchange& operator=(const CMicExchange&) = delete;

    // The pause the microphone needs between two commands (10 ms).
    static void Pause();
    // Sends one request, after discarding what is pending. True when every byte went out.
    bool Send(const std::vector<uint8_t>& request);
    // A get command: the request, then its reply. S_OK when the reply is usable
    // (kmMicReplyUsable with echo and fields); E_NOINTERFACE when the request did
    // not go out or the reply is short, missing or garbled (`reply` holds what came).
    HRESULT Get(const std::vector<uint8_t>& request, int echo, size_t fields, kmMicReply& reply);
    // The status reply of the last set command: S_OK for a status byte 0; E_FAIL for
    // an error status, a failed read or no byte at all.
    HRESULT CollectStatus(kmMicReply& reply);
    // The last reply came short or not at all: the next Send waits for its rest.
    bool ReplyMayBeLate() const { return m_replyMayBeLate; }

private:
    void DiscardPending();
    // One read of a reply: only the bytes that came, with the read status.
    kmMicReply Read();

    IMicPort& m_port;
    CKmLog* const m_log;
    bool m_replyMayBeLate = false;
};

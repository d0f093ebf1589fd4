#include "kmEditorCore/CMicExchange.h"

#include <algorithm>
#include <thread>

#include "kmSupport/kmLogHelpers.h"

namespace {

constexpr std::chrono::milliseconds kCommandPause{10};

} // namespace

// ---- the port of an open bridge ---------------------------------------------------

HID_UART_STATUS CHidUartPort::GetTimeouts(uint32_t& readMs, uint32_t& writeMs) {
    return HidUart_GetTimeouts(m_handle, &readMs, &writeMs);
}

HID_UART_STATUS CHidUartPort::SetTimeouts(uint32_t readMs, uint32_t writeMs) {
    return HidUart_SetTimeouts(m_handle, readMs, writeMs);
}

HID_UART_STATUS CHidUartPort::Write(const uint8_t* data, uint32_t count, uint32_t& written) {
    return HidUart_Write(m_handle, data, count, &written);
}

HID_UART_STATUS CHidUartPort::Read(uint8_t* data, uint32_t count, uint32_t& got) {
    return HidUart_Read(m_handle, data, count, &got);
}

// ---- exchange -----------------------------------------------------------------------

void CMicExchange::Pause() {
    std::this_thread::sleep_for(kCommandPause);
}

void CMicExchange::DiscardPending() {
    uint32_t readTimeout = 0, writeTimeout = 0;
    if (m_port.GetTimeouts(readTimeout, writeTimeout) != HID_UART_SUCCESS)
        return;
    // After a reply that did not come whole, wait once for its rest: a busy microphone may
    // answer after the read window, and that late answer must not be taken for the next.
    uint32_t wait = m_replyMayBeLate ? 2 * KM_MIC_TIMEOUT_MS : 0;
    m_replyMayBeLate = false;
    uint8_t buffer[64];
    size_t discarded = 0;
    for (int round = 0; round < 16; ++round) { // a bounded number of rounds: a chattering line ends too
        if (m_port.SetTimeouts(wait, writeTimeout) != HID_UART_SUCCESS)
            break;
        wait = 0;
        uint32_t count = 0;
        const HID_UART_STATUS status = m_port.Read(buffer, sizeof buffer, count);
        discarded += count;
        if (count == 0 || (status != HID_UART_SUCCESS && status != HID_UART_READ_TIMED_OUT))
            break;
    }
    m_port.SetTimeouts(readTimeout, writeTimeout);
    if (discarded > 0)
        kmLogInfo(m_log, L"Command: %u stale byte(s) discarded before the request",
                  static_cast<unsigned>(discarded));
}

bool CMicExchange::Send(const std::vector<uint8_t>& request) {
    DiscardPending();
    uint32_t written = 0;
    const HID_UART_STATUS status =
        m_port.Write(request.data(), static_cast<uint32_t>(request.size()), written);
    return status == HID_UART_SUCCESS && written == request.size();
}

kmMicReply CMicExchange::Read() {
    // A fresh buffer per read; only the bytes that came are kept, so nothing
    // stale or unset can ever be decoded.
    std::vector<uint8_t> buffer(KM_MIC_REPLY_BYTES);
    uint32_t count = 0;
    kmMicReply reply;
    reply.status = m_port.Read(buffer.data(), KM_MIC_REPLY_BYTES, count);
    buffer.resize(std::min<size_t>(count, KM_MIC_REPLY_BYTES));
    reply.bytes = std::move(buffer);
    return reply;
}

HRESULT CMicExchange::Get(const std::vector<uint8_t>& request, int echo, size_t fields, kmMicReply& reply) {
    if (!Send(request))
        return E_NOINTERFACE;
    reply = Read();
    if (kmMicReplyUsable(reply, echo, fields))
        return S_OK;
    m_replyMayBeLate = reply.bytes.size() < fields + 1;
    return E_NOINTERFACE;
}

HRESULT CMicExchange::CollectStatus(kmMicReply& reply) {
    reply = Read();
    m_replyMayBeLate = reply.bytes.empty();
    return kmMicStatusReplyOk(reply) ? S_OK : E_FAIL;
}

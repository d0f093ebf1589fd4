/*
 * Plays the microphone's side of a serial line without real time passing. Send and Write put bytes
 * with arrival times into one queue, and Read takes them out and moves the clock, which nothing
 * else does.
 */
#include "CFakeMicPort.h"

#include <algorithm>

void CFakeMicPort::Send(const std::vector<Part>& parts) {
    for (const Part& part : parts) {
        // Nothing overtakes what was sent before it.
        const uint32_t at = std::max(m_now + part.afterMs, m_line.empty() ? 0u : m_line.back().atMs);
        // Delays count from the current clock, not from the previous part: parts with 5 and 60
        // sent at time 100 arrive at 105 and 160.
        for (uint8_t b : part.bytes)
            m_line.push_back({at, b});
    }
}

HID_UART_STATUS CFakeMicPort::GetTimeouts(uint32_t& readMs, uint32_t& writeMs) {
    readMs = m_readMs;
    writeMs = m_writeMs;
    return HID_UART_SUCCESS;
}

HID_UART_STATUS CFakeMicPort::SetTimeouts(uint32_t readMs, uint32_t writeMs) {
    m_readMs = readMs;
    m_writeMs = writeMs;
    return HID_UART_SUCCESS;
}

HID_UART_STATUS CFakeMicPort::Write(const uint8_t* data, uint32_t count, uint32_t& written) {
    m_writes.emplace_back(data, data + count);
    written = count;
    if (!m_answers.empty()) {
        Send(m_answers.front());
        m_answers.pop_front();
    }
    return HID_UART_SUCCESS;
}

HID_UART_STATUS CFakeMicPort::Read(uint8_t* data, uint32_t count, uint32_t& got) {
    const uint32_t deadline = m_now + m_readMs;
    got = 0;
    // A byte due exactly at the deadline is still delivered.
    while (got < count && !m_line.empty() && m_line.front().atMs <= deadline) {
        m_now = std::max(m_now, m_line.front().atMs);
        data[got++] = m_line.front().byte;
        m_line.pop_front();
    }
    if (got == count)
        return HID_UART_SUCCESS;
    // A short read uses up its whole timeout, whereas a full one leaves the clock at its last
    // byte's arrival.
    m_now = deadline;
    return HID_UART_READ_TIMED_OUT;
}

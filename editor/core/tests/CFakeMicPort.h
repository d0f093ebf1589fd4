// The microphone's end of the byte channel for the exchange tests, on a virtual
// clock in milliseconds: a read that does not get every byte it asks for lasts its
// whole read timeout; what the microphone sends arrives at its time, in the order
// it was sent (a UART keeps order: an answer never overtakes an earlier one).
// Single-threaded: the test and the exchange take turns.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "kmEditorCore/CMicExchange.h"

class CFakeMicPort final : public IMicPort {
public:
    // Bytes the microphone sends `afterMs` after the request they answer (or after now).
    struct Part {
        uint32_t afterMs = 0;
        std::vector<uint8_t> bytes;
    };

    // Bytes that nobody asked for, sent from now on.
    void Send(const std::vector<Part>& parts);
    // The answer to the next write not answered yet (without one a write is met by silence).
    void AnswerNext(std::vector<Part> parts) { m_answers.push_back(std::move(parts)); }

    uint32_t Now() const { return m_now; }
    uint32_t ReadTimeout() const { return m_readMs; }
    const std::vector<std::vector<uint8_t>>& Writes() const { return m_writes; }

    HID_UART_STATUS GetTimeouts(uint32_t& readMs, uint32_t& writeMs) override;
    HID_UART_STATUS SetTimeouts(uint32_t readMs, uint32_t writeMs) override;
    HID_UART_STATUS Write(const uint8_t* data, uint32_t count, uint32_t& written) override;
    HID_UART_STATUS Read(uint8_t* data, uint32_t count, uint32_t& got) override;

private:
    struct Arrival {
        uint32_t atMs;
        uint8_t byte;
    };
    uint32_t m_now = 0;
    uint32_t m_readMs = KM_MIC_TIMEOUT_MS;
    uint32_t m_writeMs = KM_MIC_TIMEOUT_MS;
    std::deque<Arrival> m_line; // in order of arrival
    std::deque<std::vector<Part>> m_answers;
    std::vector<std::vector<uint8_t>> m_writes;
};

// The firmware of one simulated microphone: it takes the UART byte stream as
// the host writes it and answers as the microphone's command set does.
//
// There is no framing on the wire: the opcode tells how many bytes a request
// has, so a request may arrive split over several writes and one write may
// carry several requests. Each complete request gives at most one reply:
//  - get requests: an echo byte, then the data (03 -> 03 API FW; 04 00 -> 04
//    DirVolume DirZoom DirBeam; 08 b -> b and the block; 10 09 / 10 0A -> 09 /
//    0A and the byte); a get of a block or field the model lacks is not answered;
//  - set requests: one status byte (kmMic::STATUS_*);
//  - reset 02 sub g1 g2 with the right guard: no reply (00 restores the factory
//    settings and restarts, 01 clears the error status); with a wrong guard the
//    status byte STATUS_BAD_GUARD;
//  - an unknown opcode byte is dropped without a reply.
// While the microphone restarts after a factory reset it drops every byte.
//
// Not thread-safe: its owner serialises the calls.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "kmSupport/kmMicProtocol.h"

class CMicFirmware {
public:
    using Clock = std::chrono::steady_clock;
    using Bytes = std::vector<uint8_t>;
    using Settings = std::array<uint8_t, kmMic::FieldCount>;

    // Echo bytes of the two get requests that do not name a block.
    static constexpr uint8_t kVersionEcho = kmMic::OP_GET_VERSION;
    static constexpr uint8_t kDirectionEcho = kmMic::OP_GET_DIRECTION;
    static constexpr std::chrono::milliseconds kDefaultRestartTime{500};

    // model: number of the model table, -1 for a product outside it (such a
    // microphone has the settings that every model has).
    CMicFirmware(int model, uint8_t apiVersion, uint8_t fwVersion,
                 std::chrono::milliseconds restartTime = kDefaultRestartTime);

    // One host write. Returns the replies it caused, one element per reply, in order.
    std::vector<Bytes> Receive(std::span<const uint8_t> bytes, Clock::time_point now = Clock::now());

    // The settings the microphone holds, in record order.
    const Settings& Dsp() const { return m_dsp; }
    static Settings FactoryDefaults();
    bool HasField(kmMic::Field f) const;
    int Model() const { return m_model; }

    // The first error status of a set command since the last status reset (0 for none).
    uint8_t ErrorStatus() const { return m_errorStatus; }
    bool Restarting(Clock::time_point now = Clock::now()) const { return now < m_restartEnd; }

    // Test controls: the next n set commands answer STATUS_FAILED and change
    // nothing; the next n replies lose their last byte; the next n requests are
    // carried out but not answered.
    void FailNext(unsigned n) { m_failNext = n; }
    void ShortNext(unsigned n) { m_shortNext = n; }
    void SilentNext(unsigned n) { m_silentNext = n; }

    // Power returns (the microphone was plugged in again): a half-received
    // request is forgotten and a restart in progress ends. Settings stay.
    void PowerUp();

private:
    bool Execute(std::span<const uint8_t> request, Bytes& reply, Clock::time_point now);
    uint8_t Set(std::span<const uint8_t> request);
    uint8_t SetField(const kmMic::SetCommand& command, uint8_t value);
    bool Get(std::span<const uint8_t> request, Bytes& reply) const;
    void UpdateAlcVolume();

    int m_model;
    uint8_t m_api;
    uint8_t m_fw;
    std::chrono::milliseconds m_restartTime;
    Settings m_dsp;
    Bytes m_pending; // the start of a request whose rest has not come yet
    Clock::time_point m_restartEnd{};
    uint8_t m_errorStatus = 0;
    unsigned m_failNext = 0;
    unsigned m_shortNext = 0;
    unsigned m_silentNext = 0;
};

// Number of bytes of a request that starts with this opcode (1 for an unknown one).
inline size_t kmMicRequestLength(uint8_t opcode) {
    return kmMic::RequestLength(opcode);
}

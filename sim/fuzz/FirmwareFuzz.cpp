// Fuzz target: the simulated microphone's firmware taking what a host writes.
// The first byte chooses the model (-1 .. 5); then records of one length byte
// (the low 6 bits: up to 63 bytes; bit 7: 600 ms pass before this write, so
// that a factory reset's restart ends) and the bytes of one host write.
// Whatever comes, each reply is a status byte or an echo with its data, and
// every setting stays within what the model holds.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kmMicSimCore/CMicFirmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int model = static_cast<int>(data[0] % (kmMic::kModels.size() + 1)) - 1;
    CMicFirmware firmware(model, 1, 16);
    CMicFirmware::Clock::time_point now{};
    size_t pos = 1;
    while (pos < size) {
        const uint8_t head = data[pos++];
        if (head & 0x80)
            now += std::chrono::milliseconds(600);
        const size_t length = std::min<size_t>(head & 0x3F, size - pos);
        const auto replies = firmware.Receive(std::span<const uint8_t>(data + pos, length), now);
        pos += length;
        if (replies.size() > length) // at most one reply per request, and a request has a byte at least
            std::abort();
        for (const CMicFirmware::Bytes& reply : replies)
            if (reply.empty() || reply.size() > 64)
                std::abort();
        for (int f = 0; f < kmMic::FieldCount; ++f)
            if (!firmware.HasField(static_cast<kmMic::Field>(f)) &&
                firmware.Dsp()[static_cast<size_t>(f)] !=
                    CMicFirmware::FactoryDefaults()[static_cast<size_t>(f)])
                std::abort(); // a setting the model lacks was changed
        now += std::chrono::milliseconds(1);
    }
    return 0;
}

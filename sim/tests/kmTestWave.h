// WAV files for the simulator's tests: the bytes of a RIFF/WAVE file of any
// format, and a sine written as one.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace simtest {

inline void PutU16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& b, uint32_t v) {
    PutU16(b, v & 0xFFFF);
    PutU16(b, v >> 16);
}

struct WaveLayout {
    uint16_t tag = 1;    // 1 PCM, 3 float, 0xFFFE extensible
    uint16_t subTag = 1; // the extensible sub-format
    uint16_t channels = 1;
    uint32_t rate = 48000;
    uint16_t bits = 16;
};

// A file of `layout` whose data chunk holds `data` (and claims `dataSize` bytes
// when given), after an odd-sized LIST chunk that a reader must step over.
inline std::vector<uint8_t> WaveBytes(const WaveLayout& layout, const std::vector<uint8_t>& data,
                                      int64_t dataSize = -1) {
    std::vector<uint8_t> b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    const bool extensible = layout.tag == 0xFFFE;
    b.insert(b.end(), {'f', 'm', 't', ' '});
    PutU32(b, extensible ? 40 : 16);
    PutU16(b, layout.tag);
    PutU16(b, layout.channels);
    PutU32(b, layout.rate);
    PutU32(b, layout.rate * layout.channels * layout.bits / 8);
    PutU16(b, layout.channels * layout.bits / 8);
    PutU16(b, layout.bits);
    if (extensible) {
        PutU16(b, 22);
        PutU16(b, layout.bits);
        PutU32(b, 0);
        PutU16(b, layout.subTag);
        const uint8_t rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        b.insert(b.end(), rest, rest + 14);
    }
    b.insert(b.end(), {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    PutU32(b, dataSize < 0 ? uint32_t(data.size()) : uint32_t(dataSize));
    b.insert(b.end(), data.begin(), data.end());
    const uint32_t riff = uint32_t(b.size() - 8);
    std::memcpy(&b[4], &riff, 4); // little-endian machines only, as the suite
    return b;
}

// A sine of `hz` and peak `amplitude`, `seconds` long, as a 16-bit mono file.
inline void WriteSineWave(const std::string& path, double hz, double amplitude, uint32_t rate,
                          double seconds) {
    std::vector<uint8_t> data;
    const size_t frames = size_t(seconds * rate);
    for (size_t i = 0; i < frames; ++i)
        PutU16(data, uint16_t(int16_t(std::lround(
                         32767.0 * amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate)))));
    const auto bytes = WaveBytes({1, 1, 1, rate, 16}, data);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace simtest

#include "kmMicSimCore/kmWaveFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kMaxRate = 768000;
constexpr uint16_t kMaxChannels = 32;

uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Format {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
};

// One sample of the format at p, as a float in -1..1.
float Sample(const Format& f, const uint8_t* p) {
    if (f.tag == kFormatFloat) {
        const uint32_t u = U32(p);
        float v;
        std::memcpy(&v, &u, sizeof v);
        return v;
    }
    switch (f.bits) {
    case 8:
        return float(int(p[0]) - 128) / 128.0f;
    case 16:
        return float(int16_t(U16(p))) / 32768.0f;
    case 24: {
        const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        return float(v) / 8388608.0f;
    }
    default:
        return float(double(int32_t(U32(p))) / 2147483648.0);
    }
}

bool ReadFormat(std::span<const uint8_t> chunk, Format& f, std::string& error) {
    if (chunk.size() < 16) {
        error = "its fmt chunk is too short";
        return false;
    }
    f.tag = U16(&chunk[0]);
    f.channels = U16(&chunk[2]);
    f.rate = U32(&chunk[4]);
    f.bits = U16(&chunk[14]);
    if (f.tag == kFormatExtensible) {
        // cbSize, valid bits, channel mask, then the sub-format GUID whose first two bytes are the tag.
        if (chunk.size() < 40) {
            error = "its extensible fmt chunk is too short";
            return false;
        }
        f.tag = U16(&chunk[24]);
    }
    if (f.tag != kFormatPcm && f.tag != kFormatFloat) {
        error = "it is neither PCM nor float (format " + std::to_string(f.tag) + ")";
        return false;
    }
    const bool pcmBits = f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32;
    if ((f.tag == kFormatPcm && !pcmBits) || (f.tag == kFormatFloat && f.bits != 32)) {
        error = "its samples of " + std::to_string(f.bits) + " bits are not read";
        return false;
    }
    if (f.channels == 0 || f.channels > kMaxChannels) {
        error = "it has " + std::to_string(f.channels) + " channels (1 to 32 are read)";
        return false;
    }
    if (f.rate == 0 || f.rate > kMaxRate) {
        error = "its rate " + std::to_string(f.rate) + " Hz is out of range";
        return false;
    }
    return true;
}

} // namespace

std::optional<kmWaveClip> kmParseWave(std::span<const uint8_t> bytes, std::string& error) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = "it is not a RIFF/WAVE file";
        return std::nullopt;
    }
    std::optional<Format> format;
    size_t at = 12;
    while (bytes.size() - at >= 8) {
        const uint8_t* header = bytes.data() + at;
        const size_t available = bytes.size() - at - 8;
        const size_t size = U32(header + 4);
        std::span<const uint8_t> body = bytes.subspan(at + 8, std::min(size, available));
        if (std::memcmp(header, "fmt ", 4) == 0) {
            Format f;
            if (!ReadFormat(body, f, error))
                return std::nullopt;
            format = f;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!format) {
                error = "its data chunk comes before its fmt chunk";
                return std::nullopt;
            }
            const size_t sampleBytes = format->bits / 8;
            const size_t frameBytes = sampleBytes * format->channels;
            const size_t frames = body.size() / frameBytes;
            if (frames == 0) {
                error = "it holds no samples";
                return std::nullopt;
            }
            kmWaveClip clip;
            clip.rate = format->rate;
            clip.samples.resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                double sum = 0.0;
                for (size_t c = 0; c < format->channels; ++c)
                    sum += Sample(*format, body.data() + i * frameBytes + c * sampleBytes);
                const double v = sum / format->channels;
                // Float files may hold NaN or values past full scale.
                clip.samples[i] = v == v ? float(std::clamp(v, -1.0, 1.0)) : 0.0f;
            }
            return clip;
        }
        if (size > available)
            break;
        at += 8 + size + (size & 1); // chunks are padded to an even length
    }
    error = format ? "it has no data chunk" : "it has no fmt chunk";
    return std::nullopt;
}

std::optional<kmWaveClip> kmReadWaveFile(const std::string& path, std::string& error) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (ec || !in) {
        error = "cannot read \"" + path + "\"";
        return std::nullopt;
    }
    if (size > kMaxWaveFileBytes) {
        error = "\"" + path + "\" is larger than 256 MiB";
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) {
        error = "cannot read \"" + path + "\"";
        return std::nullopt;
    }
    auto clip = kmParseWave(bytes, error);
    if (!clip)
        error = "\"" + path + "\": " + error;
    return clip;
}

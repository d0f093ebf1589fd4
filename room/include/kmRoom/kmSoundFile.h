// Sound clips as files, through libsndfile: a test recording written as WAV
// (16-bit or 32-bit float) or FLAC (16-bit), and read back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class kmClipFormat { Wav16, WavFloat, Flac };

// Writes mono samples (-1..1) at `rate`; false with a message.
bool kmWriteClip(const std::string& path, std::span<const float> samples, uint32_t rate, kmClipFormat format,
                 std::string& error);

struct kmClipFile {
    uint32_t rate = 0;
    int channels = 0;
    int format = 0;             // libsndfile's format word (container | sample type)
    std::vector<float> samples; // interleaved
};
// Reads any file libsndfile reads; nothing with a message.
std::optional<kmClipFile> kmReadClip(const std::string& path, std::string& error);

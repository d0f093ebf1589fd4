// RIFF/WAVE files as the simulated microphones play them: the samples of every
// channel averaged to one, as floats in -1..1, at the file's own rate.
//
// Read: PCM of 8 (unsigned), 16, 24 or 32 bits, IEEE float of 32 bits, plain
// or WAVE_FORMAT_EXTENSIBLE; 1 to 32 channels; rates 1 to 768000 Hz. A data
// chunk that claims more bytes than the file holds (a file written to a pipe,
// whose length was not known) ends with the last whole frame of the file.
// Anything else is refused with a message, never read past its end. The fmt
// chunk is checked here; libsndfile reads the samples (from memory, through its
// virtual I/O).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct kmWaveClip {
    uint32_t rate = 0;
    std::vector<float> samples; // mono
};

// The clip in the bytes of a WAV file; nothing, with a message, for anything else.
std::optional<kmWaveClip> kmParseWave(std::span<const uint8_t> bytes, std::string& error);

// The same for a file (at most kMaxWaveFileBytes), the message naming the file.
constexpr uintmax_t kMaxWaveFileBytes = 256u << 20;
std::optional<kmWaveClip> kmReadWaveFile(const std::string& path, std::string& error);

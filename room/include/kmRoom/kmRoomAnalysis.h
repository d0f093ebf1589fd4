// What a room does to a microphone, from a few seconds of what it captured
// (mono float samples at 48000 Hz): the noise floor, mains hum, hiss, the
// speech level and peaks, clipping and DC offset, each with a verdict.
//
// Levels are dBFS with a full-scale sine at 0 dB (RMS levels 3 dB above the
// plain mean square), peaks dB of full scale.
//
// The recording is cut into 100 ms blocks. Blocks within 6 dB of the quietest
// tenth are the room's quiet; blocks 15 dB or more above it are speech (none in
// a quiet-only check). Power spectra come from the engine's own 4096-point
// transform (CRadix2Fft) over Hann-windowed blocks, averaged; the A-weighting
// is the analytic curve of IEC 61672 applied to each bin. The hum is read with
// a plain DFT at 50, 100, 150, 200 Hz and 60, 120, 180, 240 Hz over each quiet
// block: a block holds a whole number of periods of each, so the two families
// do not leak into each other; a harmonic counts when it stands 10 dB above
// the bins 20 and 30 Hz beside it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

enum class kmVerdict { None, Good, Fair, Poor }; // None: not measured

std::string_view kmVerdictName(kmVerdict v); // "good", "fair", "poor", "none"

struct kmRoomFigures {
    double seconds = 0;   // analysed
    int quietBlocks = 0;  // 100 ms blocks taken as the room's quiet
    int speechBlocks = 0; // and as speech
    double noiseFloorDbA = -150;
    int humHz = 0;                 // 50 or 60; 0: no hum found
    std::vector<int> humHarmonics; // the frequencies that stand above their neighbours
    double humDb = -150;           // the hum's level (its harmonics together)
    double humAboveFloorDb = -150; // humDb - noiseFloorDbA
    double hissDb = -150;          // above 5 kHz, in the quiet
    double speechBandDb = -150;    // 300 - 3400 Hz, in speech (in the quiet without speech)
    double hissToSpeechDb = 0;     // hissDb - speechBandDb, when speech was measured
    double speechDb = -150;        // RMS of the speech blocks
    double peakDb = -150;          // the largest sample of the speech blocks (of all without speech)
    int64_t clippedSamples = 0;    // at full scale (|x| >= 0.999)
    double clippedPercent = 0;
    double dcPercent = 0; // the mean, percent of full scale (signed)

    kmVerdict noise = kmVerdict::None, hum = kmVerdict::None, hiss = kmVerdict::None,
              speech = kmVerdict::None, clipping = kmVerdict::None, dc = kmVerdict::None;
};

// The limits of the verdicts: one row per figure, "good up to", "fair up to"
// (larger is worse; the speech level is judged by its distance from the target).
struct kmRoomLimits {
    double good, fair;
};
inline constexpr kmRoomLimits kNoiseFloorLimits{-60.0, -50.0}; // dBA
inline constexpr kmRoomLimits kHumLimits{0.0, 10.0};           // dB above the floor
inline constexpr kmRoomLimits kHissLimits{-35.0, -25.0};       // dB against speech
inline constexpr kmRoomLimits kHissQuietLimits{-60.0, -50.0};  // dBFS, without speech
inline constexpr kmRoomLimits kSpeechLimits{6.0, 12.0};        // dB from the target
inline constexpr kmRoomLimits kClippingLimits{0.0, 0.01};      // percent of the samples
inline constexpr kmRoomLimits kDcLimits{0.5, 2.0};             // percent of full scale
inline constexpr double kSpeechTargetDb = -18.0;               // RMS of speech
inline constexpr double kClipLevel = 0.999;

inline constexpr uint32_t kRoomRate = 48000;
inline constexpr size_t kRoomBlock = kRoomRate / 10;

// quietOnly: every block is the room's quiet (no speech expected).
kmRoomFigures kmAnalyseRoom(std::span<const float> samples, bool quietOnly);

// The verdict of a figure against limits (larger is worse).
kmVerdict kmJudge(double value, const kmRoomLimits& limits);

// A-weighting of a frequency, as a power factor (1 at 1 kHz).
double kmAWeightPower(double hz);

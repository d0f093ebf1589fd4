// The test signal a simulated microphone records: a tone, white noise, a
// voice-like sweep or a WAV file played in a loop, as mono float samples in
// -1..1 at a fixed rate.
//
// Levels are in dBFS of a sine: a tone of 0 dBFS has the peak 1.0; noise of
// L dBFS has the RMS of a sine of L dBFS (10^(L/20) / sqrt 2).
// The sweep: a harmonic tone (40 harmonics, amplitude 1/k) whose fundamental
// glides from 100 Hz to 300 Hz and back every 2 s, under a 3 Hz syllable
// envelope; its peak stays below 0.5 (about -6 dBFS).
// The wave: the file's samples (channels averaged, kmWaveFile.h) converted to
// the generator's rate once, when the generator is made, then repeated.
// A clipping tone: a sine of peak 10^(DB/20) above full scale, cut at -1 and 1
// (a microphone driven too hard). A DC offset: the constant VALUE.
// Talk: the sweep in phrases, 2 s sounding and 1 s silent, scaled by 10^(DB/20)
// and cut at -1 and 1 (a person speaking with pauses, so that a room's quiet
// shows between phrases; DB above 0 speaks too loud and clips).
// A mix: the sum of its parts, cut at -1 and 1.
//
// Not thread-safe: one feeder owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kmMicSimCore/kmWaveFile.h"

class CSignalGenerator {
public:
    enum class Kind { Tone, Noise, Sweep, Wave, Clip, Dc, Talk, Mix };
    struct Setting {
        Kind kind = Kind::Sweep;
        double frequency = 0.0;                 // tone and clip, Hz
        double dbfs = 0.0;                      // tone, noise and talk; clip: dB above full scale
        double value = 0.0;                     // dc
        std::shared_ptr<const kmWaveClip> wave; // wave only, at the file's rate
        std::vector<Setting> parts;             // mix only
    };

    // "tone:HZ:DBFS" (0 < HZ < rate/2, DBFS <= 0), "noise:DBFS" (DBFS <= 0),
    // "sweep", "wave:FILE" (the file is read here), "clip:HZ:DB" (0 < DB <= 40),
    // "dc:VALUE" (-1 <= VALUE <= 1), "talk" or "talk:DB" (DB <= 20) or "mix:A+B+..."
    // of two or more of those (no mix in a mix; a part ends at a '+' that the
    // next part's name follows, so a file name may hold '+'); nothing with a
    // message for any other text or a file that cannot be read.
    static std::optional<Setting> Parse(std::string_view text, std::string& error);
    // Whether the text starts with the name of a signal ("tone:", "mix:", ...).
    static bool StartsWithName(std::string_view text);

    explicit CSignalGenerator(const Setting& setting, uint32_t rate = 48000);

    // The next samples of the signal.
    void Generate(std::span<float> out);
    uint32_t Rate() const { return m_rate; }

private:
    Setting m_setting;
    uint32_t m_rate;
    double m_amplitude; // tone: peak; noise: standard deviation
    double m_phase = 0.0;
    uint64_t m_sample = 0;
    std::mt19937 m_random{20261216u}; // fixed seed: every run records the same noise
    std::normal_distribution<double> m_normal{0.0, 1.0};
    std::vector<float> m_wave; // wave: the clip at m_rate
    // mix: one generator per part and the block each fills
    std::vector<std::unique_ptr<CSignalGenerator>> m_parts;
    std::vector<float> m_partBlock;

    double Sweep(double t);
};

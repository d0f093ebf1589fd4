// The engine switches that the stream and analysis threads read on every packet or
// step without a lock. The engine object owns one record and hands its address to
// the capture engine and the analyzer; the record must outlive both. The setters
// store with an atomic exchange, the readers load.
#pragma once

#include <atomic>
#include <cstdint>

struct _KM_ENGINE_SWITCHES {
    // While set, the capture thread forwards packets; the "out" spectrum getters
    // answer with the "in" arrays.
    std::atomic<bool> bypass{true};
    // Samples per waveform pixel, 1 to 480.
    std::atomic<int32_t> waveScale{480};
    // Window function index (1 to 9; any other value: rectangular).
    std::atomic<int32_t> whichFunction{2};
    // How the held spectrum is formed: bit 1 real time with hold, else every 8th
    // step bit 2 middle, bit 4 minimum, bit 8 maximum of the last 8 spectra.
    std::atomic<uint32_t> spectrumView{1};
};

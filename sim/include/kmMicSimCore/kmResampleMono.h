// One block of mono float samples at another rate, through the suite's
// resampler (libswresample), as the engine converts its streams.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The samples at rate `to`: about size * to / from of them, the resampler's
// delay flushed at the end. Empty when either rate is 0 or the resampler fails.
std::vector<float> kmResampleMono(std::span<const float> samples, uint32_t from, uint32_t to);

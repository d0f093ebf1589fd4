// Measuring a test signal: plain functions of the samples, any thread.
#pragma once

#include <vector>

namespace kmtest {

// Frequency of a tone from its rising zero crossings (whole periods between
// the first and the last one); 0 with fewer than two crossings.
double ToneFrequency(const std::vector<float>& mono, unsigned rate);

} // namespace kmtest

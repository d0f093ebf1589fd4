// Names of FFmpeg sample formats and channel layouts as the resampler set-up
// logs them; a value not in the tables gives an empty name.
#pragma once

#include <cstdint>

const wchar_t* kmSampleFormatName(int sampleFormat);
const wchar_t* kmChannelLayoutName(int64_t layout);

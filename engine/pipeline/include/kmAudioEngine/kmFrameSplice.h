// A cut in a stream of interleaved frames, made without a click: the frames
// before the cut fade out while the frames after it fade in over the same
// short stretch.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/samplefmt.h>
}

// Mixes `frames` frames of `incoming` into `outgoing` (both interleaved, of
// `channels` samples in the packed `format`): frame i becomes
// outgoing * (1 - w) + incoming * w with w rising from near 0 to near 1.
// U8, S16, S32, FLT and DBL; false (and nothing changed) for any other format.
bool kmSpliceFrames(uint8_t* outgoing, const uint8_t* incoming, uint32_t frames, uint32_t channels,
                    AVSampleFormat format);

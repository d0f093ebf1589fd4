// Wave-format records and the sound server's sample formats.
#pragma once

#include <pulse/pulseaudio.h>

#include "kmPlatform/kmAudioTypes.h"
#include "kmSupport/kmWaveFormat.h"

// The extensible record of a device's sample format: 32-bit float,
// 16-bit or 32-bit PCM as the device runs; any other sample format is offered
// as 32-bit float (the server converts).
WAVEFORMATEXTENSIBLE kmPulseMixFormat(const pa_sample_spec& sampleSpec, const pa_channel_map& map);

// The sample format and channel map of a record; KM_AUDIO_E_UNSUPPORTED_FORMAT
// for anything but interleaved PCM of 8, 16, 24 or 32 bits or 32-bit float.
HRESULT kmPulseSpecOf(const WAVEFORMATEX* format, pa_sample_spec& sampleSpec, pa_channel_map& map);

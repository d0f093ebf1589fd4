// The peak meters on each source and the streams of this process whose sound
// shows there: our capture streams on the source, and our render streams on
// the sink a monitor source belongs to. While one such stream runs, its own
// sound feeds the source's meters and their peak streams are corked: a second
// stream on the same source costs a wake for every meter period (PipeWire's
// pulse server: some 250 wakes a second for a meter on an output we play to),
// and the sound we write is what a monitor meter would show of it anyway, less
// what other programs play there. When the last such stream stops, the meters'
// own streams run again. Everything here is called with the loop lock held.
#pragma once

#include <pulse/sample.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class kmPulsePeakMeter;

class kmPulseMeterTaps {
public:
    // A meter opened on `source`; corked at once when a stream of ours feeds it.
    void AddMeter(const std::string& source, kmPulsePeakMeter* meter);
    void RemoveMeter(const std::string& source, kmPulsePeakMeter* meter);
    // A stream of ours started (AddTap) or stopped, ended or failed (RemoveTap) feeding `source`.
    void AddTap(const std::string& source);
    void RemoveTap(const std::string& source);
    bool HasMeters(const std::string& source) const;
    // Sound of `source` for its meters (captured there or written to its sink): `frames` frames in
    // `sampleSpec`'s format. data null: a hole (silence).
    void Feed(const std::string& source, const uint8_t* data, size_t frames,
              const pa_sample_spec& sampleSpec);

    // Whether the loudest value of captured sound in this format can be read (see PeakOf).
    static bool CanRead(const pa_sample_spec& sampleSpec);
    // The loudest absolute value of the frames' mono mix (the mean of the channels of
    // each frame), 0 to 1, as the server's peak detection of a mono stream sees it.
    static float PeakOf(const uint8_t* data, size_t frames, const pa_sample_spec& sampleSpec);

private:
    struct Source {
        std::vector<kmPulsePeakMeter*> meters;
        int taps = 0;
    };
    std::map<std::string, Source> m_sources;
};

// The peak meters on each source and the capture streams of this process that
// run on it. While one of our capture streams runs on a source, that stream's
// own sound feeds the source's meters and their peak streams are corked: a
// second stream on the same source costs the loop thread a wake for every
// meter period, and PipeWire's pulse server hands the sound of a source that
// two streams read over in batches (up to 300 ms seen) instead of period by
// period. When the last such capture stream stops, the meters' own streams
// run again. Everything here is called with the loop lock held.
#pragma once

#include <pulse/sample.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class kmPulsePeakMeter;

class kmPulseMeterTaps {
public:
    // A meter opened on `source`; corked at once when a capture stream of ours runs there.
    void AddMeter(const std::string& source, kmPulsePeakMeter* meter);
    void RemoveMeter(const std::string& source, kmPulsePeakMeter* meter);
    // A capture stream of ours started (AddTap) or stopped, ended or failed (RemoveTap) on `source`.
    void AddTap(const std::string& source);
    void RemoveTap(const std::string& source);
    bool HasMeters(const std::string& source) const;
    // Captured sound of `source` for its meters: `frames` frames in `sampleSpec`'s format.
    // data null: a hole (silence).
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

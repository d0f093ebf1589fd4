// An endpoint's peak meter as the level getters see it: the current peak of the
// stream, linear 0.0 to 1.0. The engine implements it over the audio layer's
// endpoint peak meter of the capture or render stream.
#pragma once

class IPeakSource {
public:
    // The current peak; 0.0 when the meter cannot be read.
    virtual float GetPeak() = 0;

protected:
    ~IPeakSource() = default;
};

// One monitor line: capture and output levels as bars on the suite's meter
// scale and the dominant frequency, for a terminal or a log; or the same as a
// JSON object.
#pragma once

#include <string>

#include "kmVox/kmVoxPeakBin.h"

struct kmVoxSample {
    double t = 0.0;       // seconds since monitoring started
    float capture = 0.0f; // meter percent 0 .. 100
    float render = 0.0f;  // meter percent 0 .. 100
    kmVoxSpectrumPeak peak;
};

class CVoxLineFormatter {
public:
    static constexpr int kBarWidth = 20;
    // Bar colours by meter percent: green below, yellow from, red from.
    static constexpr float kYellowFrom = 75.0f; // about -10 dBFS
    static constexpr float kRedFrom = 90.0f;    // about -4 dBFS

    explicit CVoxLineFormatter(bool color = false, int barWidth = kBarWidth);

    // A bar of `width` characters: '#' for the share of percent (0 .. 100,
    // rounded to the nearest character, values outside clamped), '-' for the rest.
    static std::string Bar(float percent, int width);
    // The text line, always the same number of visible characters for the
    // same bar width (so a terminal can redraw it in place with '\r'); the
    // filled part of a bar carries an ANSI colour when colour is on.
    std::string TextLine(const kmVoxSample& sample) const;
    // {"t":..,"capture":..,"render":..,"peak_hz":..,"peak_db":..,"peak_bin":..}
    // t to the millisecond, levels and dB to a tenth, peak_hz exact.
    static std::string JsonLine(const kmVoxSample& sample);

    // The bar width that keeps a text line within `columns` - 1 characters (a
    // terminal's width, so that '\r' redraws one row): kBarWidth at most, 5 at least.
    static int BarWidthFor(int columns);
    // Colour when standard output is a terminal and NO_COLOR is unset or empty
    // (noColor: the variable's value, null when unset).
    static bool WantsColor(bool stdoutIsTerminal, const char* noColor);

private:
    std::string LevelBar(float percent) const;

    bool m_color;
    int m_barWidth;
};

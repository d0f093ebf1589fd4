/*
 * Formats one sample as a line of text with two level bars, or as a JSON object. The text form
 * limits levels, time and decibels to keep its columns steady; the JSON form only rounds. Bar
 * width and colour are fixed at construction, and the static helpers work out suitable values for
 * both from the terminal.
 */
#include "kmVox/CVoxLineFormatter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kmVox/kmVoxJson.h"

namespace {

// To 1/scale: the division gives the double nearest to the decimal, which
// prints in its short form.
double Round(double value, double scale) {
    // A float 0.1 widened to 0.10000000149 with scale 10 becomes 1 / 10, the double 0.1.
    return std::round(value * scale) / scale;
}

float Clamp(float percent) {
    if (!(percent > 0.0f)) // also NaN
        return 0.0f;
    return std::min(percent, 100.0f);
}

} // namespace

CVoxLineFormatter::CVoxLineFormatter(bool color, int barWidth)
    : m_color(color), m_barWidth(std::max(barWidth, 1)) {}

std::string CVoxLineFormatter::Bar(float percent, int width) {
    if (width <= 0)
        return {};
    // Halves round up: 50 percent of 5 cells is 2.5, which gives "###--".
    const int filled = static_cast<int>(std::lround(Clamp(percent) / 100.0 * width));
    return std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(width - filled), '-');
}

std::string CVoxLineFormatter::LevelBar(float percent) const {
    const std::string bar = Bar(percent, m_barWidth);
    if (!m_color)
        return bar;
    // The first '-' marks the end of the filled part; a full bar has none, and then its whole
    // length is coloured.
    const size_t filled = bar.find('-') == std::string::npos ? bar.size() : bar.find('-');
    if (filled == 0)
        return bar;
    // The colour follows the exact level, not the rounded number of cells.
    const float level = Clamp(percent);
    const char* colour = level >= kRedFrom ? "\x1b[31m" : level >= kYellowFrom ? "\x1b[33m" : "\x1b[32m";
    return colour + bar.substr(0, filled) + "\x1b[0m" + bar.substr(filled);
}

std::string CVoxLineFormatter::TextLine(const kmVoxSample& sample) const {
    char time[32], levels[2][16], peak[64];
    // The upper limit, 999999.9, just fills the 8 places of the format.
    std::snprintf(time, sizeof time, "%8.1f s", std::clamp(sample.t, 0.0, 999999.9));
    std::snprintf(levels[0], sizeof levels[0], "%5.1f %%", Clamp(sample.capture));
    std::snprintf(levels[1], sizeof levels[1], "%5.1f %%", Clamp(sample.render));
    std::snprintf(peak, sizeof peak, "peak %7.1f Hz %6.1f dB", sample.peak.hz,
                  std::clamp(sample.peak.db, -999.9, 999.9));
    return std::string(time) + "  in [" + LevelBar(sample.capture) + "] " + levels[0] + "  out [" +
           LevelBar(sample.render) + "] " + levels[1] + "  " + peak;
}

std::string CVoxLineFormatter::JsonLine(const kmVoxSample& sample) {
    return "{\"t\":" + kmVoxJsonNumber(Round(sample.t, 1000)) +
           ",\"capture\":" + kmVoxJsonNumber(Round(sample.capture, 10)) +
           ",\"render\":" + kmVoxJsonNumber(Round(sample.render, 10)) +
           ",\"peak_hz\":" + kmVoxJsonNumber(sample.peak.hz) +
           ",\"peak_db\":" + kmVoxJsonNumber(Round(sample.peak.db, 10)) +
           ",\"peak_bin\":" + std::to_string(sample.peak.bin) + "}";
}

int CVoxLineFormatter::BarWidthFor(int columns) {
    constexpr int kMinBar = 5;
    // Everything but the two bars (bars of one character each).
    const int fixed = static_cast<int>(CVoxLineFormatter(false, 1).TextLine(kmVoxSample{}).size()) - 2;
    // One column stays free. With each number at its minimum width the fixed text takes 68
    // characters, so 80 columns give (80 - 1 - 68) / 2 = 5 cells for each bar.
    return std::clamp((columns - 1 - fixed) / 2, kMinBar, kBarWidth);
}

bool CVoxLineFormatter::WantsColor(bool stdoutIsTerminal, const char* noColor) {
    // An empty value counts as not set and leaves colour on.
    return stdoutIsTerminal && (noColor == nullptr || noColor[0] == '\0');
}

// The monitor line (bars, text, JSON), the spectrum peak and the device list,
// without the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "kmVox/CVoxDeviceList.h"
#include "kmVox/CVoxLineFormatter.h"
#include "kmVox/kmVoxPeakBin.h"
#include "kmVoxTestJson.h"

namespace {

using kmvoxtest::JsonValue;
using kmvoxtest::ParseJson;

// Takes out colour sequences, ESC [ numbers m, and nothing else: "\x1b[32m##\x1b[0m--" becomes
// "##--". Another kind of escape sequence would stay in the text and make the comparison with the
// plain line fail.
std::string StripColour(const std::string& text) {
    return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), "");
}

kmVoxSample Sample(double t, float capture, float render, int bin, double db) {
    kmVoxSample s;
    s.t = t;
    s.capture = capture;
    s.render = render;
    s.peak.bin = bin;
    s.peak.hz = bin * kmVoxBinHz;
    s.peak.db = db;
    return s;
}

TEST(LineFormatter, BarsFillTheirShareOfTheWidth) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The filled part is percent * width / 100, rounded to the nearest cell and kept within 0 and
    // the width. Of 20 cells 2.4 % is 0.48 and fills none, 2.6 % is 0.52 and fills one; 50 % of a
    // single cell is exactly half and rounds up. A level that is not a number fills nothing.
    const std::vector<std::tuple<float, int, int>> cases = {
        // percent, width, filled
        {0.0f, 20, 0},   {0.1f, 20, 0},   {2.4f, 20, 0},    {2.6f, 20, 1},    {50.0f, 20, 10},
        {85.0f, 20, 17}, {99.9f, 20, 20}, {100.0f, 20, 20}, {150.0f, 20, 20}, {-5.0f, 20, 0},
        {nan, 20, 0},    {33.0f, 10, 3},  {50.0f, 1, 1},    {49.0f, 1, 0},
    };
    for (const auto& [percent, width, filled] : cases) {
        SCOPED_TRACE(std::to_string(percent) + " % of " + std::to_string(width));
        const std::string bar = CVoxLineFormatter::Bar(percent, width);
        // The filled count of a row must not exceed its width, because a negative length would
        // turn into a huge one here.
        EXPECT_EQ(bar, std::string(filled, '#') + std::string(width - filled, '-'));
    }
    EXPECT_EQ(CVoxLineFormatter::Bar(50.0f, 0), "");
}

TEST(LineFormatter, TextLineKeepsItsWidthAndColoursOnlyTheFilledPart) {
    const CVoxLineFormatter plain(false);
    // From the shortest values to long ones: bin 1 is 11.7 Hz and bin 2047 is 23988.3 Hz. Equal
    // lengths matter where a line is drawn over the one before, as a shorter one would leave old
    // characters behind.
    const std::vector<kmVoxSample> samples = {Sample(0.1, 0.1f, 0.1f, 1, -160.0),
                                              Sample(12.3, 52.0f, 85.0f, 85, 14.94),
                                              Sample(12345.6, 100.0f, 100.0f, 2047, 120.0)};
    const std::string first = plain.TextLine(samples[0]);
    for (const kmVoxSample& s : samples)
        EXPECT_EQ(plain.TextLine(s).size(), first.size()) << plain.TextLine(s);
    // Traced by hand: 52 % of 20 cells is 10.4, so 10 are filled, and 85 % is 17. The peak at
    // 996.09375 Hz is shown as 996.1 and 14.94 dB as 14.9.
    EXPECT_EQ(plain.TextLine(samples[1]),
              "    12.3 s  in [##########----------]  52.0 %  out [#################---]  85.0 %  "
              "peak   996.1 Hz   14.9 dB");

    // With the colours taken out the line must equal the plain one, so colour adds nothing
    // visible. The sequence opens right after the bracket and closes before the first dash.
    const CVoxLineFormatter colour(true);
    for (const kmVoxSample& s : samples)
        EXPECT_EQ(StripColour(colour.TextLine(s)), plain.TextLine(s));
    // green below 75 %, yellow from 75 %, red from 90 %; an empty bar has none
    EXPECT_EQ(colour.TextLine(Sample(1, 50.0f, 0.0f, 85, 0)).find("\x1b[32m##########\x1b[0m----------"),
              colour.TextLine(Sample(1, 50.0f, 0.0f, 85, 0)).find("in [") + 4);
    // 80 % fills 16 cells, all in the one colour of the level; the bar is not split into zones.
    EXPECT_NE(colour.TextLine(Sample(1, 80.0f, 0.0f, 85, 0)).find("\x1b[33m################\x1b[0m"),
              std::string::npos);
    // The output bar follows the same limits as the input bar: 95 % fills 19 cells in red.
    EXPECT_NE(colour.TextLine(Sample(1, 0.0f, 95.0f, 85, 0)).find("\x1b[31m###################\x1b[0m"),
              std::string::npos);
    EXPECT_EQ(colour.TextLine(Sample(1, 0.0f, 0.0f, 85, 0)).find('\x1b'), std::string::npos);
}

TEST(LineFormatter, JsonLineReadsBackWithItsKeysAndRoundedValues) {
    // Time is rounded to three decimals, levels and dB to one, and the frequency is left as it is.
    const std::string line = CVoxLineFormatter::JsonLine(Sample(1.23456, 52.349f, 0.1f, 85, 14.9449));
    // The line end is left to the caller.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const std::optional<JsonValue> json = ParseJson(line);
    ASSERT_TRUE(json) << line;
    EXPECT_EQ(json->keys,
              (std::vector<std::string>{"t", "capture", "render", "peak_hz", "peak_db", "peak_bin"}));
    EXPECT_DOUBLE_EQ((*json)["t"].number, 1.235);
    EXPECT_DOUBLE_EQ((*json)["capture"].number, 52.3);
    // 0.1f is about 0.1000000015 as a double, so this holds only if the value is rounded before it
    // is written.
    EXPECT_DOUBLE_EQ((*json)["render"].number, 0.1);
    EXPECT_DOUBLE_EQ((*json)["peak_hz"].number, 996.09375);
    EXPECT_DOUBLE_EQ((*json)["peak_db"].number, 14.9);
    EXPECT_DOUBLE_EQ((*json)["peak_bin"].number, 85);
    // short forms, no float noise
    EXPECT_NE(line.find("\"capture\":52.3,"), std::string::npos) << line;

    // A level that is not a number (never from the engine) still gives valid JSON.
    const std::string odd = CVoxLineFormatter::JsonLine(Sample(0, std::nanf(""), 0, 1, -160));
    ASSERT_TRUE(ParseJson(odd)) << odd;
    // JSON has no way to write NaN, so the value becomes null and the key stays.
    EXPECT_EQ((*ParseJson(odd))["capture"].type, JsonValue::Type::Null);
}

TEST(LineFormatter, BarsShrinkToKeepTheLineWithinTheTerminal) {
    // Fills each number field of the line to its full width, so the length measured below is the
    // longest one to plan for.
    const kmVoxSample widest = Sample(999999.9, 100.0f, 100.0f, 2047, -999.9);
    // The text line above has 108 characters with two bars of 20, so 68 belong to the rest. 79
    // columns just fit bars of 5 (68 + 10 = 78) and 109 just fit bars of 20 (68 + 40 = 108). In
    // between the bars shrink: 100 columns leave room for 15 each.
    for (const int columns : {79, 80, 100, 109, 120, 200}) {
        SCOPED_TRACE(columns);
        const int bar = CVoxLineFormatter::BarWidthFor(columns);
        EXPECT_GE(bar, 5);
        EXPECT_LE(bar, CVoxLineFormatter::kBarWidth);
        // One column stays free, because a line that fills the last one can make a terminal wrap.
        EXPECT_LE(static_cast<int>(CVoxLineFormatter(false, bar).TextLine(widest).size()), columns - 1);
    }
    EXPECT_EQ(CVoxLineFormatter::BarWidthFor(200), CVoxLineFormatter::kBarWidth);
    EXPECT_EQ(CVoxLineFormatter::BarWidthFor(20), 5); // never below 5, even if it wraps
}

TEST(LineFormatter, ColourOnlyOnATerminalWithoutNoColor) {
    // The second argument is the value of NO_COLOR, null when it is not set. An empty value counts
    // as not set; a value such as "1" turns colour off.
    EXPECT_TRUE(CVoxLineFormatter::WantsColor(true, nullptr));
    EXPECT_TRUE(CVoxLineFormatter::WantsColor(true, ""));
    EXPECT_FALSE(CVoxLineFormatter::WantsColor(true, "1"));
    EXPECT_FALSE(CVoxLineFormatter::WantsColor(false, nullptr));
}

TEST(SpectrumPeak, StrongestBinOfOneTo2047OnTheViewsScale) {
    std::vector<float> power(4096, 1e-12f);
    power[0] = 1e9f;    // DC is left out
    power[3000] = 1e9f; // beyond the bins that carry power
    power[84] = 2.0e5f;
    power[85] = 3.0e5f;
    power[86] = 1.0e5f;
    int highestAsked = 0;
    // The search asks a function for the power of each bin, which lets the test see how far it
    // reads.
    const kmVoxSpectrumPeak peak = kmVoxFindSpectrumPeak([&](int bin) {
        highestAsked = std::max(highestAsked, bin);
        return power.at(static_cast<size_t>(bin));
    });
    // Bins 0 and 3000 hold far more power than bin 85, so reading either would also give the wrong
    // peak.
    EXPECT_EQ(highestAsked, 2047);
    EXPECT_EQ(peak.bin, 85);
    EXPECT_DOUBLE_EQ(peak.hz, 996.09375);
    // Power 3.0e5 is 54.77 dB, and the 40 dB of the view's top are taken off: 14.77 dB.
    EXPECT_NEAR(peak.db, 10.0 * std::log10(3.0e5) - 40.0, 1e-6);

    // 10^4 is the top of the view: 0 dB
    power.assign(4096, 0.0f);
    power[2047] = 1e4f;
    EXPECT_EQ(kmVoxFindSpectrumPeak([&](int bin) { return power[static_cast<size_t>(bin)]; }).bin, 2047);
    EXPECT_NEAR(kmVoxFindSpectrumPeak([&](int bin) { return power[static_cast<size_t>(bin)]; }).db, 0.0,
                1e-6);
}

TEST(SpectrumPeak, SilenceAndTiesGiveTheLowestBinAtTheFloor) {
    // Zero power has no logarithm. The floor of -160 dB is what a power of 1e-12 gives: -120 - 40.
    const kmVoxSpectrumPeak silent = kmVoxFindSpectrumPeak([](int) { return 0.0f; });
    EXPECT_EQ(silent.bin, 1);
    EXPECT_NEAR(silent.db, -160.0, 1e-9);
    const kmVoxSpectrumPeak tie =
        kmVoxFindSpectrumPeak([](int bin) { return bin == 40 || bin == 90 ? 5.0f : 1.0f; });
    EXPECT_EQ(tie.bin, 40);
    // Nothing compares greater than NaN, so a search that took bin 7 as its best would stay there.
    // It must pass over it and find bin 9.
    const kmVoxSpectrumPeak odd = kmVoxFindSpectrumPeak([](int bin) {
        return bin == 7 ? std::nanf("") : bin == 9 ? 2.0f : 1.0f;
    });
    EXPECT_EQ(odd.bin, 9);
}

// A list whose texts need care in both formats: quotes, a backslash, a line break, a tab, a
// control character and a letter of two bytes.
CVoxDeviceList OddNames() {
    CVoxDeviceList list;
    list.products.push_back({"Q3000", "Kelmarine \"Q\" 3000", 1, 16, "DspTuner1"});
    kmVoxMicrophone paired;
    paired.serial = "SN-1";
    paired.product = "Q3000";
    paired.friendlyName = "Kelmarine Q3000";
    paired.manufacturer = "KELMARINE";
    paired.api = 1;
    paired.fw = 16;
    paired.hasEndpoint = true;
    paired.endpointId = "source:kmmicsim_SN-1";
    paired.endpointName = "Mikrofon (Q3000) \\ line\n2\t\x01";
    // The copy keeps the endpoint's id and name although hasEndpoint becomes false below. The
    // formatters must go by the flag, or the lone microphone would show the endpoint of the other
    // one.
    kmVoxMicrophone lone = paired;
    lone.serial = "SN-Ärger";
    lone.hasEndpoint = false;
    lone.api = 255;
    list.microphones = {paired, lone};
    // Both entries have the same id, as the default is the same sink under a second name; the
    // index tells them apart.
    list.outputs = {{0, "Default", "sink:km_null"}, {1, "KmNullOutput", "sink:km_null"}};
    return list;
}

TEST(DeviceList, JsonDocumentReadsBackWithEveryText) {
    const CVoxDeviceList list = OddNames();
    const std::string text = list.FormatJson();
    const std::optional<JsonValue> json = ParseJson(text);
    ASSERT_TRUE(json) << text;
    // Sizes are asserted before an entry is used, so a short list ends the test instead of reading
    // past its end.
    ASSERT_EQ((*json)["products"].items.size(), 1u);
    EXPECT_EQ((*json)["products"][0]["friendly_name"].text, "Kelmarine \"Q\" 3000");
    EXPECT_EQ((*json)["products"][0]["fw"].number, 16);
    ASSERT_EQ((*json)["microphones"].items.size(), 2u);
    const JsonValue& paired = (*json)["microphones"][0];
    EXPECT_EQ(paired["serial"].text, "SN-1");
    EXPECT_EQ(paired["endpoint"]["id"].text, "source:kmmicsim_SN-1");
    EXPECT_EQ(paired["endpoint"]["name"].text, "Mikrofon (Q3000) \\ line\n2\t\x01");
    const JsonValue& lone = (*json)["microphones"][1];
    EXPECT_EQ(lone["serial"].text, "SN-Ärger");
    EXPECT_EQ(lone["api"].number, 255);
    EXPECT_EQ(lone["endpoint"].type, JsonValue::Type::Null);
    ASSERT_EQ((*json)["outputs"].items.size(), 2u);
    EXPECT_EQ((*json)["outputs"][1]["index"].number, 1);
    EXPECT_EQ((*json)["outputs"][1]["name"].text, "KmNullOutput");

    const std::optional<JsonValue> empty = ParseJson(CVoxDeviceList().FormatJson());
    ASSERT_TRUE(empty);
    EXPECT_TRUE((*empty)["microphones"].items.empty());
}

TEST(DeviceList, TableAlignsColumnsAndShowsNoneForAnUnpairedMicrophone) {
    CVoxDeviceList list = OddNames();
    // A printable name, so that the whole row can be compared.
    list.microphones[0].endpointName = "Microphone (Q3000)";
    const std::string table = list.FormatTable();
    EXPECT_NE(table.find("Products (1)\n"), std::string::npos) << table;
    EXPECT_NE(table.find("Microphones (2)\n"), std::string::npos) << table;
    // Columns are two spaces apart and as wide as their longest entry or heading. SN-Ärger has 8
    // characters, so SN-1 is followed by 4 spaces of padding and 2 of gap; 255 makes the api
    // column 3 wide. The last cell of a row gets no padding.
    EXPECT_NE(
        table.find(
            "  SN-1      Q3000    Kelmarine Q3000  1    16  source:kmmicsim_SN-1  Microphone (Q3000)\n"),
        std::string::npos)
        << table;
    // the serial with a two-byte letter is as wide in characters as its column
    EXPECT_NE(table.find("  SN-Ärger  Q3000    Kelmarine Q3000  255  16  none\n"), std::string::npos)
        << table;
    EXPECT_NE(table.find("  1  KmNullOutput  sink:km_null\n"), std::string::npos) << table;
    EXPECT_NE(CVoxDeviceList().FormatTable().find("Microphones (0)\n"), std::string::npos);
}

TEST(DeviceList, TableShowsDeviceNamesWithoutControlCharacters) {
    CVoxDeviceList list = OddNames();
    // ESC ]0; starts a sequence that sets a terminal's title and the BEL ends it. Printed as it
    // is, a device name could act on the terminal instead of being shown.
    list.microphones[0].product = "Q3000\x1B]0;owned\x07";
    list.outputs[0].name = "Null\r\nOutput";
    const std::string table = list.FormatTable();
    EXPECT_EQ(table.find('\x1B'), std::string::npos) << table;
    EXPECT_EQ(table.find('\r'), std::string::npos) << table;
    EXPECT_NE(table.find("Q3000?]0;owned?"), std::string::npos) << table;
    // Each control character becomes one question mark, so the line break of two characters gives
    // two and the row stays on one line.
    EXPECT_NE(table.find("Null??Output"), std::string::npos) << table;
}

} // namespace

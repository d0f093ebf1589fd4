/*
 * Holds the ribbon's content as constant data and answers lookups on it, so that adding an element
 * is mostly a new row. Row order matters: it decides the order of the panels and the order in
 * which elements are added to a column. Image indices count within one category, so index 0 means
 * a different picture in each. The two lists of numbers at the end feed the wave scale combo and
 * the opacity palette.
 */
#include "kmRibbonTable.h"

#include <map>

#include "CLangManager.h"
#include "kmStudioIds.h"

namespace {

using K = kmRibbonKind;

// category, panel, kind, id, label, description, large image, column
const std::vector<kmRibbonElement> kTable{
    // Preview
    {4000, 4013, K::Combo, 33024, 33024, 33119, -1, 0},
    {4000, 4013, K::Slider, 33023, 0, 0, -1, 0},
    {4000, 4013, K::Check, 33025, 33025, 33120, -1, 0},
    {4000, 4012, K::Color, 33007, 33007, 33107, 0, 0},
    {4000, 4012, K::Color, 33008, 33008, 33108, 1, 1},
    {4000, 4020, K::Color, 33011, 33011, 33111, 2, 0},
    {4000, 4020, K::Color, 33012, 33012, 33112, 3, 1},
    {4000, 4020, K::Color, 33013, 33013, 33113, 4, 2},
    {4000, 4019, K::Menu, 4030, 4030, 4031, 5, 0},
    {4000, 4032, K::Button, 33160, 33160, 33164, 6, 0},
    {4000, 4032, K::Button, 33161, 33161, 33165, 7, 1},
    {4000, 4032, K::Button, 33162, 33162, 33166, 8, 2},
    {4000, 4032, K::Button, 33163, 33163, 33167, 9, 3},
    // Waveform
    {4002, 4014, K::Label, 0, 3016, 0, -1, 0},
    {4002, 4014, K::Combo, 33026, 0, 3016, -1, 0},
    {4002, 4015, K::Toggle, 33019, 33019, 33114, 0, 0},
    {4002, 4015, K::Toggle, 33020, 33020, 33115, 1, 1},
    {4002, 4021, K::Color, 32900, 32900, 33109, 2, 0},
    {4002, 4026, K::Toggle, 32930, 32930, 32931, 6, 0},
    {4002, 4026, K::Toggle, 32932, 32932, 32933, 7, 1},
    // Spectrum
    {4003, 4016, K::Label, 0, 3014, 0, -1, 0},
    {4003, 4016, K::Label, 0, 3015, 0, -1, 0},
    {4003, 4016, K::Label, 0, 0, 0, -1, 0},
    {4003, 4016, K::Combo, 33027, 0, 3014, -1, 1},
    {4003, 4016, K::Combo, 33028, 0, 3015, -1, 1},
    {4003, 4017, K::Toggle, 33021, 33021, 33116, 0, 0},
    {4003, 4017, K::Toggle, 33022, 33022, 33117, 1, 1},
    {4003, 4022, K::Color, 32908, 32908, 32909, 2, 0},
    {4003, 4022, K::Palette, 32912, 32912, 32913, 3, 1},
    {4003, 4022, K::Color, 32916, 32916, 32917, 12, 2},
    {4003, 4022, K::Toggle, 32920, 32920, 0, 17, 3},
    {4003, 33134, K::ColorSmall, 33015, 33015, 33135, 8, 0},
    {4003, 33134, K::ToggleSmall, 33036, 33036, 33140, 13, 0},
    {4003, 33134, K::ToggleSmall, 33040, 33040, 33144, 21, 0},
    {4003, 33134, K::ColorSmall, 33016, 33016, 33136, 9, 1},
    {4003, 33134, K::ToggleSmall, 33037, 33037, 33141, 14, 1},
    {4003, 33134, K::ToggleSmall, 33041, 33041, 33145, 22, 1},
    {4003, 33134, K::ColorSmall, 33017, 33017, 33137, 10, 2},
    {4003, 33134, K::ToggleSmall, 33038, 33038, 33142, 15, 2},
    {4003, 33134, K::ToggleSmall, 33042, 33042, 33146, 23, 2},
    {4003, 33134, K::ColorSmall, 33018, 33018, 33138, 11, 3},
    {4003, 33134, K::ToggleSmall, 33039, 33039, 33143, 16, 3},
    {4003, 33134, K::ToggleSmall, 33043, 33043, 33147, 24, 3},
};

// The order in which the categories are added to the ribbon. A category used in the table must be
// listed here too, or kmBuildRibbon throws when it looks it up.
const std::vector<unsigned> kCategories{4000, 4002, 4003};

// The large image lists of the three categories, by index.
const std::map<unsigned, std::map<int, const char*>> kImages{
    {4000,
     {{0, "axis"},
      {1, "background"},
      {2, "peak-normal"},
      {3, "peak-mid"},
      {4, "peak-max"},
      {5, "plugins"},
      {6, "record"},
      {7, "play"},
      {8, "folder"},
      {9, "room-check"}}},
    {4002, {{0, "wave-log"}, {1, "wave-line"}, {2, "wave-color"}, {6, "wave-reverse"}, {7, "wave-forward"}}},
    {4003,
     {{0, "curve-lines"},
      {1, "curve-bars"},
      {2, "curve-color"},
      {3, "opacity"},
      {8, "label-lpf"},
      {9, "label-hpf1"},
      {10, "label-hpf2"},
      {11, "label-eq"},
      {12, "hold-color"},
      {13, "show-lpf"},
      {14, "show-hpf1"},
      {15, "show-hpf2"},
      {16, "show-eq"},
      {17, "show-hold"},
      {21, "show-lpf-v2"},
      {22, "show-hpf1-v2"},
      {23, "show-hpf2-v2"},
      {24, "show-eq-v2"}}},
};

// Position counts as well as value: item i takes the text id TextWaveScaleFirst + i, so an entry
// added or moved here needs the texts changed in step.
const std::vector<int> kWaveScales{480, 240, 120, 60, 24, 12, 6, 3, 1};
const std::vector<int> kOpacities{100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 5};

} // namespace

// The reference stays good until the program ends. The table is built during static
// initialisation, so another file's static initialiser must not rely on it.
const std::vector<kmRibbonElement>& kmRibbonTable() {
    return kTable;
}

const std::vector<unsigned>& kmRibbonCategories() {
    return kCategories;
}

// Resource path of an image, or an empty string when the category or the index is unknown.
// Category 4003 with index 12 gives ":/studio/icons/hold-color.svg"; -1 is in no list and so gives
// the empty string. The indices have gaps (4002 has no 3, 4 or 5), so they are looked up as keys
// and not as positions.
QString kmRibbonImage(unsigned category, int index) {
    auto list = kImages.find(category);
    if (list == kImages.end())
        return {};
    auto image = list->second.find(index);
    if (image == list->second.end())
        return {};
    return QStringLiteral(":/studio/icons/%1.svg").arg(QString::fromLatin1(image->second));
}

// Items of a combo in display order, each with the number the combo keeps as its item data. An id
// without a case gives an empty list, not an error.
std::vector<kmComboItem> kmComboItems(unsigned id) {
    std::vector<kmComboItem> items;
    switch (id) {
    case kmId::WaveScale:
        // Pairs texts and scales by position: the first item carries 480, the ninth and last
        // carries 1.
        for (size_t i = 0; i < kWaveScales.size(); ++i)
            items.push_back({ResStr(kmId::TextWaveScaleFirst + static_cast<unsigned>(i)), kWaveScales[i]});
        break;
    case kmId::WindowFunc:
        // The data equals the item's index, 0 to 9; the ten text ids must follow one another in
        // that order.
        for (int i = 0; i < 10; ++i)
            items.push_back({ResStr(kmId::TextWindowFuncFirst + static_cast<unsigned>(i)), i});
        break;
    case kmId::SpectrumBound:
        // Both ends are included, which makes 19 items from 20 to 200. The text shows a minus sign
        // but the data is positive: "-20" carries 20, so a reader of the data has to apply the
        // sign itself.
        for (int bound = 20; bound <= 200; bound += 10)
            items.push_back({QStringLiteral("-%1").arg(bound), bound});
        break;
    default:
        break;
    }
    return items;
}

const std::vector<int>& kmOpacityValues() {
    return kOpacities;
}

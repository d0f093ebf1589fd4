/*
 * Supplies the colour groups of a picker: ten theme colours, fifty shades derived from them, and
 * ten standard colours. The shade table says how far each theme colour goes towards black or
 * white, and kmShade applies that step. The list is built on the first call and shared afterwards.
 * Each entry's command id is a base plus its position, so reordering a table changes which colour
 * an id means.
 */
#include "kmColorLists.h"

#include <array>
#include <cmath>

#include "kmStudioIds.h"

namespace {

// White can only be darkened and black only lightened, as the opposite step would leave them
// unchanged.
constexpr std::array<std::array<kmShadeStep, 4>, 5> kShadeRows{{
    // white, black, tan, the seven accents
    {{{true, 5}, {false, 50}, {true, 10}, {false, 80}}},
    {{{true, 15}, {false, 35}, {true, 25}, {false, 60}}},
    {{{true, 25}, {false, 25}, {true, 35}, {false, 40}}},
    {{{true, 35}, {false, 15}, {true, 50}, {true, 25}}},
    {{{true, 50}, {false, 5}, {true, 90}, {true, 50}}},
}};

// The first three places must stay white, black and tan, because kmShadeStepOf picks their steps
// by column.
constexpr std::array<std::array<int, 3>, 10> kTheme{{
    {255, 255, 255},
    {0, 0, 0},
    {238, 236, 225},
    {31, 73, 125},
    {79, 129, 189},
    {192, 80, 77},
    {155, 187, 89},
    {128, 100, 162},
    {75, 172, 198},
    {245, 150, 70},
}};

// Needs as many entries as kTheme, since one loop indexes both.
constexpr std::array<std::array<int, 3>, 10> kStandard{{
    {200, 15, 18},
    {255, 20, 24},
    {255, 191, 40},
    {255, 255, 49},
    {138, 207, 87},
    {0, 175, 84},
    {0, 174, 238},
    {0, 111, 189},
    {0, 36, 95},
    {114, 50, 157},
}};

QColor Rgb(const std::array<int, 3>& c) {
    return QColor(c[0], c[1], c[2]);
}

} // namespace

// Columns 3 to 9 share the last entry: row 0, column 7 is 80 percent lighter. Neither index is
// range-checked; row must be 0 to 4.
kmShadeStep kmShadeStepOf(int row, int column) {
    return kShadeRows[static_cast<size_t>(row)][static_cast<size_t>(column < 3 ? column : 3)];
}

// White darkened by 5 percent gives 0.95 * 255 = 242.25, so 242. The added 0.001 keeps a product
// just under a whole number through float error from losing a step.
QColor kmShade(const QColor& color, kmShadeStep step) {
    const float share = static_cast<float>(step.percent) / 100.0f;
    // Round the channels down as integer colour arithmetic does.
    const auto channel = [](float value) { return static_cast<int>(std::floor(value * 255.0f + 0.001f)); };
    if (step.darker) {
        // A shade: every channel towards black by the same share, so the hue
        // and the saturation stay.
        return QColor(channel(color.redF() * (1.0f - share)), channel(color.greenF() * (1.0f - share)),
                      channel(color.blueF() * (1.0f - share)));
    }
    // A tint: the lightness towards white.
    float h = 0, s = 0, l = 0, a = 0;
    color.getHslF(&h, &s, &l, &a);
    // A lightness of 0.2 with a share of 0.8 becomes 0.2 + 0.8 * 0.8 = 0.84.
    l = l + (1.0f - l) * share;
    // Qt reports a negative hue for greys; 0 can replace it because their saturation is 0.
    const QColor tinted = QColor::fromHslF(h < 0 ? 0 : h, s, l);
    return QColor(channel(tinted.redF()), channel(tinted.greenF()), channel(tinted.blueF()));
}

const std::vector<kmColorGroup>& kmColorGroups() {
    static const std::vector<kmColorGroup> groups = [] {
        std::vector<kmColorGroup> made(3);
        made[0].titleId = kmId::TextThemeColors;
        made[1].titleId = 0;
        made[2].titleId = kmId::TextStandardColors;
        for (unsigned i = 0; i < kTheme.size(); ++i) {
            made[0].colors.push_back({Rgb(kTheme[i]), kmId::TextThemeColorFirst + i});
            made[2].colors.push_back({Rgb(kStandard[i]), kmId::TextStdColorFirst + i});
        }
        // Row by row, so row 2, column 3 gets offset 23.
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 10; ++column)
                made[1].colors.push_back(
                    {kmShade(Rgb(kTheme[static_cast<size_t>(column)]), kmShadeStepOf(row, column)),
                     kmId::TextShadeFirst + static_cast<unsigned>(row * 10 + column)});
        return made;
    }();
    return groups;
}

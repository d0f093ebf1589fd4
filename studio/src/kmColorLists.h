// The colours every colour button of the ribbon offers: ten theme colours, fifty
// shades of them (five rows of ten) and ten standard colours, each with the id
// of its name text. Built once per process.
#pragma once

#include <QColor>
#include <QString>

#include <vector>

struct kmNamedColor {
    QColor color;
    unsigned nameId; // text id of its name
};

struct kmColorGroup {
    unsigned titleId; // 0: no title (the shades, shown as one block under the theme colours)
    std::vector<kmNamedColor> colors;
};

// One step of a shade row: darker or lighter by a percentage.
struct kmShadeStep {
    bool darker;
    int percent;
};
// The step of shade row 0..4 for theme colour column 0..9.
kmShadeStep kmShadeStepOf(int row, int column);
// A colour made darker (every channel towards black by the share) or lighter
// (its HSL lightness towards white by the share).
QColor kmShade(const QColor& color, kmShadeStep step);

// Theme colours, shades, standard colours, in this order.
const std::vector<kmColorGroup>& kmColorGroups();

// Windows colour values (0x00BBGGRR) and QColor.
inline QColor kmColorFromRef(unsigned long ref) {
    return QColor(static_cast<int>(ref & 0xFF), static_cast<int>((ref >> 8) & 0xFF),
                  static_cast<int>((ref >> 16) & 0xFF));
}
inline unsigned long kmColorToRef(const QColor& color) {
    return static_cast<unsigned long>(color.red()) | (static_cast<unsigned long>(color.green()) << 8) |
           (static_cast<unsigned long>(color.blue()) << 16);
}

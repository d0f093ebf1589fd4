// The ribbon as one table: every category, panel and element with its id,
// label, description, image and layout column. CRibbonBuilder turns it into
// widgets with one loop.
#pragma once

#include "kmStudioLook/kmViewSettings.h" // kmLabelBit

#include <QString>

#include <vector>

enum class kmRibbonKind {
    Combo,       // combo box, 200 px, not editable (label beside it when it has one)
    Slider,      // slider 0..1000 with zoom buttons, 220 px
    Check,       // check box
    Label,       // a text
    Color,       // large colour button
    ColorSmall,  // small colour button
    Toggle,      // large button with a check state
    ToggleSmall, // small button with a check state
    Palette,     // large palette button
    Menu,        // large button that opens a menu the frame fills (no command of its own)
    Button,      // large button with a command and no check state
};

struct kmRibbonElement {
    unsigned category; // text id of the category
    unsigned panel;    // text id of the panel
    kmRibbonKind kind;
    unsigned id;    // command id (0: none)
    unsigned label; // text id of the label (0: none)
    unsigned desc;  // text id of the description (0: none)
    int image;      // index in the category's large image list (-1: none)
    int column;     // layout column inside the panel
};

const std::vector<kmRibbonElement>& kmRibbonTable();
// The categories in order, and the SVG of an image index of a category.
const std::vector<unsigned>& kmRibbonCategories();
QString kmRibbonImage(unsigned category, int index);

// Combo contents: the wave scales (data), window functions (by index), spectrum bounds (data).
struct kmComboItem {
    QString text;
    int data;
};
std::vector<kmComboItem> kmComboItems(unsigned id);
// Opacity palette: item data 100, 90, ... 10, 5.
const std::vector<int>& kmOpacityValues();

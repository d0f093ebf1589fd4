// The studio's view settings, each declared once: the stored value it is (its
// name, type and default in the settings table), the ribbon element that
// changes it and how that element gives the value, whether start-up applies
// it, and how it applies to the engine and the three views. The studio's
// start-up and ribbon handlers use this table, and `kmvox snapshot` applies
// the defaults through it.
#pragma once

#include <functional>
#include <vector>

#include "kmStudioLook/kmSettingTable.h"

class CKMAudioEngine;
class CKMCorePeakWnd;
class CKMCoreSpectrumWnd;
class CKMCoreWaveformWnd;

// What a setting applies to; any of them may be null.
struct kmViewTargets {
    CKMAudioEngine* engine = nullptr;
    CKMCorePeakWnd* peak = nullptr;
    CKMCoreWaveformWnd* waveform = nullptr;
    CKMCoreSpectrumWnd* spectrum = nullptr;
};

// How the ribbon element of a setting gives its value.
enum class kmRibbonValue {
    Color,      // a colour button: the chosen colour
    ComboData,  // a combo box: the current item's data
    ComboIndex, // a combo box: the current index
    Palette,    // a palette button: the chosen item's data
    Choice,     // one button per value (radio-like)
    Toggle,     // one button: 1 and 0 in turn
    LabelBits,  // one button per bit (kmLabelBit)
};

struct kmRibbonChoice {
    unsigned id;
    int value;
};

struct kmViewSetting {
    kmSetting setting;
    kmRibbonValue ribbon;
    unsigned ribbonId;                   // the element (not for Choice and LabelBits)
    std::vector<kmRibbonChoice> choices; // Choice: its buttons
    bool atStart;                        // start-up applies it (the rest only when it changes)
    void (*apply)(const kmViewTargets& to, double value);
};

// The view settings, in the order start-up applies them.
const std::vector<kmViewSetting>& kmViewSettings();
// The row a ribbon command changes (its element, one of its choices or label
// buttons); null for any other command.
const kmViewSetting* kmViewSettingOfCommand(unsigned id);

// The label bit of a "Show LPF" ... "Show EQ [V2]" button (33036-33043: bits
// 0-3, then 8-11); 0 for any other id.
unsigned kmLabelBit(unsigned id);

// One setting changed: applied, and the views' colours made anew.
void kmApplyViewSetting(const kmViewSetting& row, double value, const kmViewTargets& to);
// Start-up: every setting marked so, with its value from `value`, the
// waveform and the spectrum shown, the colours made.
void kmApplyViewSettingsAtStart(const std::function<double(kmSetting)>& value, const kmViewTargets& to);

/*
 * Turns plain numbers into calls on the engine and the three views through one static table, whose
 * rows pair a setting with its ribbon element and a function that applies it. At start-up the rows
 * run in table order with values from the caller's function; later a ribbon command is looked up
 * by its id and the row found is applied with the new value. Both paths end by having the views
 * remake their colours. Nothing here stores a value, so keeping it is up to the caller.
 */
#include "kmStudioLook/kmViewSettings.h"

#include "kmAnalyzerViews/CKMCoreFrequencyWnd.h"
#include "kmAnalyzerViews/CKMCorePeakWnd.h"
#include "kmAnalyzerViews/CKMCoreWaveformWnd.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmStudioIds.h"

namespace {

using S = kmSetting;
using R = kmRibbonValue;
using T = kmViewTargets;

// A double holds every 32-bit integer exactly, so a colour such as 0x3232C8 comes through
// unchanged. A negative value must not get here, as its conversion to an unsigned type is
// undefined.
unsigned long Ref(double value) {
    return static_cast<unsigned long>(value);
}
// Drops the fraction instead of rounding: 1.9 becomes 1.
int Int(double value) {
    return static_cast<int>(value);
}

// Both plots share the axis and the background.
void Axis(const T& to, double v) {
    // Each view is tested on its own, so a caller with just one of the plots still gets its colour
    // set.
    if (to.waveform)
        to.waveform->SetAxisColor(Ref(v));
    if (to.spectrum)
        to.spectrum->SetAxisColor(Ref(v));
}
void Background(const T& to, double v) {
    if (to.waveform)
        to.waveform->SetBackgroundColor(Ref(v));
    if (to.spectrum)
        to.spectrum->SetBackgroundColor(Ref(v));
}

// A setter of one view, called when that view exists.
#define KM_PEAK(call)                                                                                        \
    [](const T& to, double v) {                                                                              \
        if (to.peak)                                                                                         \
            to.peak->call;                                                                                   \
    }
// The call is pasted in as text, so the v written in a table row is the lambda's own parameter.
// The lambdas capture nothing, which lets them convert to the plain function pointer in
// kmViewSetting::apply.
#define KM_WAVE(call)                                                                                        \
    [](const T& to, double v) {                                                                              \
        if (to.waveform)                                                                                     \
            to.waveform->call;                                                                               \
    }
#define KM_SPECTRUM(call)                                                                                    \
    [](const T& to, double v) {                                                                              \
        if (to.spectrum)                                                                                     \
            to.spectrum->call;                                                                               \
    }

// Built on the first call and then kept, so pointers to its rows stay valid. The order matters
// twice: start-up applies the rows from top to bottom, and a command gets the first row that
// matches. A ribbonId of 0 means no single element: the row has its buttons in choices, uses the
// label bits or, like ColorWaveOut, has no ribbon command at all.
const std::vector<kmViewSetting>& Table() {
    static const std::vector<kmViewSetting> table{
        // The engine's switches first, then the meter, the waveform and the spectrum.
        {S::WindowFunc,
         R::ComboIndex,
         kmId::WindowFunc,
         {},
         true,
         [](const T& to, double v) {
             if (to.engine)
                 to.engine->SetWhichFunction(Int(v));
         }},
        {S::WaveScale,
         R::ComboData,
         kmId::WaveScale,
         {},
         true,
         [](const T& to, double v) {
             // The engine and the waveform get the same scale, so a change has to reach both.
             if (to.engine)
                 to.engine->SetWaveScale(Int(v));
             if (to.waveform)
                 to.waveform->SetWaveScale(Int(v));
         }},
        {S::ColorPeakMin, R::Color, kmId::ColorPeakMin, {}, true, KM_PEAK(SetColorMIN(Ref(v)))},
        {S::ColorPeakMid, R::Color, kmId::ColorPeakMid, {}, true, KM_PEAK(SetColorMID(Ref(v)))},
        {S::ColorPeakMax, R::Color, kmId::ColorPeakMax, {}, true, KM_PEAK(SetColorMAX(Ref(v)))},
        {S::ModeWave,
         R::Choice,
         0,
         {{kmId::ModeWaveLog, 0}, {kmId::ModeWaveLine, 1}},
         true,
         KM_WAVE(SetModeWave(Int(v)))},
        {S::ColorAxis, R::Color, kmId::ColorAxis, {}, true, Axis},
        {S::ColorBkg, R::Color, kmId::ColorBkg, {}, true, Background},
        {S::ColorWaveIn, R::Color, kmId::ColorWaveIn, {}, true, KM_WAVE(SetWaveInColor(Ref(v)))},
        {S::ColorWaveOut, R::Color, 0, {}, true, KM_WAVE(SetWaveOutColor(Ref(v)))},
        // Reverse (1): the newest entry at the right; fast forward (2): at the left.
        {S::WaveDirection,
         R::Choice,
         0,
         {{kmId::WaveReverse, 1}, {kmId::WaveForward, 2}},
         true,
         [](const T& to, double v) {
             // Any other value, such as 0, matches neither branch and leaves the draw mode as it
             // was.
             if (to.waveform && Int(v) == 1)
                 to.waveform->SetDrawWaveMode(CKMCoreWaveformWnd::eDrawWaveNewestRight);
             else if (to.waveform && Int(v) == 2)
                 to.waveform->SetDrawWaveMode(CKMCoreWaveformWnd::eDrawWaveNewestLeft);
         }},
        {S::ColorSpectrumIn,
         R::Color,
         kmId::ColorSpectrumIn,
         {},
         true,
         KM_SPECTRUM(SetColorSpectrumIn(Ref(v)))},
        {S::ColorSpectrumOut, R::Color, 0, {}, true, KM_SPECTRUM(SetColorSpectrumOut(Ref(v)))},
        {S::ColorSpectrumHoldIn,
         R::Color,
         kmId::ColorSpectrumHoldIn,
         {},
         true,
         KM_SPECTRUM(SetSpectrumHoldIn(Ref(v)))},
        {S::ColorSpectrumHoldOut, R::Color, 0, {}, true, KM_SPECTRUM(SetSpectrumHoldOut(Ref(v)))},
        {S::ShowHoldIn, R::Toggle, kmId::ShowHoldIn, {}, true, KM_SPECTRUM(ShowSpectrumHoldIn(Int(v) == 1))},
        {S::ShowHoldOut, R::Toggle, 0, {}, true, KM_SPECTRUM(ShowSpectrumHoldOut(Int(v) == 1))},
        {S::ModeSpectrum,
         R::Choice,
         0,
         {{kmId::ModeSpectrumLines, 0}, {kmId::ModeSpectrumBars, 1}},
         true,
         KM_SPECTRUM(SetSpectrumMode(Int(v)))},
        {S::SpectrumBound,
         R::ComboData,
         kmId::SpectrumBound,
         {},
         true,
         KM_SPECTRUM(SetSpectrumBound(Int(v)))},
        {S::SpectrumLabel,
         R::LabelBits,
         0,
         {},
         true,
         KM_SPECTRUM(ShowSpectrumlabel(static_cast<unsigned long>(Int(v))))},
        {S::ColorSpectrum_LPF,
         R::Color,
         kmId::ColorLabelLPF,
         {},
         true,
         KM_SPECTRUM(SetColorSpectrum_LPF(Ref(v)))},
        {S::ColorSpectrum_HPF_1,
         R::Color,
         kmId::ColorLabelHPF1,
         {},
         true,
         KM_SPECTRUM(SetColorSpectrum_HPF_1(Ref(v)))},
        {S::ColorSpectrum_HPF_2,
         R::Color,
         kmId::ColorLabelHPF2,
         {},
         true,
         KM_SPECTRUM(SetColorSpectrum_HPF_2(Ref(v)))},
        {S::ColorSpectrum_EQ,
         R::Color,
         kmId::ColorLabelEQ,
         {},
         true,
         KM_SPECTRUM(SetColorSpectrum_EQ(Ref(v)))},
        // The stored input opacity only preselects the palette at start; the
        // spectrum takes it when it is chosen.
        {S::OpacitySpectrumIn,
         R::Palette,
         kmId::OpacitySpectrumIn,
         {},
         false,
         KM_SPECTRUM(SetOpacityIn(Int(v)))},
    };
    return table;
}

#undef KM_PEAK
#undef KM_WAVE
#undef KM_SPECTRUM

// Called after the setters, so one pass covers however many colours have changed.
void UpdateColors(const T& to) {
    if (to.peak)
        to.peak->UpdateColors();
    if (to.waveform)
        to.waveform->UpdateColors();
    if (to.spectrum)
        to.spectrum->UpdateColors();
}

} // namespace

const std::vector<kmViewSetting>& kmViewSettings() {
    return Table();
}

// The range is tested first because the unsigned subtraction would wrap for smaller ids. A result
// of 0 can stand for "no label button", since a real one yields exactly one set bit.
unsigned kmLabelBit(unsigned id) {
    if (id < kmId::ShowLabelFirst || id > kmId::ShowLabelLast)
        return 0;
    const unsigned index = id - kmId::ShowLabelFirst; // 0..7
    // The bits leave a gap after the fourth button: 33039 has index 3 and gives 8, while 33040 has
    // index 4, is shifted by 4 - 4 + 8 = 8 and gives 0x100.
    return index < 4 ? 1u << index : 1u << (index - 4 + 8);
}

// The result points into the static table, so the caller does not own it. It must be tested for
// null before it goes to kmApplyViewSetting, which takes a reference.
const kmViewSetting* kmViewSettingOfCommand(unsigned id) {
    for (const kmViewSetting& row : Table()) {
        // Without the test for 0, command 0 would match ModeWave, the first row whose ribbonId is
        // 0.
        if (row.ribbonId != 0 && row.ribbonId == id)
            return &row;
        for (const kmRibbonChoice& choice : row.choices)
            if (choice.id == id)
                return &row;
        // All label buttons lead to the one SpectrumLabel row; which of them was pressed has to be
        // asked of kmLabelBit separately.
        if (row.ribbon == R::LabelBits && kmLabelBit(id) != 0)
            return &row;
    }
    return nullptr;
}

// The value must be in the form the row's function expects. ShowHoldIn, for example, passes true
// for 1 only, so 2 counts as off.
void kmApplyViewSetting(const kmViewSetting& row, double value, const kmViewTargets& to) {
    row.apply(to, value);
    UpdateColors(to);
}

// Asks `value` once for each row marked atStart and applies the answer straight away, so the
// function must be set and able to answer for those settings. OpacitySpectrumIn is the one row
// left out.
void kmApplyViewSettingsAtStart(const std::function<double(kmSetting)>& value, const kmViewTargets& to) {
    for (const kmViewSetting& row : Table())
        if (row.atStart)
            row.apply(to, value(row.setting));
    // Switched on after the rows have run, so the mode, scale and colours are already set by then.
    if (to.waveform)
        to.waveform->SetShowWaveform(1);
    if (to.spectrum)
        to.spectrum->ShowSpectrum(1);
    UpdateColors(to);
}

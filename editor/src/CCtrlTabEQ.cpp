#include "kmEditor/CCtrlTabEQ.h"

#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/kmDspModel.h"

using namespace kmMic;

namespace {
constexpr Field kGains[KM_EQ_BANDS] = {EQ_1_GAIN, EQ_2_GAIN, EQ_3_GAIN, EQ_4_GAIN, EQ_5_GAIN};
constexpr Field kModes[KM_EQ_BANDS] = {EQ_1_BW_MODE, EQ_2_BW_MODE, EQ_3_BW_MODE, EQ_4_BW_MODE, EQ_5_BW_MODE};
} // namespace

CCtrlTabEQ::CCtrlTabEQ(QWidget* parent)
    : CCtrlTabBase(KM_PAGE_EQ, 402,
                   {EQ_NOTCH, EQ_1_GAIN, EQ_2_GAIN, EQ_3_GAIN, EQ_4_GAIN, EQ_5_GAIN, EQ_POWER, EQ_1_BW_MODE,
                    EQ_2_BW_MODE, EQ_3_BW_MODE, EQ_4_BW_MODE, EQ_5_BW_MODE},
                   parent) {}

void CCtrlTabEQ::Load(CMicDevice& device) {
    // The masks and the band bytes start afresh; the gains keep their last values
    // when their read fails.
    SetValue(EQ_NOTCH, 0);
    SetValue(EQ_POWER, 0);
    for (Field f : kModes)
        SetValue(f, 0);
    uint8_t notch = 0, g[KM_EQ_BANDS];
    for (int b = 0; b < KM_EQ_BANDS; ++b)
        g[b] = Value(kGains[b]);
    if (device.GetStatusEQ_NOTCH_GAIN(notch, g[0], g[1], g[2], g[3], g[4]) == S_OK) {
        SetValue(EQ_NOTCH, notch);
        for (int b = 0; b < KM_EQ_BANDS; ++b)
            SetValue(kGains[b], g[b]);
    }
    uint8_t power = 0, m[KM_EQ_BANDS] = {};
    if (device.GetStatusEQ_POWER_BW_MODE(power, m[0], m[1], m[2], m[3], m[4]) == S_OK) {
        SetValue(EQ_POWER, power);
        for (int b = 0; b < KM_EQ_BANDS; ++b)
            SetValue(kModes[b], m[b]);
    }
    ShowValues();
}

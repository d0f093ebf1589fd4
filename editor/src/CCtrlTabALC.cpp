#include "kmEditor/CCtrlTabALC.h"

#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/kmDspModel.h"

using namespace kmMic;

CCtrlTabALC::CCtrlTabALC(QWidget* parent)
    : CCtrlTabBase(KM_PAGE_ALC, 400, {DspVolume, ALC_RECOVERY, ALC_MODE, ALC_REF_VALUE, ALC_VOLUME}, parent) {
}

void CCtrlTabALC::Load(CMicDevice& device) {
    uint8_t volume = Value(DspVolume);
    if (device.GetStatusDSP(volume) == S_OK)
        SetValue(DspVolume, volume);
    if (device.IsOpen()) {
        uint8_t recovery = Value(ALC_RECOVERY), mode = Value(ALC_MODE), ref = Value(ALC_REF_VALUE),
                current = Value(ALC_VOLUME);
        if (device.GetStatusALC(recovery, mode, ref, current) == S_OK) {
            SetValue(ALC_RECOVERY, recovery);
            SetValue(ALC_MODE, mode);
            SetValue(ALC_REF_VALUE, ref);
            SetValue(ALC_VOLUME, current);
        }
    }
    ShowValues();
}

void CCtrlTabALC::Tick(CMicDevice& device) {
    if (!kmAlcMode::FromByte(Value(ALC_MODE)).on || !device.IsOpen())
        return;
    uint8_t recovery = 0, mode = 0, ref = 0, current = 0;
    // A failed read keeps the level shown before.
    if (device.GetStatusALC(recovery, mode, ref, current) == S_OK) {
        SetValue(ALC_VOLUME, current);
        ShowValues();
    }
}

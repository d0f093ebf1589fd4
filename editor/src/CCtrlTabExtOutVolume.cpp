#include "kmEditor/CCtrlTabExtOutVolume.h"

#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/kmDspModel.h"

using namespace kmMic;

CCtrlTabExtOutVolume::CCtrlTabExtOutVolume(QWidget* parent)
    : CCtrlTabBase(KM_PAGE_OUT_VOLUME, 404, {OUT_VOLUME}, parent) {}

void CCtrlTabExtOutVolume::Load(CMicDevice& device) {
    uint8_t volume = 0; // a failed read shows 0, the loudest setting
    device.Get_Ext_OutVolume(volume);
    SetValue(OUT_VOLUME, volume);
    ShowValues();
}

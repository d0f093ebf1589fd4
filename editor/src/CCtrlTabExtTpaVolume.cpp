#include "kmEditor/CCtrlTabExtTpaVolume.h"

#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/kmDspModel.h"

using namespace kmMic;

CCtrlTabExtTpaVolume::CCtrlTabExtTpaVolume(QWidget* parent)
    : CCtrlTabBase(KM_PAGE_POWER_OUT, 405, {TPA}, parent) {}

void CCtrlTabExtTpaVolume::Load(CMicDevice& device) {
    uint8_t tpa = Value(TPA);
    if (device.Get_Ext_TPA(tpa) == S_OK)
        SetValue(TPA, tpa);
    ShowValues();
}

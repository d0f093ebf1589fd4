#include "kmEditor/CCtrlTabLPF.h"

#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/kmDspModel.h"

using namespace kmMic;

CCtrlTabLPF::CCtrlTabLPF(QWidget* parent) : CCtrlTabBase(KM_PAGE_FILTERS, 401, {LPF, HPF_1, HPF_2}, parent) {}

void CCtrlTabLPF::Load(CMicDevice& device) {
    uint8_t hpf1 = Value(HPF_1), hpf2 = Value(HPF_2), lpf = Value(LPF);
    if (device.GetStatusHPF_LPF(hpf1, hpf2, lpf) == S_OK) {
        SetValue(HPF_1, hpf1);
        SetValue(HPF_2, hpf2);
        SetValue(LPF, lpf);
    }
    ShowValues();
}

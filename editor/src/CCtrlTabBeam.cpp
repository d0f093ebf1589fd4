#include "kmEditor/CCtrlTabBeam.h"

#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/kmDspModel.h"

using namespace kmMic;

CCtrlTabBeam::CCtrlTabBeam(QWidget* parent)
    : CCtrlTabBase(KM_PAGE_DIRECTION, 403, {DirVolume, DirZoom, DirBeam}, parent) {}

void CCtrlTabBeam::Load(CMicDevice& device) {
    uint8_t volume = Value(DirVolume), zoom = Value(DirZoom), beam = Value(DirBeam);
    if (device.GetDirection(volume, zoom, beam) == S_OK) {
        SetValue(DirVolume, volume);
        SetValue(DirZoom, zoom);
        SetValue(DirBeam, beam);
    }
    ShowValues();
}

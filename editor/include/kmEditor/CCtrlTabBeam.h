// The direction page: beam pattern, zoom and direction volume (DirVolume,
// DirZoom, DirBeam); models 0 to 2.
#pragma once

#include "kmEditor/CCtrlTabBase.h"

class CCtrlTabBeam : public CCtrlTabBase {
    Q_OBJECT
public:
    explicit CCtrlTabBeam(QWidget* parent = nullptr);
    void Load(CMicDevice& device) override;
};

// The level page: DSP volume and automatic level control (DspVolume, ALC_RECOVERY,
// ALC_MODE, ALC_REF_VALUE, ALC_VOLUME). While the ALC is on, the frame's
// one-second timer lets it read the level that the ALC applies now.
#pragma once

#include "kmEditor/CCtrlTabBase.h"

class CCtrlTabALC : public CCtrlTabBase {
    Q_OBJECT
public:
    explicit CCtrlTabALC(QWidget* parent = nullptr);
    void Load(CMicDevice& device) override;
    // With ALC_MODE bit 5 set and a connection open: reads the ALC block and
    // keeps its current-volume byte (the other bytes are not applied).
    void Tick(CMicDevice& device) override;
};

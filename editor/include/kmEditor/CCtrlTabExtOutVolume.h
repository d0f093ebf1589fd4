// The analog output volume page (OUT_VOLUME); models 2 to 5.
#pragma once

#include "kmEditor/CCtrlTabBase.h"

class CCtrlTabExtOutVolume : public CCtrlTabBase {
    Q_OBJECT
public:
    explicit CCtrlTabExtOutVolume(QWidget* parent = nullptr);
    void Load(CMicDevice& device) override;
};

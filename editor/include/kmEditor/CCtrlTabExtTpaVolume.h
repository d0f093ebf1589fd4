// The power out loop page (TPA); models 4 and 5.
#pragma once

#include "kmEditor/CCtrlTabBase.h"

class CCtrlTabExtTpaVolume : public CCtrlTabBase {
    Q_OBJECT
public:
    explicit CCtrlTabExtTpaVolume(QWidget* parent = nullptr);
    void Load(CMicDevice& device) override;
};

// The equaliser page: five bands with notch and on/off masks, gains and band
// modes (EQ_NOTCH, EQ_1..5_GAIN, EQ_POWER, EQ_1..5_BW_MODE).
#pragma once

#include "kmEditor/CCtrlTabBase.h"

class CCtrlTabEQ : public CCtrlTabBase {
    Q_OBJECT
public:
    explicit CCtrlTabEQ(QWidget* parent = nullptr);
    void Load(CMicDevice& device) override;
};

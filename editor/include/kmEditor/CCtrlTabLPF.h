// The filter page: the low-pass filter and the two high-pass filters (LPF, HPF_1, HPF_2).
#pragma once

#include "kmEditor/CCtrlTabBase.h"

class CCtrlTabLPF : public CCtrlTabBase {
    Q_OBJECT
public:
    explicit CCtrlTabLPF(QWidget* parent = nullptr);
    void Load(CMicDevice& device) override;
};

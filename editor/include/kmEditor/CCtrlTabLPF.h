// The filter page: the low-pass filter and the two high-pass filters (LPF,
// HPF_1, HPF_2). Each filter has an on/off switch and its frequency choices; a
// filter's byte is 0 while it is off, else the value (1 to N) of its chosen
// frequency. The choices can be clicked only while their filter is on.
#pragma once

#include <array>

#include "kmEditor/CCtrlTabBase.h"

class CSwitch;
class CSwitchGroup;

class CCtrlTabLPF : public CCtrlTabBase {
    Q_OBJECT
public:
    // The page's filters, in the order of the page.
    enum Filter { FilterLpf = 0, FilterHpf1 = 1, FilterHpf2 = 2, FilterCount = 3 };

    explicit CCtrlTabLPF(QWidget* parent = nullptr);
    // The page's reads (on the link thread); a read that fails leaves its bytes.
    static void Read(CMicDevice& device, DspParams& values);

    // Filter 0 = LPF, 1 = HPF 1, 2 = HPF 2; choice n of the group stands for value n + 1.
    CSwitch* FilterSwitch(int filter) const;
    CSwitchGroup* FilterChoices(int filter) const;

protected:
    void ShowValues() override;

private:
    void OnSwitch(int filter);
    void OnChoice(int filter, int choice);
    // Stores the filter's byte and sends it with the filter's set command.
    void Apply(int filter, uint8_t value);

    std::array<CSwitch*, FilterCount> m_switches{};
    std::array<CSwitchGroup*, FilterCount> m_choices{};
};

// The power out loop page (TPA, models 4 and 5): the loop switch (bit 5) and
// its four filter choices (bits 7 to 6), which can be chosen only while the
// loop is on. Bits 4 to 0 are the microphone's and are sent back as read.
#pragma once

#include "kmEditor/CCtrlTabBase.h"

class CSwitch;
class CSwitchGroup;

class CCtrlTabExtTpaVolume : public CCtrlTabBase {
    Q_OBJECT
public:
    explicit CCtrlTabExtTpaVolume(QWidget* parent = nullptr);
    // The page's reads (on the link thread); a read that fails leaves its bytes.
    static void Read(CMicDevice& device, DspParams& values);

    CSwitch* LoopSwitch() const { return m_loop; }
    CSwitchGroup* Choices() const { return m_choices; }

protected:
    void ShowValues() override;

private:
    void OnLoop();
    void OnChoice(int choice);
    void SendTpa();

    CSwitch* m_loop;
    CSwitchGroup* m_choices;
};

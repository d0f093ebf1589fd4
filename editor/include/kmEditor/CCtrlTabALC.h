// The level page: DSP volume and automatic level control (DspVolume, ALC_RECOVERY,
// ALC_MODE, ALC_REF_VALUE, ALC_VOLUME). While the ALC is on, the frame's
// one-second timer lets it read the level that the ALC applies now.
//
// Two rules enable the ALC's settings. The ALC-mode rule, after a load and after
// each click on "ALC Mode": with the ALC off the recovery, recovery-gain and
// limiter settings are all disabled, with it on all of them are enabled (the
// thresholds of both limiter levels included). The limiter-level rule, after
// each choice of a level: only the chosen level's thresholds are enabled.
#pragma once

#include <array>
#include <vector>

#include "kmEditor/CCtrlTabBase.h"

class CImageSlider;
class CSwitch;
class CSwitchGroup;
class QGroupBox;
class QLabel;
class QPushButton;

class CCtrlTabALC : public CCtrlTabBase {
    Q_OBJECT
public:
    // The page's one-of-N groups.
    enum Choice { Waiting, Speed, RecoveryGain, Level1Threshold, Level2Threshold, ChoiceCount };

    explicit CCtrlTabALC(QWidget* parent = nullptr);
    // The page's reads (on the link thread); a read that fails leaves its bytes.
    static void Read(CMicDevice& device, DspParams& values);
    // With ALC_MODE bit 5 set: the model reads the ALC block on its link thread
    // and keeps its current-volume byte (the other bytes are not applied), which
    // the page shows when it comes back.
    void Tick() override;

    CImageSlider* DspSlider() const { return m_dsp.slider; }
    QLabel* DspText() const { return m_dsp.text; }
    QPushButton* DspNormalButton() const { return m_dsp.normal; }
    QPushButton* DspMuteButton() const { return m_dsp.mute; }
    CImageSlider* RefSlider() const { return m_ref.slider; }
    QLabel* RefText() const { return m_ref.text; }
    QPushButton* RefNormalButton() const { return m_ref.normal; }
    QPushButton* RefMuteButton() const { return m_ref.mute; }
    QLabel* CurrentText() const { return m_current; }
    CSwitch* ModeSwitch() const { return m_mode; }
    CSwitch* RecoverySwitch() const { return m_recovery; }
    // "Limiter detection level 1" and "2".
    CSwitchGroup* Levels() const { return m_levels; }
    CSwitchGroup* Choices(Choice c) const { return m_choices[c]; }

protected:
    void ShowValues() override;
    void ModelChanged() override;

private:
    // A level on scale A: its text, its slider and the buttons "Normal" and "Mute".
    struct LevelColumn {
        QLabel* text = nullptr;
        CImageSlider* slider = nullptr;
        QPushButton* normal = nullptr;
        QPushButton* mute = nullptr;
    };
    LevelColumn MakeLevelColumn(QWidget* parent, const QString& normalText);
    QGroupBox* MakeRecoveryBox();
    QGroupBox* MakeLimiterBox();

    // Shows a level byte: the slider at `position`, the text of `value`.
    static void ShowLevel(const LevelColumn& column, uint8_t value, int64_t position);
    void SetDspVolume(uint8_t volume, int64_t position, HRESULT (CMicDevice::*command)());
    void SetReference(uint8_t reference, int64_t position);
    void OnMode();
    void OnRecovery();
    void OnChoice(Choice c, int index);
    void OnLevel(int level);
    void ShowChoices();
    void WatchLevel();
    void ShowLevelRead(uint8_t current);
    void ApplyModeRule();
    void ApplyLevelRule();
    void SendRecovery();
    void SendMode();

    LevelColumn m_dsp;
    LevelColumn m_ref;
    QLabel* m_current = nullptr;
    CSwitch* m_mode = nullptr;
    CSwitch* m_recovery = nullptr;
    CSwitchGroup* m_levels = nullptr;
    std::array<CSwitchGroup*, ChoiceCount> m_choices{};
    // What the ALC-mode rule enables and disables besides the switches.
    std::vector<QWidget*> m_alcArea;
};

// The analog output volume page (OUT_VOLUME, models 2 to 5): a vertical slider
// whose top is the loudest setting (position = 203 - OUT_VOLUME), the level
// text on scale O, and the buttons "Normal, 0 dB" (24) and "Mute" (204).
#pragma once

#include "kmEditor/CCtrlTabBase.h"

class CImageSlider;
class QLabel;
class QPushButton;

class CCtrlTabExtOutVolume : public CCtrlTabBase {
    Q_OBJECT
public:
    explicit CCtrlTabExtOutVolume(QWidget* parent = nullptr);
    // The page's reads (on the link thread); a read that fails leaves its bytes.
    static void Read(CMicDevice& device, DspParams& values);

    CImageSlider* Slider() const { return m_slider; }
    QLabel* LevelText() const { return m_text; }
    QPushButton* NormalButton() const { return m_normal; }
    QPushButton* MuteButton() const { return m_mute; }

protected:
    void ShowValues() override;

private:
    void OnSliderReleased(qint64 position);
    // Stores the byte, shows it with the slider at `position`, sends it.
    void Apply(uint8_t volume, int64_t position);

    CImageSlider* m_slider;
    QLabel* m_text;
    QPushButton* m_normal;
    QPushButton* m_mute;
};

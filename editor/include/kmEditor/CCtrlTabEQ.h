// The equaliser page: five bands with notch and on/off masks, gains and band
// modes (EQ_NOTCH, EQ_1..5_GAIN, EQ_POWER, EQ_1..5_BW_MODE). The row labels on
// the left, the panel with the five band windows beside them.
//
// The page keeps the notch and band masks as bit sets (bits 0 to 4, band k at
// bit k-1); each action changes them, shows them, and sends the low 8 bits.
// The EQ_NOTCH and EQ_POWER bytes are always the masks last sent (or read), so
// that the profile sees what the microphone was told.
#pragma once

#include <bitset>

#include "kmEditor/CCtrlTabBase.h"

class CEQBandExWnd;
class CEQExWnd;
class QLabel;

class CCtrlTabEQ : public CCtrlTabBase {
    Q_OBJECT
public:
    explicit CCtrlTabEQ(QWidget* parent = nullptr);
    // The page's reads (on the link thread); a read that fails leaves its bytes.
    static void Read(CMicDevice& device, DspParams& values);

    CEQExWnd* Panel() const { return m_panel; }
    CEQBandExWnd* Band(int index) const;
    // The row labels, from "Band, Hz" to "Width, 300 Hz".
    QLabel* RowLabel(int row) const { return m_rowLabels.at(static_cast<size_t>(row)); }

protected:
    void ShowValues() override;

private:
    // The band windows' actions; `index` is the band's index 0 to 4.
    void OnFrequency(int index, int hz);
    void OnWidth(int index, int widthHz);
    void OnNotch(int index);
    void OnBand(int index);
    void OnGain(int index, qint64 gain);

    // A new frequency or width: notch on, gain 0 from the bottom of the width's
    // range, band mode of (frequency, width); sends the gain and the band mode.
    void ApplyBandWidth(CEQBandExWnd& band);
    // Gain 0 with the slider at its lowest position; sends it.
    void SendZeroGain(CEQBandExWnd& band);
    void SendGain(int index, uint8_t gain);
    void SendNotch();
    void SendPower();

    CEQExWnd* m_panel;
    std::array<QLabel*, 6> m_rowLabels{};
    std::bitset<8> m_notch;
    std::bitset<8> m_power;
};

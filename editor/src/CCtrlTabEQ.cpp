/*
 * Runs a five-band equalizer page in which each band has a gain, an on/off bit, a notch bit and a
 * code for its frequency and width. Read gets the bytes in two device calls, and ShowValues
 * unpacks them into the band windows and the two bit sets. The handlers change the bit sets first
 * and then send the whole mask, while gains and band widths go out per band. Notch and gain are
 * tied together: making a band a notch sets its gain to zero, and choosing a gain ends the notch.
 */
#include "kmEditor/CCtrlTabEQ.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "kmEditor/CEQBandExWnd.h"
#include "kmEditor/CEQExWnd.h"
#include "kmEditor/kmEditorStrings.h"
#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/kmDspModel.h"

using namespace kmMic;

namespace {

// The array index is the band index used across the page. It also picks the band's bit in both
// masks and its place among the arguments of the status calls, so the order must not change.
constexpr Field kGains[KM_EQ_BANDS] = {EQ_1_GAIN, EQ_2_GAIN, EQ_3_GAIN, EQ_4_GAIN, EQ_5_GAIN};
constexpr Field kModes[KM_EQ_BANDS] = {EQ_1_BW_MODE, EQ_2_BW_MODE, EQ_3_BW_MODE, EQ_4_BW_MODE, EQ_5_BW_MODE};
// For example, a mask byte of 0xE3 is reduced to 0x03, which leaves bands 0 and 1 set. Masks sent
// later are built from the reduced bits.
constexpr unsigned long kBandBits = 0x1F; // bits 5 to 7 of the masks are not used
const char* const kRowLabels[CEQBandExWnd::RowCount] = {"Band, Hz",      "Band, On/Off",  "Notch, On/Off",
                                                        "Width. 100 Hz", "Width, 200 Hz", "Width, 300 Hz"};

} // namespace

CCtrlTabEQ::CCtrlTabEQ(QWidget* parent)
    : CCtrlTabBase(KM_PAGE_EQ, 402,
                   {EQ_NOTCH, EQ_1_GAIN, EQ_2_GAIN, EQ_3_GAIN, EQ_4_GAIN, EQ_5_GAIN, EQ_POWER, EQ_1_BW_MODE,
                    EQ_2_BW_MODE, EQ_3_BW_MODE, EQ_4_BW_MODE, EQ_5_BW_MODE},
                   &CCtrlTabEQ::Read, parent) {
    QGroupBox* group = MakeGroup(kmEditorLiteral("Parametric equalizer"), Body());
    m_panel = new CEQExWnd(group);

    // The row labels line up with the band windows' rows: same row height, the
    // same space below the last row.
    auto* labels = new QVBoxLayout;
    labels->setSpacing(0);
    labels->setContentsMargins(0, 0, 0, CEQExWnd::RowsBottomInset());
    labels->addStretch();
    const int rowHeight = CEQBandExWnd::RowHeight(fontMetrics());
    for (size_t r = 0; r < m_rowLabels.size(); ++r) {
        m_rowLabels[r] = new QLabel(kmEditorLiteral(kRowLabels[r]), group);
        m_rowLabels[r]->setFixedHeight(rowHeight);
        labels->addWidget(m_rowLabels[r]);
    }

    auto* row = new QHBoxLayout(group);
    row->setSpacing(14);
    row->addLayout(labels);
    row->addWidget(m_panel, 1);
    row->addStretch();

    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);

    for (int i = 0; i < KM_EQ_BANDS; ++i) {
        CEQBandExWnd* band = Band(i);
        // The band index is captured by value, as the loop variable is gone by the time a signal
        // arrives.
        connect(band, &CEQBandExWnd::frequencyChosen, this, [this, i](int hz) { OnFrequency(i, hz); });
        connect(band, &CEQBandExWnd::widthChosen, this, [this, i](int w) { OnWidth(i, w); });
        connect(band, &CEQBandExWnd::notchClicked, this, [this, i] { OnNotch(i); });
        connect(band, &CEQBandExWnd::bandClicked, this, [this, i] { OnBand(i); });
        connect(band, &CEQBandExWnd::gainReleased, this, [this, i](qint64 g) { OnGain(i, g); });
    }
    ShowValues();
}

CEQBandExWnd* CCtrlTabEQ::Band(int index) const {
    return m_panel->Band(index);
}

void CCtrlTabEQ::Read(CMicDevice& device, DspParams& values) {
    // The masks and the band modes start afresh; the gains keep their last values
    // when their read fails.
    values[EQ_NOTCH] = 0;
    values[EQ_POWER] = 0;
    for (Field f : kModes)
        values[f] = 0;
    uint8_t notch = 0, g[KM_EQ_BANDS];
    for (int b = 0; b < KM_EQ_BANDS; ++b)
        g[b] = values[kGains[b]];
    if (device.GetStatusEQ_NOTCH_GAIN(notch, g[0], g[1], g[2], g[3], g[4]) == S_OK) {
        values[EQ_NOTCH] = notch;
        for (int b = 0; b < KM_EQ_BANDS; ++b)
            values[kGains[b]] = g[b];
    }
    // This read does not depend on the one above: either may fail while the other's values are
    // kept. On failure here the power mask and the modes stay at the zeros set at the start.
    uint8_t power = 0, m[KM_EQ_BANDS] = {};
    if (device.GetStatusEQ_POWER_BW_MODE(power, m[0], m[1], m[2], m[3], m[4]) == S_OK) {
        values[EQ_POWER] = power;
        for (int b = 0; b < KM_EQ_BANDS; ++b)
            values[kModes[b]] = m[b];
    }
}

void CCtrlTabEQ::ShowValues() {
    // The bit sets take the band bits of the bytes (all clear after a freeze).
    m_notch = std::bitset<8>(Value(EQ_NOTCH) & kBandBits);
    m_power = std::bitset<8>(Value(EQ_POWER) & kBandBits);
    m_panel->SelectBand(0);
    for (int i = 0; i < KM_EQ_BANDS; ++i) {
        CEQBandExWnd* band = Band(i);
        band->Reset();
        band->Load(m_notch[static_cast<size_t>(i)], Value(kGains[i]), m_power[static_cast<size_t>(i)],
                   Value(kModes[i]));
    }
}

void CCtrlTabEQ::OnFrequency(int index, int hz) {
    CEQBandExWnd& band = *Band(index);
    // Only the frequency changes here. ApplyBandWidth reads both frequency and width back from the
    // band, so the width it already has goes out with the new frequency.
    band.SetFrequency(hz);
    ApplyBandWidth(band);
}

void CCtrlTabEQ::OnWidth(int index, int widthHz) {
    CEQBandExWnd& band = *Band(index);
    band.SetWidth(widthHz);
    ApplyBandWidth(band);
}

void CCtrlTabEQ::ApplyBandWidth(CEQBandExWnd& band) {
    const int i = band.Index();
    // A band moved to a new place starts as a notch; the mask itself goes out
    // with the band's next notch, band or gain action.
    m_notch.set(static_cast<size_t>(i));
    band.SetNotch(true);
    // The upper gain limit depends on the width counted in steps of 100 Hz: a width of 200 Hz is
    // passed as 2. The range is renewed before SendZeroGain moves the gain to its lowest point.
    band.ResetGainRange(0, kmBandGainLimit(band.Width() / 100));
    const int frequency = band.Frequency(), width = band.Width();
    SetValue(kModes[i], kmBandCode(frequency, width));
    SendZeroGain(band);
    const auto number = static_cast<uint8_t>(band.BandNumber());
    // Frequency and width travel as plain hertz in the command, while the stored mode byte holds
    // their combined code. The zero gain is passed to Send before this command.
    Send([number, frequency, width](CMicDevice& d) { return d.SetEqBandWidth(number, frequency, width); });
}

void CCtrlTabEQ::OnNotch(int index) {
    CEQBandExWnd& band = *Band(index);
    const auto bit = static_cast<size_t>(index);
    // With bits 0 and 2 set, a click on band 1 changes the mask from 5 to 7, and a second click
    // restores 5.
    m_notch.flip(bit);
    band.SetNotch(m_notch[bit]);
    // Turning the notch on sends the zero gain ahead of the mask. Turning it off leaves the gain
    // alone.
    if (m_notch[bit])
        SendZeroGain(band);
    SendNotch();
}

void CCtrlTabEQ::OnBand(int index) {
    CEQBandExWnd& band = *Band(index);
    const auto bit = static_cast<size_t>(index);
    m_power.flip(bit);
    band.SetBandOn(m_power[bit]);
    SendPower();
    // The test covers the whole mask, not just this band. Switching band 1 off while band 0 stays
    // on still makes band 1 a notch with zero gain; when no band is left on, notch and gain stay
    // as they are.
    if (m_power.any()) {
        m_notch.set(bit);
        band.SetNotch(true);
        SendZeroGain(band);
        SendNotch();
    }
}

void CCtrlTabEQ::OnGain(int index, qint64 gain) {
    CEQBandExWnd& band = *Band(index);
    const auto bit = static_cast<size_t>(index);
    // A notched band leaves notch mode before its new gain goes out. The mask is sent only if the
    // bit really changes.
    if (m_notch[bit]) {
        m_notch.reset(bit);
        band.SetNotch(false);
        SendNotch();
    }
    const auto g = static_cast<uint8_t>(gain);
    band.ShowGain(g);
    SendGain(index, g);
}

// Brings the control, its text, the stored byte and the device to zero together. It does not touch
// the notch bit, which is the caller's task.
void CCtrlTabEQ::SendZeroGain(CEQBandExWnd& band) {
    band.GainToLowest();
    band.ShowGain(0);
    SendGain(band.Index(), 0);
}

void CCtrlTabEQ::SendGain(int index, uint8_t gain) {
    SetValue(kGains[index], gain);
    // The gain command counts bands from 1, so index 4 goes out as band 5.
    const auto number = static_cast<uint8_t>(index + 1);
    Send([number, gain](CMicDevice& d) { return d.SetEqGain(number, gain); });
}

void CCtrlTabEQ::SendNotch() {
    // All bands share one byte, so bits 0 and 2 give 5. Storing it here brings the model's byte
    // back in line with m_notch, which ApplyBandWidth may have changed without sending.
    const auto notch = static_cast<uint8_t>(m_notch.to_ulong() & 0xFF);
    SetValue(EQ_NOTCH, notch);
    Send([notch](CMicDevice& d) { return d.SetEqNotch(notch); });
}

void CCtrlTabEQ::SendPower() {
    const auto power = static_cast<uint8_t>(m_power.to_ulong() & 0xFF);
    // ShowValues rebuilds m_power from this stored byte, so it must be updated along with each
    // change that is sent.
    SetValue(EQ_POWER, power);
    Send([power](CMicDevice& d) { return d.SetEqPower(power); });
}

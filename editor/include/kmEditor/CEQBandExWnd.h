// One band of the equaliser panel: its frequency list, band and notch
// switches, the three width choices and the vertical gain slider, one above
// the other in a column. The band window keeps what it shows (centre
// frequency, width class, band off, selected) and reports what the user does;
// the equaliser page decides what follows and sets the band window's state.
//
// Rows from the top: gain text, gain slider, then RowCount rows of equal
// height (frequency list, band switch, notch switch, widths 100, 200, 300) that
// line up with the page's row labels.
#pragma once

#include <QWidget>

#include <cstdint>

class CImageSlider;
class CSwitch;
class CSwitchGroup;
class QComboBox;
class QLabel;

class CEQBandExWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowCount = 6;
    static constexpr int WidthCount = 3;
    static constexpr int Margin = 4; // around the column, inside the band window

    CEQBandExWnd(int index, int startFrequencyHz, QWidget* parent = nullptr);

    int Index() const { return m_index; }
    int BandNumber() const { return m_index + 1; } // on the wire
    int StartFrequency() const { return m_startFrequency; }
    int Frequency() const { return m_frequency; }
    int Width() const { return m_width; }
    bool IsInactive() const { return m_inactive; }
    bool IsSelected() const { return m_selected; }

    // Back to how it was made, at its starting frequency: width class 100 with no
    // width switch on, the gain slider 0 to 53 at its lowest position.
    void Reset();
    // Shows a band read from the microphone (notch bit, gain, band bit, band mode).
    // A mode that is no band code leaves frequency, width and slider as they are.
    void Load(bool notchOn, uint8_t gain, bool bandOn, uint8_t mode);

    // The user's changes, as the page decides them.
    void SetFrequency(int hz);
    void SetWidth(int widthHz);
    void SetNotch(bool on);
    // Band switch, inactive flag, and the controls that serve only a band that is on.
    void SetBandOn(bool on);
    // Slider range, and the slider at its lowest position.
    void ResetGainRange(int64_t minimum, int64_t maximum);
    // The gain slider at its lowest position, in whatever range it has.
    void GainToLowest();
    void ShowGain(int gain);
    void SetSelected(bool selected);

    QComboBox* FrequencyList() const { return m_frequencyList; }
    CSwitch* BandSwitch() const { return m_bandSwitch; }
    CSwitch* NotchSwitch() const { return m_notchSwitch; }
    CSwitchGroup* Widths() const { return m_widths; }
    CImageSlider* GainSlider() const { return m_gain; }
    QLabel* GainText() const { return m_gainText; }
    // The row `row` (0 frequency list ... 5 width 300) in this window's coordinates.
    QRect RowRect(int row) const;
    // Height of one row, shared with the page's row labels.
    static int RowHeight(const QFontMetrics& metrics);

signals:
    void frequencyChosen(int hz);
    void widthChosen(int widthHz);
    void notchClicked();
    void bandClicked();
    void gainReleased(qint64 gain);
    // A mouse press anywhere inside the band window.
    void pressed(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_index;
    int m_startFrequency;
    int m_frequency;
    int m_width = 100;
    bool m_inactive = true;
    bool m_selected = false;

    QLabel* m_gainText;
    CImageSlider* m_gain;
    QComboBox* m_frequencyList;
    CSwitch* m_bandSwitch;
    CSwitch* m_notchSwitch;
    CSwitchGroup* m_widths;
    QWidget* m_rows[RowCount] = {};
};

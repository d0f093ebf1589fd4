/*
 * Shows one equalizer band as a column: the gain slider with its number, then rows for frequency,
 * on, notch and the width choices. It holds only what is shown and reports the user's actions as
 * signals, leaving the work on them to its owner. Load fills the column from stored codes and
 * Reset brings back the starting frequency and gain range. A press anywhere in the column, child
 * controls included, is sent out as pressed with the band's index, so that the owner can move the
 * selection.
 */
#include "kmEditor/CEQBandExWnd.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/CImageSlider.h"
#include "kmEditor/CSwitch.h"
#include "kmEditor/CSwitchGroup.h"
#include "kmEditor/kmEditorAccessible.h"
#include "kmEditor/kmEditorImages.h"
#include "kmEditor/kmEditorStrings.h"
#include "kmEditorCore/kmDspModel.h"

namespace {

constexpr int kCreationLimit = 53; // the gain range of a new band window: width class 1

// A row of the column: the control centred in a strip of the shared row height.
QWidget* Row(QWidget* control, int height, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setFixedHeight(height);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(control, 0, Qt::AlignCenter);
    return row;
}

} // namespace

int CEQBandExWnd::RowHeight(const QFontMetrics& metrics) {
    // The 14 pixels leave room for a control and some air: with text 16 high, a row is 30 and the
    // frequency list, 6 less, is 24.
    return metrics.height() + 14;
}

CEQBandExWnd::CEQBandExWnd(int index, int startFrequencyHz, QWidget* parent)
    : QWidget(parent), m_index(index), m_startFrequency(startFrequencyHz), m_frequency(startFrequencyHz) {
    const int rowHeight = RowHeight(fontMetrics());

    m_gainText = new QLabel(this);
    m_gainText->setAlignment(Qt::AlignCenter);
    const kmUi::ThemeColors& c = kmUi::Colors();
    QPalette dim = m_gainText->palette();
    dim.setColor(QPalette::Active, QPalette::WindowText, c.textDim);
    dim.setColor(QPalette::Inactive, QPalette::WindowText, c.textDim);
    dim.setColor(QPalette::Disabled, QPalette::WindowText, c.textDisabled);
    m_gainText->setPalette(dim);
    m_gain = new CImageSlider(kmImage::SliderGainChannel, this);
    m_gain->SetOrientation(CSliderModel::Vertical);
    m_gain->SetReleaseOnly(true);
    m_gain->SetRange(0, kCreationLimit);
    m_gain->setFixedWidth(28);
    m_gain->setMinimumHeight(90);
    m_gain->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    m_frequencyList = new QComboBox(this);
    // The frequency in Hz is kept as item data, and all lookups go by that data rather than by the
    // shown text.
    for (int hz : kEqFrequencies)
        m_frequencyList->addItem(QString::number(hz), hz);
    m_frequencyList->setFixedHeight(rowHeight - 6);
    m_bandSwitch = new CSwitch(CSwitch::Toggle, QString(), this);
    m_notchSwitch = new CSwitch(CSwitch::Toggle, QString(), this);
    m_widths = new CSwitchGroup(this);
    m_gain->SetValueLabel(m_gainText);
    kmEditorInstallAccessible();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Margin, Margin, Margin, Margin);
    column->setSpacing(0);
    column->addWidget(m_gainText);
    column->addWidget(m_gain, 1, Qt::AlignHCenter);
    column->addSpacing(Margin);
    // The order here is the row number that RowRect takes. Row 0 must stay the frequency list,
    // since the panel draws its rules around that row; the width choices follow from row 3.
    QWidget* controls[RowCount] = {m_frequencyList, m_bandSwitch, m_notchSwitch};
    for (int w = 0; w < WidthCount; ++w) {
        auto* choice = new CSwitch(CSwitch::Choice, QString(), this);
        m_widths->Add(choice);
        controls[3 + w] = choice;
    }
    for (int r = 0; r < RowCount; ++r) {
        m_rows[r] = Row(controls[r], rowHeight, this);
        column->addWidget(m_rows[r]);
    }

    // QComboBox sends activated only for a choice made by the user, so SetFrequency does not set
    // off frequencyChosen.
    connect(m_frequencyList, &QComboBox::activated, this,
            [this](int item) { emit frequencyChosen(m_frequencyList->itemData(item).toInt()); });
    // Choices count from 0 and widths go in steps of 100 Hz, so choice 2 is sent as 300.
    connect(m_widths, &CSwitchGroup::clicked, this,
            [this](int choice) { emit widthChosen(100 * (choice + 1)); });
    connect(m_notchSwitch, &CSwitch::clicked, this, &CEQBandExWnd::notchClicked);
    connect(m_bandSwitch, &CSwitch::clicked, this, &CEQBandExWnd::bandClicked);
    connect(m_gain, &CMediaSlider::changed, this, &CEQBandExWnd::gainReleased);
    // A press on any control of the band selects the band too.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    // The rows' labels stand on the page, beside the band windows: each control
    // carries its band and row in its name.
    const int band = BandNumber();
    m_gain->setAccessibleName(kmEditorLiteral("Band %1, gain").arg(band));
    m_frequencyList->setAccessibleName(kmEditorLiteral("Band %1, frequency").arg(band));
    m_bandSwitch->setAccessibleName(kmEditorLiteral("Band %1, on").arg(band));
    m_notchSwitch->setAccessibleName(kmEditorLiteral("Band %1, notch").arg(band));
    for (int w = 0; w < WidthCount; ++w)
        m_widths->Button(w)->setAccessibleName(
            kmEditorLiteral("Band %1, width %2 Hz").arg(band).arg(100 * (w + 1)));

    // Reset leaves the on switch and the gain text alone, so both are set separately to complete
    // the starting state.
    Reset();
    SetBandOn(false);
    ShowGain(0);
}

void CEQBandExWnd::Reset() {
    SetFrequency(m_startFrequency);
    // The width falls back to 100 Hz although no choice is lit; the gain range set below is the
    // one for that width.
    m_width = 100;
    m_widths->SetChosen(-1);
    ResetGainRange(0, kCreationLimit);
}

// Shows a band as stored. When the mode code cannot be decoded, frequency, width and slider keep
// their former values, and only the switches and the gain text follow the arguments.
void CEQBandExWnd::Load(bool notchOn, uint8_t gain, bool bandOn, uint8_t mode) {
    SetNotch(notchOn);
    SetBandOn(bandOn);
    int frequency = 0, width = 0;
    if (kmBandFromCode(mode, frequency, width)) {
        m_frequency = frequency;
        m_width = width;
        // The range is set before the position, so that the gain is placed within the limits of
        // its own width. A width of 200 Hz asks for the limit of class 2 and lights choice 1.
        m_gain->SetRange(KM_EQ_GAIN_MIN_LOADED, kmBandGainLimit(width / 100));
        m_gain->SetPosition(gain);
        m_widths->SetChosen(width / 100 - 1);
    }
    ShowGain(gain);
    // These two work even while the band is off, since the switch is the way to turn it on;
    // SetBandOn does not touch them.
    m_frequencyList->setEnabled(true);
    m_bandSwitch->setEnabled(true);
    SetFrequency(m_frequency);
}

void CEQBandExWnd::SetFrequency(int hz) {
    m_frequency = hz;
    // findData gives -1 for a frequency that is not in the list. The list then shows no choice,
    // while m_frequency still holds the value.
    m_frequencyList->setCurrentIndex(m_frequencyList->findData(hz));
}

// Changes the width alone. The gain limit depends on the width, but a caller that wants the range
// to follow has to call ResetGainRange itself.
void CEQBandExWnd::SetWidth(int widthHz) {
    m_width = widthHz;
    m_widths->SetChosen(widthHz / 100 - 1);
}

void CEQBandExWnd::SetNotch(bool on) {
    m_notchSwitch->setChecked(on);
}

void CEQBandExWnd::SetBandOn(bool on) {
    m_bandSwitch->setChecked(on);
    // An inactive band greys its gain, notch and widths; the frequency list stays as it is, so it
    // can be set while the band is off.
    m_inactive = !on;
    m_widths->SetEnabled(on);
    m_notchSwitch->setEnabled(on);
    m_gain->setEnabled(on);
    m_gainText->setEnabled(on);
    update();
}

// Also moves the slider to the new minimum, so the former gain is lost; a caller that needs it
// must read it first.
void CEQBandExWnd::ResetGainRange(int64_t minimum, int64_t maximum) {
    m_gain->SetRange(minimum, maximum);
    m_gain->SetPosition(minimum);
}

void CEQBandExWnd::GainToLowest() {
    m_gain->SetPosition(m_gain->Model().Minimum());
}

void CEQBandExWnd::ShowGain(int gain) {
    m_gainText->setText(QString::number(gain));
}

void CEQBandExWnd::SetSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QRect CEQBandExWnd::RowRect(int row) const {
    // The rectangle is in this widget's own coordinates and means something only once the layout
    // has placed the rows.
    return m_rows[row]->geometry();
}

void CEQBandExWnd::paintEvent(QPaintEvent*) {
    if (!m_selected)
        return; // the panel's rules show through
    const kmUi::ThemeColors& c = kmUi::Colors();
    QColor fill = c.accent;
    // A thin tint, about 16 percent opaque when enabled (40 of 255) and 6 percent when disabled.
    fill.setAlpha(isEnabled() ? 40 : 16);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(isEnabled() ? c.accent : c.border, 1));
    painter.setBrush(fill);
    // The inset of 1.5 puts the one-pixel pen on the middle of a pixel and keeps it clear of the
    // edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
}

void CEQBandExWnd::mousePressEvent(QMouseEvent* event) {
    emit pressed(m_index);
    QWidget::mousePressEvent(event);
}

// The press is only noted: the base class returns false, so the control still gets it. Controls
// added after the constructor need the filter installed on them as well.
bool CEQBandExWnd::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress)
        emit pressed(m_index);
    return QWidget::eventFilter(watched, event);
}

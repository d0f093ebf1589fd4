/*
 * Sets the equalizer's bands side by side and keeps one of them selected. A band's pressed signal
 * leads to SelectBand, which tells each band whether it is the chosen one. The frame and rules are
 * painted from the bands' real geometry, so they follow the layout when the size changes.
 */
#include "kmEditor/CEQExWnd.h"

#include <QHBoxLayout>
#include <QPainter>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/CEQBandExWnd.h"

namespace {
constexpr int kFrame = 2; // the frame's width, and the margin inside it
constexpr int kStartFrequencies[KM_EQ_BANDS] = {500, 1000, 1500, 2000, 2500};
constexpr int kLabelStep = 250; // the column frequencies, from the first band's
} // namespace

CEQExWnd::CEQExWnd(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kFrame, kFrame, kFrame, kFrame);
    layout->setSpacing(0);
    for (int i = 0; i < KM_EQ_BANDS; ++i) {
        auto* band = new CEQBandExWnd(i, kStartFrequencies[i], this);
        m_bands[static_cast<size_t>(i)] = band;
        layout->addWidget(band, 1);
        connect(band, &CEQBandExWnd::pressed, this, &CEQExWnd::SelectBand);
    }
    // Columns wide enough for their lists, not much wider: the bands stay together.
    setMaximumWidth(KM_EQ_BANDS * fontMetrics().height() * 7 + 2 * kFrame);
    SelectBand(0);
}

int CEQExWnd::RowsBottomInset() {
    // The distance from the bottom edge to the last row: the frame here plus the band's own
    // margin.
    return kFrame + CEQBandExWnd::Margin;
}

void CEQExWnd::SelectBand(int index) {
    m_selected = index;
    // Every band is told, so the one selected before loses its mark without being remembered.
    for (CEQBandExWnd* band : m_bands)
        band->SetSelected(band->Index() == index);
}

void CEQExWnd::paintEvent(QPaintEvent*) {
    const kmUi::ThemeColors& c = kmUi::Colors();
    QPainter painter(this);
    painter.setPen(QPen(isEnabled() ? c.border : c.raised, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws the right and bottom lines just outside a rectangle's size, so one
    // pixel is taken off to keep them visible.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.drawRect(frame);

    // The rules around the frequency lists' row, from where the first band lays it out.
    const CEQBandExWnd* first = m_bands[0];
    // RowRect answers in the band's coordinates; adding the band's position brings it into this
    // widget's.
    const QRect row = first->RowRect(0).translated(first->pos());
    painter.drawLine(frame.left(), row.top(), frame.right(), row.top());
    painter.drawLine(frame.left(), row.bottom(), frame.right(), row.bottom());
    QFont font = painter.font();
    font.setFamily(QStringLiteral("Tahoma"));
    painter.setFont(font);
    for (size_t i = 0; i < m_bands.size(); ++i) {
        const QRect band = m_bands[i]->geometry();
        if (i > 0)
            painter.drawLine(band.left(), frame.top(), band.left(), frame.bottom());
        painter.setPen(isEnabled() ? c.textDim : c.textDisabled);
        // Column 2 reads 500 + 250 * 2 = 1000. Child widgets are painted after their parent, so
        // the frequency list covers what lies beneath it.
        painter.drawText(QRect(band.left(), row.top(), band.width(), row.height()), Qt::AlignCenter,
                         QString::asprintf("%d", kStartFrequencies[0] + kLabelStep * static_cast<int>(i)));
        // The text changed the pen, so the rule's pen is put back for the next column.
        painter.setPen(QPen(isEnabled() ? c.border : c.raised, 1));
    }
}

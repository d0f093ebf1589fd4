/*
 * Draws a checkable button as a picture with a label beside it, either a toggle or a choice. The
 * checked state comes from QAbstractButton and selects between the two pictures loaded at
 * construction. In a group, the arrow keys move focus and click the neighbour; the other keys, and
 * arrows without a group, keep the base class's behaviour.
 */
#include "kmEditor/CSwitch.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/CSwitchGroup.h"
#include "kmEditor/kmEditorAccessible.h"
#include "kmEditor/kmEditorImages.h"

namespace {
constexpr int kGap = 7; // between the picture and the label
}

CSwitch::CSwitch(Kind kind, const QString& text, QWidget* parent)
    : QAbstractButton(parent), m_kind(kind),
      m_on(kmEditorImagePath(kind == Toggle ? kmImage::ToggleOn : kmImage::ChoiceOn)),
      m_off(kmEditorImagePath(kind == Toggle ? kmImage::ToggleOff : kmImage::ChoiceOff)) {
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    kmEditorInstallAccessible();
}

void CSwitch::keyPressEvent(QKeyEvent* event) {
    int direction = 0;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        direction = -1;
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        direction = 1;
        break;
    default:
        break;
    }
    if (direction == 0 || m_group == nullptr) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    // The next enabled choice of the group, round the ends.
    const int count = m_group->Count();
    int index = 0;
    while (index < count && m_group->Button(index) != this)
        ++index;
    // Starts at 1 and stops before count, so the button itself is never tried; if no other one can
    // be used, the key has no effect.
    for (int step = 1; step < count; ++step) {
        // The remainder of a negative number is negative in C++, hence the added count: from index
        // 0 of 3 going back, -1 becomes 2.
        CSwitch* next = m_group->Button(((index + direction * step) % count + count) % count);
        if (next->isEnabled() && next->isVisibleTo(window())) {
            next->setFocus(Qt::TabFocusReason);
            next->click();
            return;
        }
    }
}

QSize CSwitch::PictureSize() const {
    const int h = fontMetrics().height();
    // Follows the font: a height of 16 gives a toggle 32 x 16 and a choice 16 x 16.
    return m_kind == Toggle ? QSize(h * 2, h) : QSize(h, h);
}

QSize CSwitch::sizeHint() const {
    const QSize picture = PictureSize();
    const int textWidth = text().isEmpty() ? 0 : kGap + fontMetrics().horizontalAdvance(text());
    // The 2 and the 6 leave room around the picture for the ring that paintEvent draws 1.5 pixels
    // outside it.
    return {picture.width() + textWidth + 2, std::max(picture.height(), fontMetrics().height()) + 6};
}

void CSwitch::enterEvent(QEnterEvent* event) {
    m_hot = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CSwitch::leaveEvent(QEvent* event) {
    m_hot = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CSwitch::paintEvent(QPaintEvent*) {
    const kmUi::ThemeColors& c = kmUi::Colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize pictureSize = PictureSize();
    const QRectF picture(1, (height() - pictureSize.height()) / 2.0, pictureSize.width(),
                         pictureSize.height());
    if (!isEnabled())
        painter.setOpacity(0.38);
    kmEditorDrawPicture(painter, isChecked() ? m_on : m_off, QString(), picture);
    // The keyboard's place in a light ring, which stands out from a switch that is on
    // (the accent) as well as from the background; the pointer's in a thin border.
    if (hasFocus() || (m_hot && isEnabled())) {
        // Focus takes precedence over the pointer when both apply.
        painter.setPen(QPen(hasFocus() ? c.text : c.border, hasFocus() ? 1.5 : 1));
        painter.setBrush(Qt::NoBrush);
        // Half the picture's height plus the ring's distance, which rounds the ends fully.
        const qreal r = picture.height() / 2.0 + 1.5;
        painter.drawRoundedRect(picture.adjusted(-1.5, -1.5, 1.5, 1.5), r, r);
    }
    // The dimming is for the picture alone; a disabled label has its own colour and would
    // otherwise fade twice.
    painter.setOpacity(1.0);
    if (!text().isEmpty()) {
        painter.setPen(isEnabled() ? c.text : c.textDisabled);
        const QRect label(int(picture.right()) + kGap, 0, width() - int(picture.right()) - kGap, height());
        QRect drawn;
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text(), &drawn);
        if (hasFocus()) { // and its label framed in the accent, as the other controls' labels
            painter.setPen(QPen(c.accent, 1));
            // drawText has returned the space the text really took, so the frame hugs it; the
            // intersection keeps the frame inside the widget, where it would otherwise be clipped.
            painter.drawRoundedRect(QRectF(drawn).adjusted(-2.5, -0.5, 2.5, 0.5) &
                                        QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                    2, 2);
        }
    }
}

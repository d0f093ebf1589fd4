/*
 * Shows a slider and turns mouse and keyboard input into positions. Range, clamping and pixel
 * arithmetic live in m_model, which gets the widget's current rect() with each query, so a resize
 * needs no bookkeeping here. User moves go through MoveTo, which repaints and tells accessibility
 * but emits no signal; its callers choose the signals. A drag emits tracking per new position, and
 * changed too unless m_releaseOnly is set; its end emits thumbPosition and changed. Keys emit
 * those two at once, while SetPosition, meant for the program, emits neither.
 */
#include "kmEditor/CMediaSlider.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/kmEditorAccessible.h"

namespace {
// Each new thumb position, for following a drag (QT_LOGGING_RULES="km.editor.slider.debug=true").
Q_LOGGING_CATEGORY(lcSlider, "km.editor.slider", QtWarningMsg)
} // namespace

CMediaSlider::CMediaSlider(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true); // the thumb turns hot under the mouse
    kmEditorInstallAccessible();
}

// The attached label wins while it has text; otherwise the percentage stands in, which is empty
// for an empty range.
QString CMediaSlider::ValueText() const {
    if (m_valueLabel != nullptr && !m_valueLabel->text().isEmpty())
        return m_valueLabel->text();
    return m_model.TooltipText();
}

// Stays silent when the clamped target equals the current position, as with End pressed at the
// maximum.
void CMediaSlider::MoveByUser(int64_t position) {
    if (MoveTo(position)) {
        emit thumbPosition(m_model.Position());
        emit changed(m_model.Position());
    }
}

void CMediaSlider::SetRange(int64_t minimum, int64_t maximum) {
    m_model.SetRange(minimum, maximum);
    // Repainted even if the position stays, since the same position lies elsewhere in a new range.
    update();
}

void CMediaSlider::SetPosition(int64_t position) {
    if (m_model.SetPosition(position)) {
        update();
        NotifyValue();
    }
}

void CMediaSlider::SetOrientation(CSliderModel::Orientation orientation) {
    m_model.SetOrientation(orientation);
    // The hint swaps its sides with the orientation, so the layout has to ask again.
    updateGeometry();
    update();
}

void CMediaSlider::SetThumbSize(int width, int height) {
    m_model.SetThumbSize(width, height);
    updateGeometry();
    update();
}

void CMediaSlider::SetMargin(int margin) {
    m_model.SetMargin(margin);
    update();
}

QSize CMediaSlider::sizeHint() const {
    // The longer thumb side counts, whatever the orientation: a 10 x 20 thumb with margin 3 gives
    // 26 across.
    const int across = std::max(m_model.ThumbWidth(), m_model.ThumbHeight()) + 2 * m_model.Margin();
    return m_model.GetOrientation() == CSliderModel::Horizontal ? QSize(160, across) : QSize(across, 160);
}

void CMediaSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect thumb = m_model.ThumbRect(rect());
    PaintChannel(painter, m_model.Channel(rect()), thumb);
    PaintThumb(painter, thumb);
    if (hasFocus()) {
        // Solid and two pixels wide, so that the focus shows on the dark pages at every scale.
        painter.setPen(QPen(kmUi::Colors().accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
}

void CMediaSlider::PaintChannel(QPainter& painter, const QRect& channel, const QRect& thumb) {
    const kmUi::ThemeColors& c = kmUi::Colors();
    const bool horizontal = m_model.GetOrientation() == CSliderModel::Horizontal;
    const qreal groove = 4;
    // The 0.5 moves from a pixel's edge to its middle: a thumb centre at y = 19 puts the 4 pixel
    // groove from 17.5 to 21.5.
    QRectF track =
        horizontal ? QRectF(channel.left(), thumb.center().y() - groove / 2 + 0.5, channel.width(), groove)
                   : QRectF(thumb.center().x() - groove / 2 + 0.5, channel.top(), groove, channel.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.border);
    painter.drawRoundedRect(track, groove / 2, groove / 2);
    // The part from the minimum end up to the thumb.
    QRectF done = track;
    // A vertical slider has its minimum at the bottom, so there the top edge is cut at the thumb,
    // not the right one.
    if (horizontal)
        done.setRight(thumb.center().x() + 0.5);
    else
        done.setTop(thumb.center().y() + 0.5);
    painter.setBrush(isEnabled() ? c.accent : c.textDisabled);
    painter.drawRoundedRect(done, groove / 2, groove / 2);
}

void CMediaSlider::PaintThumb(QPainter& painter, const QRect& thumb) {
    const kmUi::ThemeColors& c = kmUi::Colors();
    painter.setPen(QPen(isEnabled() ? c.text : c.textDisabled, 1.5));
    // Disabled overrides the highlight, and m_captured keeps it when a drag leaves the thumb
    // behind.
    painter.setBrush(!isEnabled() ? c.raised : (m_hot || m_captured) ? c.accent : c.raised);
    // The inset is half the pen's 1.5 width, which keeps the outline inside the thumb's rectangle.
    painter.drawRoundedRect(QRectF(thumb).adjusted(0.75, 0.75, -0.75, -0.75), 2.5, 2.5);
}

// Returns true only if the clamped position differs from the old one; callers use that to decide
// whether to emit.
bool CMediaSlider::MoveTo(int64_t position) {
    if (!m_model.SetPosition(position))
        return false;
    qCDebug(lcSlider, "\n => SetHandlePos nPos=%d", static_cast<int>(m_model.Position()));
    update();
    NotifyValue();
    return true;
}

// The thumb jumps to the pointer, but no signal goes out yet: EndDrag reports the position even if
// the mouse never moves.
void CMediaSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_captured = true; // a widget pressed with a button receives the moves until the release
    MoveTo(m_model.PositionAt(event->position().toPoint(), rect()));
    ShowTooltip();
    // MoveTo repaints only on a change, and a press on the thumb's own position must still show
    // the captured colour.
    update();
}

void CMediaSlider::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (!m_captured) {
        UpdateHot(point);
        return;
    }
    if (MoveTo(m_model.PositionAt(point, rect()))) {
        emit tracking(m_model.Position());
        if (!m_releaseOnly)
            emit changed(m_model.Position());
        ShowTooltip();
    }
}

void CMediaSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_captured)
        EndDrag();
    // Moves during a drag skip the hot state, so it is brought up to date here.
    UpdateHot(event->position().toPoint());
}

void CMediaSlider::EndDrag() {
    if (!m_captured)
        return;
    // Cleared before the signals, so that a slot that hides or disables the slider re-enters
    // EndDrag and returns at once, without a second report.
    m_captured = false;
    QToolTip::hideText();
    update();
    emit thumbPosition(m_model.Position());
    emit changed(m_model.Position());
}

void CMediaSlider::leaveEvent(QEvent* event) {
    if (m_hot) {
        m_hot = false;
        update();
    }
    QWidget::leaveEvent(event);
}

void CMediaSlider::changeEvent(QEvent* event) {
    // Losing the mouse to a disabled or hidden window ends the drag as a release does.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        EndDrag();
    QWidget::changeEvent(event);
}

void CMediaSlider::hideEvent(QHideEvent* event) {
    EndDrag();
    QWidget::hideEvent(event);
}

void CMediaSlider::keyPressEvent(QKeyEvent* event) {
    int64_t target = 0;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        target = m_model.KeySteps(1);
        break;
    case Qt::Key_Down:
    case Qt::Key_Left:
        target = m_model.KeySteps(-1);
        break;
    case Qt::Key_PageUp:
        target = m_model.KeySteps(kPageSteps);
        break;
    case Qt::Key_PageDown:
        target = m_model.KeySteps(-kPageSteps);
        break;
    case Qt::Key_Home:
        target = m_model.Minimum();
        break;
    case Qt::Key_End:
        target = m_model.Maximum();
        break;
    default:
        // Unhandled keys go to the base class, which leaves them to the parent, so Tab, Escape and
        // shortcuts keep working.
        QWidget::keyPressEvent(event);
        return;
    }
    MoveByUser(target);
}

void CMediaSlider::NotifyValue() {
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent change(this, QVariant::fromValue<qlonglong>(m_model.Position()));
        QAccessible::updateAccessibility(&change);
        QAccessibleEvent text(this, QAccessible::DescriptionChanged); // the value as the page shows it
        QAccessible::updateAccessibility(&text);
    }
}

void CMediaSlider::UpdateHot(const QPoint& point) {
    const bool hot = m_model.ThumbRect(rect()).contains(point);
    // Mouse tracking delivers every move; only crossing the thumb's border costs a repaint.
    if (hot != m_hot) {
        m_hot = hot;
        update();
    }
}

void CMediaSlider::ShowTooltip() {
    const QString text = m_model.TooltipText();
    if (text.isEmpty())
        return;
    const QRect thumb = m_model.ThumbRect(rect());
    // Anchored to the thumb rather than the pointer, so the tip follows the value once the pointer
    // is past an end.
    QToolTip::showText(mapToGlobal(thumb.topRight()), text, this);
}

/*
 * Draws groups of colours as boxes in rows of ten and lets the mouse or keyboard choose one.
 * Layout turns the groups into one flat list of boxes, and painting, hit tests, the cursor and the
 * accessible events use indices or rectangles from that list. The current colour, the hovered box
 * and the keyboard's cursor are separate states: showing the grid moves the cursor to the current
 * colour, and choosing a box only emits colorChosen without changing the current colour.
 */
#include "CColorGrid.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <kmUiKit/kmUiTheme.h>

#include "CLangManager.h"
#include "kmStudioAccessible.h"

namespace {
constexpr int kGap = 3;
constexpr int kMargin = 8;
constexpr int kColumns = 10;
constexpr int kTitleHeight = 22;
} // namespace

CColorGrid::CColorGrid(const std::vector<kmColorGroup>& groups, QWidget* parent)
    : QWidget(parent), m_groups(groups) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    Layout();
    kmStudioInstallAccessible();
}

// An index outside the boxes leaves the cursor as it is. Assistive technology is told only while
// the grid has the focus, with the box index as the child number.
void CColorGrid::SetCursor(int index) {
    if (index < 0 || index >= BoxCount())
        return;
    m_cursor = index;
    update();
    if (hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(index);
        QAccessible::updateAccessibility(&focus);
    }
}

void CColorGrid::ChooseBox(int index) {
    if (index >= 0 && index < BoxCount())
        emit colorChosen(m_boxes[static_cast<size_t>(index)].color.color);
}

// Up and Down move by ten indices: from box 3, Down goes to 13, while Up gives -7 and the key is
// passed on. This keeps the column across groups only while each group before the last holds a
// multiple of ten colours.
void CColorGrid::keyPressEvent(QKeyEvent* event) {
    const int columns = kColumns;
    int next = m_cursor;
    switch (event->key()) {
    case Qt::Key_Left:
        next = m_cursor - 1;
        break;
    case Qt::Key_Right:
        next = m_cursor + 1;
        break;
    case Qt::Key_Up:
        next = m_cursor - columns;
        break;
    case Qt::Key_Down:
        next = m_cursor + columns;
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = BoxCount() - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        ChooseBox(m_cursor);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (next < 0 || next >= BoxCount()) {
        event->ignore(); // past the first or last row: the menu's entries around the grid
        return;
    }
    SetCursor(next);
}

// The cursor goes to the first box of the current colour, or to box 0 when there is none. It is
// set directly, before setFocus, because the focus event then calls SetCursor, which repaints and
// announces the box.
void CColorGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_cursor = 0;
    for (int i = 0; i < BoxCount(); ++i)
        if (m_current.isValid() && m_boxes[static_cast<size_t>(i)].color.color == m_current) {
            m_cursor = i;
            break;
        }
    setFocus(Qt::PopupFocusReason);
}

void CColorGrid::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    SetCursor(m_cursor);
}

void CColorGrid::Layout() {
    m_boxes.clear();
    m_titles.clear();
    int y = kMargin;
    // 8 + 8 for the margins, 10 * 18 for the boxes and 9 * 3 for the gaps make 223 pixels.
    const int width = kMargin * 2 + kColumns * kBox + (kColumns - 1) * kGap;
    for (const kmColorGroup& group : m_groups) {
        if (group.titleId != 0) {
            if (y > kMargin)
                y += 6;
            m_titles.push_back({QRect(kMargin, y, width - 2 * kMargin, kTitleHeight), ResStr(group.titleId)});
            y += kTitleHeight + 2;
        } else {
            y += kGap + 2; // the shades follow their theme colours as one block
        }
        for (size_t i = 0; i < group.colors.size(); ++i) {
            const int column = static_cast<int>(i % kColumns);
            const int row = static_cast<int>(i / kColumns);
            // The shade block is contiguous: no gap between its rows.
            const int rowStep = group.titleId == 0 ? kBox : kBox + kGap;
            m_boxes.push_back(
                {QRect(kMargin + column * (kBox + kGap), y + row * rowStep, kBox, kBox), group.colors[i]});
        }
        // Rounded up, so a part-filled row counts: 50 colours give 5 rows, 11 give 2. The gap
        // after a titled group's last row is taken off again.
        const int rows = static_cast<int>((group.colors.size() + kColumns - 1) / kColumns);
        y += group.titleId == 0 ? rows * kBox : rows * (kBox + kGap) - kGap;
    }
    m_size = QSize(width, y + kMargin);
    updateGeometry();
}

void CColorGrid::SetCurrent(const QColor& color) {
    m_current = color;
    update();
}

QSize CColorGrid::sizeHint() const {
    return m_size;
}

// Points in the gaps or on a title hit nothing, and hit is then left unchanged.
bool CColorGrid::HitTest(const QPoint& point, kmNamedColor& hit) const {
    for (const Box& box : m_boxes)
        if (box.rect.contains(point)) {
            hit = box.color;
            return true;
        }
    return false;
}

QPoint CColorGrid::CenterOf(const QColor& color) const {
    for (const Box& box : m_boxes)
        if (box.color.color == color)
            return box.rect.center();
    return {-1, -1};
}

bool CColorGrid::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        kmNamedColor hit;
        if (HitTest(help->pos(), hit))
            QToolTip::showText(help->globalPos(), ResStr(hit.nameId), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void CColorGrid::paintEvent(QPaintEvent*) {
    const kmUi::ThemeColors& c = kmUi::Colors();
    QPainter p(this);
    for (const Title& title : m_titles) {
        p.fillRect(title.rect, c.raised);
        p.setPen(c.text);
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        p.drawText(title.rect.adjusted(6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, title.text);
    }
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        const Box& box = m_boxes[i];
        p.fillRect(box.rect, box.color.color);
        p.setPen(c.border);
        // A one-pixel pen draws one pixel beyond the rectangle's width and height, so it is
        // reduced by one to keep the border inside the box.
        p.drawRect(box.rect.adjusted(0, 0, -1, -1));
        const bool current = m_current.isValid() && box.color.color == m_current;
        // The current box wins over hover: it keeps the accent colour when the mouse is on it.
        if (static_cast<int>(i) == m_hover || current) {
            p.setPen(QPen(current ? c.accent : c.text, 2));
            p.drawRect(box.rect.adjusted(-1, -1, 0, 0));
        }
        if (hasFocus() && static_cast<int>(i) == m_cursor) {
            // The keyboard's box: a light ring outside a dark one, seen on every colour.
            p.setPen(QPen(c.text, 2));
            p.drawRect(box.rect.adjusted(-2, -2, 1, 1));
            p.setPen(QPen(Qt::black, 1));
            p.drawRect(box.rect.adjusted(1, 1, -2, -2));
        }
    }
}

void CColorGrid::mouseMoveEvent(QMouseEvent* event) {
    int hover = -1;
    for (size_t i = 0; i < m_boxes.size(); ++i)
        if (m_boxes[i].rect.contains(event->position().toPoint()))
            hover = static_cast<int>(i);
    if (hover != m_hover) {
        m_hover = hover;
        update();
    }
}

void CColorGrid::leaveEvent(QEvent*) {
    m_hover = -1;
    update();
}

// The release decides: the box under the mouse at that moment is chosen, wherever the button went
// down.
void CColorGrid::mouseReleaseEvent(QMouseEvent* event) {
    kmNamedColor hit;
    if (event->button() == Qt::LeftButton && HitTest(event->position().toPoint(), hit))
        emit colorChosen(hit.color);
}

/*
 * Paints the rows of the device tree and tells which text lies under a point. The model's
 * IsGroupRole decides both the height of a row and which half of paint draws it. Layout is the one
 * source of a device row's geometry, shared by paint and TextRoleAt. In a tree view paint first
 * widens the row to the viewport, so TextRoleAt needs a row widened in the same way to match what
 * is on screen.
 */
#include "CDeviceItemDelegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QTreeView>

#include <kmUiKit/kmUiIcons.h>
#include <kmUiKit/kmUiTheme.h>

#include "CDeviceListModel.h"

CDeviceItemDelegate::CDeviceItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QFont CDeviceItemDelegate::TextFont(bool bold) const {
    QFont font(QStringLiteral("Tahoma"));
    // The hint lets Qt pick another sans-serif font where Tahoma is not installed.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(9.0);
    font.setBold(bold);
    return font;
}

CDeviceItemDelegate::Lines CDeviceItemDelegate::Layout(const QRect& row) const {
    Lines lines;
    // In a row 62 high the picture starts 13 pixels down. With the row's left at 0 it covers 12 to
    // 47, as QRect::right() is the last pixel inside, and the texts start at 59.
    lines.image = QRect(row.left() + 12, row.top() + (row.height() - 36) / 2, 36, 36);
    const int left = lines.image.right() + 12;
    const int width = std::max(0, row.right() - 8 - left);
    const int top = row.top() + 6;
    // The three boxes touch without gaps: 6 pixels above, then 18 + 17 + 17, which leaves 4 of the
    // 62 below.
    lines.serial = QRect(left, top, width, 18);
    lines.name = QRect(left, top + 18, width, 17);
    lines.product = QRect(left, top + 35, width, 17);
    return lines;
}

int CDeviceItemDelegate::TextRoleAt(const QRect& row, const QPoint& point) const {
    // The boxes reach to the right margin, so a point behind the end of a short text still counts
    // as that text; the picture and the margins give 0.
    const Lines lines = Layout(row);
    if (lines.serial.contains(point))
        return CDeviceListModel::SerialRole;
    if (lines.name.contains(point))
        return CDeviceListModel::NameRole;
    if (lines.product.contains(point))
        return CDeviceListModel::ProductRole;
    return 0;
}

QSize CDeviceItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return QSize(100, index.data(CDeviceListModel::IsGroupRole).toBool() ? kGroupHeight : kRowHeight);
}

void CDeviceItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const kmUi::ThemeColors& c = kmUi::Colors();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Rows span the whole width of the list, also under the tree's indentation.
    QRect row = option.rect;
    // QRect's right edge is inclusive, hence the viewport's width less one.
    if (const auto* view = qobject_cast<const QTreeView*>(option.widget))
        row.setLeft(0), row.setRight(view->viewport()->width() - 1);

    if (index.data(CDeviceListModel::IsGroupRole).toBool()) {
        p->fillRect(row, QColor(30, 30, 30));
        const bool expanded = option.state & QStyle::State_Open;
        const QPointF centre(row.left() + 14, row.center().y() + 0.5);
        QPainterPath arrow;
        if (expanded) {
            arrow.moveTo(centre + QPointF(-4, -2));
            arrow.lineTo(centre + QPointF(4, -2));
            arrow.lineTo(centre + QPointF(0, 3));
        } else {
            arrow.moveTo(centre + QPointF(-2, -4));
            arrow.lineTo(centre + QPointF(3, 0));
            arrow.lineTo(centre + QPointF(-2, 4));
        }
        arrow.closeSubpath();
        p->fillPath(arrow, c.textDim);
        QFont font = TextFont(true);
        p->setFont(font);
        p->setPen(c.accent.lighter(125));
        const QString title = index.data(Qt::DisplayRole).toString();
        const QRect text(row.left() + 26, row.top(), row.width() - 34, row.height());
        // The rule below is measured from the shortened title, so it starts 8 pixels behind what
        // is really drawn.
        const QString shown = p->fontMetrics().elidedText(title, Qt::ElideRight, text.width());
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shown);
        const int ruleLeft = text.left() + p->fontMetrics().horizontalAdvance(shown) + 8;
        p->setPen(c.border);
        // A long title leaves no room, and the rule is then left out instead of running backwards.
        // The half pixel centres the line on a pixel row, so antialiasing does not spread it over
        // two.
        if (ruleLeft < row.right() - 8)
            p->drawLine(QPointF(ruleLeft, row.center().y() + 0.5),
                        QPointF(row.right() - 8, row.center().y() + 0.5));
        p->restore();
        return;
    }

    const bool selected = option.state & QStyle::State_Selected;
    const bool hover = option.state & QStyle::State_MouseOver;
    p->fillRect(row, QColor(30, 30, 30));
    const QRectF card = QRectF(row).adjusted(2.5, 2.5, -2.5, -2.5);
    // Selection wins over hover, so a selected row looks the same under the mouse.
    if (selected) {
        QColor fill = c.accent;
        fill.setAlpha(60);
        p->setBrush(fill);
        p->setPen(QPen(c.accent, 1.2));
        p->drawRoundedRect(card, 4, 4);
    } else if (hover) {
        p->setBrush(c.hover);
        p->setPen(Qt::NoPen);
        p->drawRoundedRect(card, 4, 4);
    }
    // The view shows its focus over whole rows and so never marks an item as having it.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Both indexes are brought to column 0, so the comparison is by row, whichever column is
    // current.
    if (view != nullptr && view->hasFocus() &&
        view->currentIndex().siblingAtColumn(0) == index.siblingAtColumn(0)) {
        // The keyboard's row: a white ring inside the card, plain on the dark list.
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(c.accentText, 2));
        p->drawRoundedRect(card.adjusted(2, 2, -2, -2), 3, 3);
    }
    const Lines lines = Layout(row);
    // The picture is requested for the screen's pixel ratio to stay sharp on scaled displays;
    // without a widget the ratio is 1.
    const qreal ratio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    p->drawPixmap(lines.image, kmUi::SvgPixmap(QStringLiteral(":/studio/icons/microphone.svg"),
                                               lines.image.size(), ratio));

    const auto draw = [&](const QRect& box, const QString& text, const QColor& color, bool bold) {
        // The font has to be set first, because fontMetrics() measures with the painter's current
        // font and the shortening depends on it.
        p->setFont(TextFont(bold));
        p->setPen(color);
        p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(text, Qt::ElideRight, box.width()));
    };
    draw(lines.serial, index.data(CDeviceListModel::SerialRole).toString(), selected ? c.accentText : c.text,
         true);
    draw(lines.name, index.data(CDeviceListModel::NameRole).toString(), selected ? c.accentText : c.text,
         true);
    draw(lines.product, index.data(CDeviceListModel::ProductRole).toString(), selected ? c.text : c.textDim,
         true);
    p->restore();
}

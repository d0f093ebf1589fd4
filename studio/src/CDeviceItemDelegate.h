// Draws the device list: a group header per product (title, collapse arrow,
// rule) and per microphone a row with the microphone picture and three single
// lines: serial number, device name, product. A selected row is tinted and
// outlined with rounded corners.
#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

class CDeviceItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 62;
    static constexpr int kGroupHeight = 28;

    explicit CDeviceItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Which of the three texts lies under a point of a row: the role of the
    // text (serial, name, product), or 0 for none.
    int TextRoleAt(const QRect& row, const QPoint& point) const;

private:
    struct Lines {
        QRect image, serial, name, product;
    };
    Lines Layout(const QRect& row) const;
    QFont TextFont(bool bold) const;
};

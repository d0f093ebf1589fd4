// Drawing steps the three views share, on an aliased painter in the views'
// logical coordinates. A line of stroke 1 covers the band of width 1 centred on
// its geometry, and a pixel is lit when its centre lies inside, so a line at
// x = 600.4 lights column 600 and one at y = 84 lights row 84.
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QStaticText>
#include <QString>

namespace kmViewPaint {

// Horizontal line from x1 to x2 at y; vertical line at x from y1 to y2.
void LineH(QPainter& painter, qreal x1, qreal x2, qreal y, const QColor& color);
void LineV(QPainter& painter, qreal x, qreal y1, qreal y2, const QColor& color);
// Rectangle outline through the corners (x1, y1) and (x2, y2), either order.
void RectOutline(QPainter& painter, qreal x1, qreal y1, qreal x2, qreal y2, const QColor& color);

// Labels: text laid out from the top-left corner of its box, not clipped, cut
// with an ellipsis where it is wider than the box. Laid-out texts are kept, so a
// label drawn on every pass is laid out once.
class CLabels {
public:
    void SetFont(const QFont& font);
    void Clear() { m_cache.clear(); }
    void Draw(QPainter& painter, qreal left, qreal top, qreal right, const QString& text,
              const QColor& color);

private:
    QFont m_font;
    QHash<QString, QStaticText> m_cache; // key: box width and text
};

} // namespace kmViewPaint

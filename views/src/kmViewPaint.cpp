/*
 * Reduces lines and outlines to filled rectangles one unit thick, and draws labels from a cache of
 * prepared texts. Each line passes through FillRect, which writes pixels directly when the
 * painter's state allows it and otherwise leaves the work to the painter.
 */
#include "kmViewPaint.h"

#include "kmRaster.h"

#include <QFontMetricsF>
#include <QPaintDevice>

#include <algorithm>

namespace kmViewPaint {

namespace {

// An opaque rectangle straight into a picture's pixels when the painter draws
// into a picture without a transform or clip of its own; else through the painter.
void FillRect(QPainter& painter, const QRectF& rect, const QColor& color) {
    // The direct path knows nothing of the painter's transform, clip or composition mode, so each
    // must be at its default; the picture's pixel ratio is applied by FillLogical.
    if (color.alpha() == 255 && painter.device() != nullptr &&
        painter.device()->devType() == QInternal::Image && painter.transform().isIdentity() &&
        !painter.hasClipping() && painter.compositionMode() == QPainter::CompositionMode_SourceOver) {
        kmRaster::FillLogical(*static_cast<QImage*>(painter.device()), rect, color);
        return;
    }
    painter.fillRect(rect, color);
}

} // namespace

void LineH(QPainter& painter, qreal x1, qreal x2, qreal y, const QColor& color) {
    FillRect(painter, QRectF(std::min(x1, x2), y - 0.5, std::abs(x2 - x1), 1.0), color);
}

void LineV(QPainter& painter, qreal x, qreal y1, qreal y2, const QColor& color) {
    FillRect(painter, QRectF(x - 0.5, std::min(y1, y2), 1.0, std::abs(y2 - y1)), color);
}

void RectOutline(QPainter& painter, qreal x1, qreal y1, qreal x2, qreal y2, const QColor& color) {
    const qreal left = std::min(x1, x2), right = std::max(x1, x2);
    const qreal top = std::min(y1, y2), bottom = std::max(y1, y2);
    // The corners belong to the horizontal edges, which reach half a stroke out.
    LineH(painter, left - 0.5, right + 0.5, top, color);
    LineH(painter, left - 0.5, right + 0.5, bottom, color);
    // The vertical edges stop half a stroke short of the corners, so a translucent colour is not
    // blended twice there.
    LineV(painter, left, top + 0.5, bottom - 0.5, color);
    LineV(painter, right, top + 0.5, bottom - 0.5, color);
}

void CLabels::SetFont(const QFont& font) {
    m_font = font;
    // The key does not contain the font, so layouts made with the old one would still be found.
    m_cache.clear();
}

void CLabels::Draw(QPainter& painter, qreal left, qreal top, qreal right, const QString& text,
                   const QColor& color) {
    const qreal width = std::max<qreal>(0.0, right - left);
    // The number contains no '|', so the first one ends the width whatever the text holds. Colour
    // and position are left out because they only matter when drawing.
    const QString key = QString::number(width) + QLatin1Char('|') + text;
    auto it = m_cache.find(key);
    if (it == m_cache.end()) {
        const QFontMetricsF metrics(m_font);
        QStaticText laidOut(
            metrics.horizontalAdvance(text) > width ? metrics.elidedText(text, Qt::ElideRight, width) : text);
        // Without this, Qt would guess the format and could read a label with tags as rich text.
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.prepare(QTransform(), m_font);
        it = m_cache.insert(key, laidOut);
    }
    painter.setFont(m_font);
    painter.setPen(color);
    painter.drawStaticText(QPointF(left, top), *it);
}

} // namespace kmViewPaint

/*
 * Draws a slider from pictures instead of plain shapes, leaving values and mouse handling to its
 * base class. The channel is a bar of three parts, two ends that keep their proportions and a
 * stretched middle, drawn once as the track and again as the fill. Both orientations share that
 * drawing through a turned painter. Where a picture is not valid, the base class paints instead.
 */
#include "kmEditor/CImageSlider.h"

#include <QPainter>

#include <algorithm>

#include "kmEditor/kmEditorImages.h"

CImageSlider::CImageSlider(int channelImage, QWidget* parent)
    : CMediaSlider(parent), m_channel(kmEditorImagePath(channelImage)),
      m_thumb(kmEditorImagePath(kmImage::SliderThumb)),
      m_thumbHot(kmEditorImagePath(kmImage::SliderThumbHot)) {
    SetThumbSize(18, 18);
}

// Draws one bar between two positions. Only the top and height of the band are used. With ends 4
// wide and 8 high, a band of 8 and a bar from 0 to 100, the scale is 1 and the middle fills 4 to
// 96.
void CImageSlider::PaintBar(QPainter& painter, const QString& part, qreal from, qreal to,
                            const QRectF& band) {
    const QString start = part + QStringLiteral("-start"), mid = part + QStringLiteral("-mid"),
                  end = part + QStringLiteral("-end");
    const QRectF startBox = kmEditorPictureBounds(m_channel, start),
                 endBox = kmEditorPictureBounds(m_channel, end);
    // The ends keep their proportions at the band's height.
    const qreal scale = startBox.height() > 0 ? band.height() / startBox.height() : 1;
    const qreal startWidth = startBox.width() * scale, endWidth = endBox.width() * scale;
    // A bar too short for both ends is lengthened to hold them, so a very small fill reaches a
    // little past its position.
    if (to - from < startWidth + endWidth)
        to = from + startWidth + endWidth;
    kmEditorDrawPicture(painter, m_channel, start, QRectF(from, band.top(), startWidth, band.height()));
    // The middle is drawn at its own width and stretched: its rendering serves every length.
    const QRectF midBox = kmEditorPictureBounds(m_channel, mid);
    // At least one pixel wide, so that there is always something to stretch.
    const qreal midWidth = std::max<qreal>(1.0, midBox.height() > 0 ? midBox.width() * scale : 1.0);
    const QPixmap middle = kmEditorPicture(m_channel, mid, QSizeF(midWidth, band.height()),
                                           std::max<qreal>(painter.device()->devicePixelRatioF(), 1.0));
    if (!middle.isNull())
        painter.drawPixmap(
            QRectF(from + startWidth, band.top(), to - from - startWidth - endWidth, band.height()), middle,
            QRectF(middle.rect()));
    kmEditorDrawPicture(painter, m_channel, end, QRectF(to - endWidth, band.top(), endWidth, band.height()));
}

void CImageSlider::PaintChannel(QPainter& painter, const QRect& channel, const QRect& thumb) {
    if (!kmEditorPictureValid(m_channel)) {
        CMediaSlider::PaintChannel(painter, channel, thumb);
        return;
    }
    const bool horizontal = Model().GetOrientation() == CSliderModel::Horizontal;
    painter.save();
    // Work in a frame where the channel runs left to right from its minimum end.
    qreal length = 0, filled = 0, across = 0;
    if (horizontal) {
        painter.translate(channel.left(), thumb.center().y() + 0.5);
        length = channel.width();
        // The half takes the pixel index given by QRect::center to the middle of that pixel.
        filled = thumb.center().x() + 0.5 - channel.left();
        across = height();
    } else {
        painter.translate(thumb.center().x() + 0.5, channel.top() + channel.height());
        // After this turn the x axis runs up the screen, which is why the origin is at the
        // channel's bottom. With a channel from 10, 100 high, and the thumb's centre at 39, the
        // filled length is 110 - 39.5 = 70.5.
        painter.rotate(-90);
        length = channel.height();
        filled = channel.top() + channel.height() - (thumb.center().y() + 0.5);
        across = width();
    }
    const qreal bandHeight = std::min<qreal>(across, 8.0);
    const QRectF band(0, -bandHeight / 2, 0, bandHeight);
    PaintBar(painter, QStringLiteral("track"), 0, length, band);
    // The fill lies over the track and ends under the thumb's centre. A disabled slider shows the
    // bare track.
    if (isEnabled() && filled > 0)
        PaintBar(painter, QStringLiteral("fill"), 0, filled, band);
    painter.restore();
}

void CImageSlider::PaintThumb(QPainter& painter, const QRect& thumb) {
    const QString& picture = (IsThumbHot() || IsDragging()) && isEnabled() ? m_thumbHot : m_thumb;
    if (!kmEditorPictureValid(picture)) {
        CMediaSlider::PaintThumb(painter, thumb);
        return;
    }
    if (!isEnabled())
        painter.setOpacity(0.45);
    kmEditorDrawPicture(painter, picture, QString(), QRectF(thumb));
    painter.setOpacity(1.0);
}

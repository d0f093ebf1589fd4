// A slider drawn from the editor's pictures: a channel picture (2022 for the
// pages' sliders, 2019 for the equaliser's gain sliders) and the thumb pictures
// 2023 (normal) and 2024 (under the mouse or dragged). The channel picture has
// the parts "track-start", "track-mid", "track-end" and "fill-start",
// "fill-mid", "fill-end", drawn as a horizontal bar whose middle stretches
// (turned for a vertical slider, the start at the bottom), so the ends keep
// their shape at every length. The widget paints no background of its own:
// the page shows through around the channel.
#pragma once

#include <QString>

#include "kmEditor/CMediaSlider.h"

class CImageSlider : public CMediaSlider {
    Q_OBJECT
public:
    explicit CImageSlider(int channelImage, QWidget* parent = nullptr);

protected:
    void PaintChannel(QPainter& painter, const QRect& channel, const QRect& thumb) override;
    void PaintThumb(QPainter& painter, const QRect& thumb) override;

private:
    // One part set (track or fill) of the channel from `from` to `to` along x, across `band`.
    void PaintBar(QPainter& painter, const QString& part, qreal from, qreal to, const QRectF& band);

    QString m_channel; // the pictures' paths
    QString m_thumb;
    QString m_thumbHot;
};

// Drawing steps that the views' passes run many times, straight on the
// picture's pixels (32-bit premultiplied ARGB) instead of through the painter:
// opaque spans, and translucent layers (a fill, a gradient) applied by copying
// pixels from a picture that has the layer over the whole area, only where a
// per-column coverage says so. Rounding is the aliased painter's: a logical
// rectangle covers the device pixels from round(edge x ratio) on.
#pragma once

#include <QBrush>
#include <QImage>
#include <QRect>
#include <QRectF>

#include <vector>

namespace kmRaster {

// Device pixels of a logical rectangle at that device-pixel ratio.
QRect DeviceRect(const QRectF& logical, qreal ratio);
// Fills the device rectangle (clipped to the picture) with an opaque colour.
void FillOpaque(QImage& image, const QRect& device, QRgb color);
// FillOpaque of a logical rectangle, when the colour is opaque; false (nothing
// done) for a translucent colour.
bool FillLogical(QImage& image, const QRectF& logical, const QColor& color);

// Rows [top, bottom) of each device column that a layer covers.
class CCoverage {
public:
    void Reset(int width);
    // Device rows [top, bottom) of device column x; later calls for the same
    // column replace earlier ones. Outside the picture's columns: ignored.
    void Set(int x, int top, int bottom);
    int Width() const { return int(m_top.size()); }
    bool Covers(int x, int y) const { return y >= m_top[size_t(x)] && y < m_bottom[size_t(x)]; }
    bool Empty() const { return m_first > m_last; }
    // Device rows [RowsTop, RowsBottom) hold every covered pixel (empty when none).
    int RowsTop() const { return Empty() ? 0 : m_minTop; }
    int RowsBottom() const { return Empty() ? 0 : m_maxBottom; }

private:
    friend void Compose(QImage&, const QImage&, const QImage*, const CCoverage*, const QImage*, const QImage*,
                        const CCoverage*, int, int);
    std::vector<int> m_top, m_bottom;
    int m_first = 0, m_last = -1;      // columns set
    int m_minTop = 0, m_maxBottom = 0; // rows set
};

// `base` with `brush` laid over the logical area (source-over, aliased).
QImage Layered(const QImage& base, const QRectF& area, const QBrush& brush);
// Rows [top, bottom) of `image` written whole: each pixel from `base`, or from
// `firstLit` where `first` covers it, or - where `second` covers it - from
// `secondLit`, or from `bothLit` where `first` covers it too. Either layer may be
// absent (null); all pictures have the size of `image`.
void Compose(QImage& image, const QImage& base, const QImage* firstLit, const CCoverage* first,
             const QImage* secondLit, const QImage* bothLit, const CCoverage* second, int top, int bottom);

} // namespace kmRaster

/*
 * Fills rectangles and mixes layers directly in 32-bit pixel rows. Layered paints a brush over a
 * whole area of a picture copy, CCoverage holds which rows of each column that layer may show, and
 * Compose then picks every pixel from one of the ready-made pictures, so no blending is done per
 * row. A coverage needs Reset with the picture's width before Set, because Set ignores columns
 * beyond the current width.
 */
#include "kmRaster.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kmRaster {

namespace {

// Halves go up for negative values too: -0.5 gives 0, where std::round would give -1.
int Round(qreal v) {
    return int(std::floor(v + 0.5));
}

} // namespace

QRect DeviceRect(const QRectF& logical, qreal ratio) {
    const QRectF r = logical.normalized();
    // The edges are rounded, not the size, so rectangles sharing an edge neither overlap nor leave
    // a gap. At ratio 1.5, 10.4 to 11.4 becomes 15.6 to 17.1, so x1 = 16, x2 = 17 and one column
    // is filled.
    const int x1 = Round(r.left() * ratio), x2 = Round(r.right() * ratio);
    const int y1 = Round(r.top() * ratio), y2 = Round(r.bottom() * ratio);
    return QRect(x1, y1, x2 - x1, y2 - y1);
}

void FillOpaque(QImage& image, const QRect& device, QRgb color) {
    const QRect r = device.intersected(image.rect());
    if (r.isEmpty())
        return;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // QRect::right() is the last column inside, hence the + 1 for the end pointer.
        std::fill(row + r.left(), row + r.right() + 1, color);
    }
}

bool FillLogical(QImage& image, const QRectF& logical, const QColor& color) {
    // Only at alpha 255 are the plain and premultiplied pixel values equal, so rgba() can be
    // stored as it is.
    if (color.alpha() != 255)
        return false;
    FillOpaque(image, DeviceRect(logical, image.devicePixelRatio()), color.rgba());
    return true;
}

void CCoverage::Reset(int width) {
    // Equal top and bottom make a column cover no row, so columns never set show no layer.
    m_top.assign(size_t(std::max(width, 0)), 0);
    m_bottom.assign(size_t(std::max(width, 0)), 0);
    m_first = 0;
    m_last = -1;
    m_minTop = 0;
    m_maxBottom = 0;
}

void CCoverage::Set(int x, int top, int bottom) {
    if (x < 0 || x >= Width())
        return;
    m_top[size_t(x)] = top;
    m_bottom[size_t(x)] = bottom;
    // An empty span has already been stored and clears its column, but it must not widen the
    // bounds. The bounds only grow until the next Reset, even when a column is replaced by a
    // shorter span.
    if (top >= bottom)
        return;
    if (Empty()) {
        m_first = m_last = x;
        m_minTop = top;
        m_maxBottom = bottom;
        return;
    }
    m_first = std::min(m_first, x);
    m_last = std::max(m_last, x);
    m_minTop = std::min(m_minTop, top);
    m_maxBottom = std::max(m_maxBottom, bottom);
}

QImage Layered(const QImage& base, const QRectF& area, const QBrush& brush) {
    QImage layered = base.copy();
    layered.setDevicePixelRatio(base.devicePixelRatio());
    QPainter painter(&layered);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(area, brush);
    return layered;
}

namespace {

inline uint32_t Mask(bool on) {
    // Unsigned wrap-around turns 1 into 0xFFFFFFFF and 0 into 0, which keeps or drops a whole
    // pixel.
    return 0u - uint32_t(on);
}

// One row with one layer: out[x] = lit[x] where tops[x] <= y < bottoms[x], else
// base[x]; branch-free, so that the compiler turns it into vector code.
void ComposeRow1(QRgb* __restrict out, const QRgb* __restrict base, const QRgb* __restrict lit,
                 const int* __restrict tops, const int* __restrict bottoms, int y, int count) {
    for (int x = 0; x < count; ++x) {
        // The single & evaluates both comparisons, where && could bring a branch back.
        const uint32_t m = Mask((y >= tops[x]) & (y < bottoms[x]));
        out[x] = (lit[x] & m) | (base[x] & ~m);
    }
}

// One row with two layers, the second over the first.
void ComposeRow2(QRgb* __restrict out, const QRgb* __restrict base, const QRgb* __restrict first,
                 const QRgb* __restrict second, const QRgb* __restrict both, const int* __restrict tops1,
                 const int* __restrict bottoms1, const int* __restrict tops2, const int* __restrict bottoms2,
                 int y, int count) {
    for (int x = 0; x < count; ++x) {
        const uint32_t m1 = Mask((y >= tops1[x]) & (y < bottoms1[x]));
        const uint32_t m2 = Mask((y >= tops2[x]) & (y < bottoms2[x]));
        // The first layer is settled twice, once as if the second were absent and once as if it
        // were present; m2 then chooses. With both masks set, over is both[x] and that is the
        // result.
        const uint32_t under = (first[x] & m1) | (base[x] & ~m1);
        const uint32_t over = (both[x] & m1) | (second[x] & ~m1);
        out[x] = (over & m2) | (under & ~m2);
    }
}

const QRgb* Row(const QImage& image, int y) {
    return reinterpret_cast<const QRgb*>(image.constBits() + y * image.bytesPerLine());
}

} // namespace

void Compose(QImage& image, const QImage& base, const QImage* firstLit, const CCoverage* first,
             const QImage* secondLit, const QImage* bothLit, const CCoverage* second, int top, int bottom) {
    const int width = image.width();
    const auto usable = [&](const QImage* lit, const CCoverage* cover) {
        // The row loops read `width` entries from each array and picture without further checks,
        // so a layer that is too small counts as absent.
        return lit != nullptr && cover != nullptr && lit->size() == image.size() && cover->Width() >= width;
    };
    if (!usable(firstLit, first)) {
        firstLit = nullptr;
        first = nullptr;
    }
    if (!usable(secondLit, second)) {
        secondLit = nullptr;
        second = nullptr;
    }
    // A second layer on its own moves into the first slot, so the loop needs no case for it and
    // bothLit is not required.
    if (first == nullptr && second != nullptr) {
        firstLit = secondLit;
        first = second;
        second = nullptr;
    }
    if (second != nullptr && (bothLit == nullptr || bothLit->size() != image.size()))
        second = nullptr;
    top = std::max(top, 0);
    bottom = std::min(bottom, image.height());
    // bits() detaches the picture from any copy sharing its pixels, so it is called once, before
    // the rows of the sources are looked up.
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = top; y < bottom; ++y) {
        QRgb* out = reinterpret_cast<QRgb*>(bits + y * stride);
        if (first == nullptr)
            std::memcpy(out, Row(base, y), size_t(width) * sizeof(QRgb));
        else if (second == nullptr)
            ComposeRow1(out, Row(base, y), Row(*firstLit, y), first->m_top.data(), first->m_bottom.data(), y,
                        width);
        else
            ComposeRow2(out, Row(base, y), Row(*firstLit, y), Row(*secondLit, y), Row(*bothLit, y),
                        first->m_top.data(), first->m_bottom.data(), second->m_top.data(),
                        second->m_bottom.data(), y, width);
    }
}

} // namespace kmRaster

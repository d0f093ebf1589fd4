/*
 * Holds a slider's range, position and layout, and converts between positions and pixels without
 * any widget. Channel gives the stretch the thumb's centre can travel; PositionAt and ThumbRect
 * both build on it, so clicks and drawing agree. Horizontal positions grow to the right, vertical
 * ones upwards.
 */
#include "kmEditor/CSliderModel.h"

#include <utility>

namespace {

// Range arithmetic in 128 bits: a full 64-bit range times a pixel offset never overflows.
using Wide = __int128;

int64_t Scale(int64_t minimum, Wide span, Wide numerator, Wide denominator) {
    // Multiplied before dividing, to keep the fraction: 50 of 200 pixels in a range of 0 to 100
    // gives 25. The division drops any remainder.
    return static_cast<int64_t>(minimum + span * numerator / denominator);
}

} // namespace

void CSliderModel::SetRange(int64_t minimum, int64_t maximum) {
    // Reversed bounds are swapped, so m_min <= m_max holds for all the arithmetic below.
    if (minimum > maximum)
        std::swap(minimum, maximum);
    m_min = minimum;
    m_max = maximum;
    m_pos = Clamp(m_pos);
}

bool CSliderModel::SetPosition(int64_t position) {
    // Compared after clamping: asking for 150 at the end of 0 to 100 changes nothing and returns
    // false.
    const int64_t p = Clamp(position);
    if (p == m_pos)
        return false;
    m_pos = p;
    return true;
}

void CSliderModel::SetThumbSize(int width, int height) {
    m_thumbWidth = width > 0 ? width : 1;
    m_thumbHeight = height > 0 ? height : 1;
}

// Edges as a window rectangle has them: left and top inside, right and bottom just outside.
QRect CSliderModel::Channel(const QRect& client) const {
    int left = client.left() + m_margin, right = client.left() + client.width() - m_margin;
    int top = client.top() + m_margin, bottom = client.top() + client.height() - m_margin;
    if (m_orientation == Horizontal) {
        // Half a thumb is kept free at each end: 200 pixels with margin 5 and a thumb of 10 leave
        // 10 to 190.
        left += m_thumbWidth / 2;
        right -= m_thumbWidth / 2;
    } else {
        top += m_thumbHeight / 2;
        bottom -= m_thumbHeight / 2;
    }
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)); // QRect keeps inclusive corners
}

int64_t CSliderModel::PositionAt(const QPoint& point, const QRect& client) const {
    const QRect c = Channel(client);
    const Wide span = Wide(m_max) - m_min;
    if (m_orientation == Horizontal) {
        const int left = c.left(), right = c.left() + c.width();
        // A channel with no length left also ends here, which keeps the divisor below above zero.
        if (point.x() < left || right <= left)
            return m_min;
        if (point.x() > right)
            return m_max;
        return Clamp(Scale(m_min, span, point.x() - left, right - left));
    }
    const int top = c.top(), bottom = c.top() + c.height();
    if (point.y() > bottom || bottom <= top)
        return m_min;
    if (point.y() < top)
        return m_max;
    return Clamp(Scale(m_min, span, bottom - point.y(), bottom - top));
}

QRect CSliderModel::ThumbRect(const QRect& client) const {
    const QRect c = Channel(client);
    const Wide span = Wide(m_max) - m_min;
    const Wide offset = Wide(m_pos) - m_min;
    if (m_orientation == Horizontal) {
        const Wide length = c.width();
        const int x = c.left() + static_cast<int>(span > 0 ? length * offset / span : 0);
        const int y = client.top() + client.height() / 2;
        return QRect(x - m_thumbWidth / 2, y - m_thumbHeight / 2, m_thumbWidth, m_thumbHeight);
    }
    const Wide length = c.height();
    // Counted up from the bottom edge; an empty range puts the thumb at the minimum end instead of
    // dividing by zero.
    const int y = c.top() + c.height() - static_cast<int>(span > 0 ? length * offset / span : 0);
    const int x = client.left() + client.width() / 2;
    return QRect(x - m_thumbWidth / 2, y - m_thumbHeight / 2, m_thumbWidth, m_thumbHeight);
}

int64_t CSliderModel::KeySteps(int steps) const {
    // A step is 5 percent of the range: in 0 to 1000 it is 50, so one step up from 980 reaches
    // 1030 and is cut to 1000.
    const Wide step = (Wide(m_max) - m_min) * 5 / 100;
    const Wide next = m_pos + step * steps;
    return next < m_min ? m_min : next > m_max ? m_max : static_cast<int64_t>(next);
}

QString CSliderModel::TooltipText() const {
    // An empty range has no percentage. Otherwise fractions are cut: 100 in 0 to 300 gives "33%".
    if (m_max <= m_min)
        return {};
    return QString::asprintf("%d%%", static_cast<int>((Wide(m_pos) - m_min) * 100 / (Wide(m_max) - m_min)));
}

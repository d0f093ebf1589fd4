// The value model of the editor's sliders, apart from any window: a 64-bit
// range with a position that always lies within it, the mapping between the
// position and a point along the channel, the keyboard step and the tooltip.
#pragma once

#include <QRect>
#include <QString>

#include <cstdint>

class CSliderModel {
public:
    enum Orientation { Horizontal = 0, Vertical = 1 };

    // Sets the range (a reversed pair is put in order) and clamps the position into it.
    void SetRange(int64_t minimum, int64_t maximum);
    // Clamps into the range; true when the position changed.
    bool SetPosition(int64_t position);
    int64_t Minimum() const { return m_min; }
    int64_t Maximum() const { return m_max; }
    int64_t Position() const { return m_pos; }

    void SetOrientation(Orientation o) { m_orientation = o; }
    Orientation GetOrientation() const { return m_orientation; }
    void SetThumbSize(int width, int height);
    int ThumbWidth() const { return m_thumbWidth; }
    int ThumbHeight() const { return m_thumbHeight; }
    void SetMargin(int margin) { m_margin = margin; }
    int Margin() const { return m_margin; }

    // The channel: the client rectangle less the margin, and less half the thumb
    // along the slider's axis.
    QRect Channel(const QRect& client) const;
    // The position of a point of the client rectangle, along the slider's axis:
    // left or below the channel gives the minimum, right or above it the
    // maximum (a vertical slider has its maximum at the top).
    int64_t PositionAt(const QPoint& point, const QRect& client) const;
    // The thumb centred on the position.
    QRect ThumbRect(const QRect& client) const;
    // One arrow-key press: 5 % of the range, rounded toward zero; up and right
    // go toward the maximum. Returns the clamped new position (not stored).
    int64_t KeyStep(bool towardMaximum) const { return KeySteps(towardMaximum ? 1 : -1); }
    // `steps` key steps from the position (negative: toward the minimum), clamped.
    int64_t KeySteps(int steps) const;
    // "%d%%" of the position within the range; empty while the range is empty.
    QString TooltipText() const;

private:
    int64_t m_min = 0;
    int64_t m_max = 100;
    int64_t m_pos = 0;
    Orientation m_orientation = Horizontal;
    int m_thumbWidth = 10;
    int m_thumbHeight = 10;
    int m_margin = 2;

    int64_t Clamp(int64_t v) const { return v < m_min ? m_min : v > m_max ? m_max : v; }
};

/*
 * Paints a background picture and, over it, the picture of the chosen beam's pattern. The pattern
 * rectangles are kept in a fixed design space and scaled to the widget's size at each paint. A
 * beam outside the range or an invalid pattern picture leaves the background alone; an invalid
 * background leaves a plain fill.
 */
#include "kmEditor/CBeamWnd.h"

#include <QAccessible>
#include <QPainter>

#include "kmEditor/kmEditorAccessible.h"
#include "kmEditor/kmEditorImages.h"

namespace {

// Each pattern's rectangle in the design space (left, top, right, bottom).
// Left is up: the left cardioid reaches towards the top, the right one towards the bottom.
constexpr QRectF kPatternRects[CBeamWnd::kPatternCount] = {
    QRectF(QPointF(26, 20), QPointF(178, 172)), QRectF(QPointF(34, 20), QPointF(168, 122)),
    QRectF(QPointF(34, 70), QPointF(168, 172)), QRectF(QPointF(39, 20), QPointF(165, 142)),
    QRectF(QPointF(39, 50), QPointF(165, 172)), QRectF(QPointF(50, 20), QPointF(154, 173)),
    QRectF(QPointF(50, 20), QPointF(154, 173)),
};

const QColor kNoPicture(0x43, 0x43, 0x43);

} // namespace

CBeamWnd::CBeamWnd(QWidget* parent) : CBeamWnd(kmImage::BeamBackground, parent) {}

CBeamWnd::CBeamWnd(int firstImage, QWidget* parent) : QWidget(parent) {
    m_background = kmEditorImagePath(firstImage);
    // The picture ids run on from the background's: pattern 0 uses firstImage + 1.
    for (int i = 0; i < kPatternCount; ++i)
        m_patterns[size_t(i)] = kmEditorImagePath(firstImage + 1 + i);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth only when the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    kmEditorInstallAccessible();
}

void CBeamWnd::SetBeam(int beam) {
    // Setting the same beam again causes neither a repaint nor an accessibility event.
    if (beam == m_beam)
        return;
    m_beam = beam;
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

// The range test must come before the last check, which indexes m_patterns with the beam.
bool CBeamWnd::ShowsPattern() const {
    return kmEditorPictureValid(m_background) && m_beam >= 0 && m_beam < kPatternCount &&
           kmEditorPictureValid(m_patterns[size_t(m_beam)]);
}

QRectF CBeamWnd::PatternRect(int beam) const {
    if (beam < 0 || beam >= kPatternCount)
        return {};
    // Width and height scale separately. At twice the design width sx is 2, so pattern 0's left
    // edge moves from 26 to 52.
    const qreal sx = width() / kDesignSize.width();
    const qreal sy = height() / kDesignSize.height();
    const QRectF& r = kPatternRects[beam];
    return {r.left() * sx, r.top() * sy, r.width() * sx, r.height() * sy};
}

QSize CBeamWnd::sizeHint() const {
    return (kDesignSize * 1.5).toSize();
}

int CBeamWnd::heightForWidth(int width) const {
    return qRound(width * kDesignSize.height() / kDesignSize.width());
}

void CBeamWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!kmEditorPictureValid(m_background)) {
        painter.fillRect(rect(), kNoPicture);
        return;
    }
    kmEditorDrawPicture(painter, m_background, QString(), QRectF(rect()));
    if (ShowsPattern())
        kmEditorDrawPicture(painter, m_patterns[size_t(m_beam)], QString(), PatternRect(m_beam));
}

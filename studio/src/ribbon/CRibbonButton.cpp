/*
 * Draws a tool button by hand from a cached SVG image, a label, an optional colour bar and an
 * optional arrow, and tells the layout how much room that drawing needs. UpdateImages renders a
 * normal and a disabled pixmap, and paintEvent picks between them by the enabled state. The
 * offsets in sizeHint and paintEvent belong together: both look for the same space to break a
 * large label at and both allow for the arrow, so a change to one needs the matching change in the
 * other.
 */
#include "CRibbonButton.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionToolButton>

#include <kmUiKit/kmUiIcons.h>
#include <kmUiKit/kmUiTheme.h>

#include "kmStudioAccessible.h"

namespace {
constexpr int kLargeImage = 32;
constexpr int kSmallImage = 16;
constexpr int kLargeHeight = 78;
constexpr int kSmallHeight = 24;
} // namespace

CRibbonButton::CRibbonButton(Size size, const QString& label, const QString& svgPath, QWidget* parent)
    : QToolButton(parent), m_size(size), m_svgPath(svgPath) {
    setText(label);
    kmStudioInstallAccessible();
    setAutoRaise(true);
    // Tab can reach the button, but a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, size == Size::Large ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    // Rendered here because a null pixmap reports a ratio of 1, so on an unscaled screen the ratio
    // test in paintEvent would not notice that there is no image yet.
    UpdateImages();
}

// The bar plays no part in sizeHint, so a repaint is enough.
void CRibbonButton::SetSwatch(const QColor& color) {
    m_swatch = color;
    update();
}

// The arrow adds 10 pixels to the hinted width, so the layout has to ask for the size again.
void CRibbonButton::SetHasArrow(bool arrow) {
    m_arrow = arrow;
    updateGeometry();
    update();
}

// Drops every ampersand, as the label is measured and drawn without mnemonic handling and the sign
// would show.
QString CRibbonButton::Label() const {
    QString label = text();
    label.remove(QLatin1Char('&'));
    return label;
}

void CRibbonButton::UpdateImages() {
    const int side = m_size == Size::Large ? kLargeImage : kSmallImage;
    const qreal ratio = devicePixelRatioF();
    m_image = kmUi::SvgPixmap(m_svgPath, QSize(side, side), ratio);
    m_imageDisabled = kmUi::SvgPixmapTinted(m_svgPath, QSize(side, side), ratio, kmUi::Colors().textDisabled);
}

void CRibbonButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::EnabledChange)
        UpdateImages();
    QToolButton::changeEvent(event);
}

QSize CRibbonButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const QString label = Label();
    const int arrow = m_arrow ? 10 : 0;
    // Adds up left margin, image, gap, text, arrow and right margin: a 40-pixel label with an
    // arrow gives 4 + 16 + 5 + 40 + 10 + 6 = 81.
    if (m_size == Size::Small)
        return QSize(4 + kSmallImage + 5 + metrics.horizontalAdvance(label) + arrow + 6, kSmallHeight);
    // Large: the label may break once, at the space nearest the middle.
    int width = metrics.horizontalAdvance(label);
    // "Import Color Map" has 16 characters, so the middle is 8; its spaces at 6 and 12 lie 2 and 4
    // away, and the break falls at 6. On a tie the earlier space stays, because the comparison is
    // strict.
    const int space = static_cast<int>(label.size()) / 2;
    int best = -1;
    for (int i = 0; i < label.size(); ++i)
        if (label[i] == QLatin1Char(' ') && (best < 0 || std::abs(i - space) < std::abs(best - space)))
            best = i;
    // A space at position 0 would leave an empty first line and is not used. The arrow's width
    // counts towards the second line only.
    if (best > 0)
        width = std::max(metrics.horizontalAdvance(label.left(best)),
                         metrics.horizontalAdvance(label.mid(best + 1)) + arrow);
    else
        width += arrow;
    return QSize(std::max(44, width + 12), kLargeHeight);
}

void CRibbonButton::paintEvent(QPaintEvent*) {
    const kmUi::ThemeColors& c = kmUi::Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inward puts the one-pixel outline on whole pixels, so antialiasing does not
    // blur it.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool hot = isEnabled() && underMouse();
    if (isDown() || isChecked() || hot) {
        // Pressed wins over checked, and checked over hover. The checked fill is made see-through,
        // a little stronger under the mouse.
        QColor fill = isDown() ? c.accent.darker(140) : isChecked() ? c.accent : c.hover;
        if (isChecked() && !isDown())
            fill.setAlpha(hot ? 110 : 80);
        p.setPen(isChecked() ? c.accent : c.border);
        p.setBrush(fill);
        p.drawRoundedRect(frame, 3, 3);
    }
    if (hasFocus()) {
        // The keyboard's place, plain on the dark ribbon at every scale.
        p.setPen(QPen(c.accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
    if (m_image.devicePixelRatio() != devicePixelRatioF())
        UpdateImages(); // moved to a screen of another scale
    const QPixmap& image = isEnabled() ? m_image : m_imageDisabled;
    p.setPen(isEnabled() ? c.text : c.textDisabled);
    const QFontMetrics metrics(font());
    const QString label = Label();
    if (m_size == Size::Large) {
        const QRect imageRect((width() - kLargeImage) / 2, 6, kLargeImage, kLargeImage);
        p.drawPixmap(imageRect, image);
        // QRect::bottom() is the last row inside, here 6 + 32 - 1 = 37, so the text starts at 41,
        // or at 47 below a colour bar.
        int textTop = imageRect.bottom() + 4;
        if (m_swatch.isValid()) {
            p.fillRect(QRect(imageRect.left(), imageRect.bottom() + 3, kLargeImage, 5), m_swatch);
            p.setPen(c.border);
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(imageRect.left() - 0.5, imageRect.bottom() + 2.5, kLargeImage + 1, 6));
            p.setPen(isEnabled() ? c.text : c.textDisabled);
            textTop += 6;
        }
        const QRect textRect(2, textTop, width() - 4, height() - textTop - 2);
        QString shown = label;
        const int middle = static_cast<int>(label.size()) / 2;
        int best = -1;
        for (int i = 0; i < label.size(); ++i)
            if (label[i] == QLatin1Char(' ') && (best < 0 || std::abs(i - middle) < std::abs(best - middle)))
                best = i;
        // Broken only when too wide for the button's actual width, so a button stretched wide
        // enough keeps one line.
        if (best > 0 && metrics.horizontalAdvance(label) > textRect.width())
            shown = label.left(best) + QLatin1Char('\n') + label.mid(best + 1);
        p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, shown);
        if (m_arrow) {
            const QRect last = metrics.boundingRect(textRect, Qt::AlignHCenter | Qt::AlignTop, shown);
            // The rectangle covers all lines; going up half a line height from its bottom reaches
            // the last one.
            const QPointF tip(last.right() + 7, last.bottom() - metrics.height() / 2.0 + 2);
            QPainterPath arrow;
            arrow.moveTo(tip + QPointF(-3, -2));
            arrow.lineTo(tip + QPointF(3, -2));
            arrow.lineTo(tip + QPointF(0, 1.5));
            arrow.closeSubpath();
            p.fillPath(arrow, isEnabled() ? c.textDim : c.textDisabled);
        }
    } else {
        const QRect imageRect(4, (height() - kSmallImage) / 2, kSmallImage, kSmallImage);
        p.drawPixmap(imageRect, image);
        if (m_swatch.isValid()) {
            // The bar covers the image's lowest rows instead of taking room below it: at a height
            // of 24 the image fills rows 4 to 19 and the bar rows 16 to 19.
            const QRect bar(imageRect.left(), imageRect.bottom() - 3, kSmallImage, 4);
            p.fillRect(bar, m_swatch);
            p.setPen(c.border);
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(bar).adjusted(-0.5, -0.5, 0.5, 0.5));
            p.setPen(isEnabled() ? c.text : c.textDisabled);
        }
        // right() is 19, so the text starts at 25, the 4 + 16 + 5 of sizeHint.
        const QRect textRect(imageRect.right() + 6, 0, width() - imageRect.right() - 6, height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, label);
        if (m_arrow) {
            // The arrow ends 7 + 3 = 10 pixels past the text, the width sizeHint sets aside for
            // it.
            const QPointF tip(textRect.left() + metrics.horizontalAdvance(label) + 7, height() / 2.0 + 1);
            QPainterPath arrow;
            arrow.moveTo(tip + QPointF(-3, -2));
            arrow.lineTo(tip + QPointF(3, -2));
            arrow.lineTo(tip + QPointF(0, 1.5));
            arrow.closeSubpath();
            p.fillPath(arrow, isEnabled() ? c.textDim : c.textDisabled);
        }
    }
}

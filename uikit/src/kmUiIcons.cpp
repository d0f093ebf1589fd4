/*
 * Loads SVG files as scalable icons or as pixmaps of a fixed size, the tinted form recolouring the
 * plain one; a file that cannot be used gives a null result.
 */
#include <kmUiKit/kmUiIcons.h>

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace kmUi {

QIcon SvgIcon(const QString& path) {
    if (!QFile::exists(path)) {
        return {};
    }
    // Qt's SVG icon engine renders from the vector source at every requested size and scale.
    return QIcon(path);
}

QPixmap SvgPixmap(const QString& path, const QSize& size, qreal devicePixelRatio) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid() || size.isEmpty() || devicePixelRatio <= 0) {
        return {};
    }
    // The size is logical: 16 x 16 at ratio 1.5 allocates 24 x 24 device pixels, and with the
    // ratio set the painter below still works in 16 x 16.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

QPixmap SvgPixmapTinted(const QString& path, const QSize& size, qreal devicePixelRatio, const QColor& color) {
    QPixmap pixmap = SvgPixmap(path, size, devicePixelRatio);
    if (pixmap.isNull()) {
        return pixmap;
    }
    QPainter painter(&pixmap);
    // SourceIn keeps the alpha already drawn and replaces the colour, so edges stay smooth and
    // transparent areas stay empty.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

} // namespace kmUi

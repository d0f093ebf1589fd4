/*
 * Shows one picture, either an SVG or a raster image, scaled to the widget with its proportions
 * kept.
 */
#include "kmEditor/CStaticImage.h"

#include <QPainter>

#include "kmEditor/kmEditorAccessible.h"
#include "kmEditor/kmEditorImages.h"

CStaticImage::CStaticImage(QWidget* parent) : QWidget(parent) {
    kmEditorInstallAccessible();
}

bool CStaticImage::SetImage(int id) {
    return SetImagePath(kmEditorImagePath(id));
}

bool CStaticImage::SetImagePath(const QString& path) {
    m_raster = QPixmap();
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        m_svg.load(path);
    } else {
        // Loading empty data makes the renderer invalid; otherwise a previous SVG would still win
        // over the raster image in sizeHint and paintEvent.
        m_svg.load(QByteArray());
        m_raster.load(path);
    }
    // The mode belongs to the loaded document, so it is set again after each load.
    m_svg.setAspectRatioMode(Qt::KeepAspectRatio);
    updateGeometry();
    update();
    return HasImage();
}

QSize CStaticImage::sizeHint() const {
    if (m_svg.isValid())
        return m_svg.defaultSize();
    if (!m_raster.isNull())
        return m_raster.deviceIndependentSize().toSize();
    return QSize(32, 32);
}

void CStaticImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_svg.isValid()) {
        m_svg.render(&painter, QRectF(rect()));
    } else if (!m_raster.isNull()) {
        const QSize size =
            m_raster.deviceIndependentSize().toSize().scaled(this->size(), Qt::KeepAspectRatio);
        // Fitted and centred: a 64 x 32 image in a 100 x 100 widget is drawn at 100 x 50.
        QRect target(QPoint(0, 0), size);
        target.moveCenter(rect().center());
        painter.drawPixmap(target, m_raster);
    }
}

/*
 * Finds the editor's pictures and draws them sharp at the size asked for. kmEditorImagePath turns
 * an image id into a resource path, Renderer keeps one parsed SVG per path, and kmEditorPicture
 * renders the whole of it or one element into a pixmap that QPixmapCache holds for the next time.
 * kmEditorDrawPicture works out the resolution from the painter and then takes the same way. An
 * unknown id gives an empty path, which counts as no picture. The table of renderers has no lock,
 * hence the check for the UI thread in the functions that reach it.
 */
#include "kmEditor/kmEditorImages.h"
#include "kmUiKit/kmUiThread.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QSvgRenderer>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

struct ImageEntry {
    int id;
    const char* file;
};

constexpr ImageEntry kImages[] = {
    {128, "app.svg"},
    {161, "save.svg"},
    {162, "save-as.svg"},
    {163, "rename.svg"},
    {164, "remove.svg"},
    {165, "apply.svg"},
    {166, "reset.svg"},
    {400, "tab-level.svg"},
    {401, "tab-filter.svg"},
    {402, "tab-equalizer.svg"},
    {403, "tab-direction.svg"},
    {404, "tab-output.svg"},
    {405, "tab-power-out.svg"},
    {2019, "slider-gain-channel.svg"},
    {2022, "slider-channel.svg"},
    {2023, "slider-thumb.svg"},
    {2024, "slider-thumb-hot.svg"},
    {2030, "toggle-on.svg"},
    {2031, "toggle-off.svg"},
    {2032, "choice-on.svg"},
    {2033, "choice-off.svg"},
    {2040, "beam-background.svg"},
    {2041, "beam-omni.svg"},
    {2042, "beam-cardioid-left.svg"},
    {2043, "beam-cardioid-right.svg"},
    {2044, "beam-hypercardioid-left.svg"},
    {2045, "beam-hypercardioid-right.svg"},
    {2046, "beam-figure8-left.svg"},
    {2047, "beam-figure8-right.svg"},
    {3000, "status-success.svg"},
    {3001, "status-error.svg"},
    {3002, "status-started.svg"},
    {3003, "status-spinner.svg"},
};

} // namespace

QString kmEditorImagePath(int id) {
    for (const ImageEntry& e : kImages)
        if (e.id == id)
            return QStringLiteral(":/editor/") + QLatin1String(e.file);
    return {};
}

namespace {

// The parsed picture, one per file; owned by the application, so that none
// outlives it (a renderer destroyed after it would touch what it has freed).
QSvgRenderer& Renderer(const QString& path) {
    static QHash<QString, QPointer<QSvgRenderer>> renderers;
    QPointer<QSvgRenderer>& r = renderers[path];
    // The pointer is null on the first request and again once the application has deleted the
    // renderer; in both cases the file is parsed anew.
    if (!r)
        r = new QSvgRenderer(path, QCoreApplication::instance());
    return *r;
}

} // namespace

bool kmEditorPictureValid(const QString& path) {
    KM_ASSERT_UI_THREAD();
    return !path.isEmpty() && Renderer(path).isValid();
}

QRectF kmEditorPictureBounds(const QString& path, const QString& element) {
    KM_ASSERT_UI_THREAD();
    if (path.isEmpty())
        return {};
    QSvgRenderer& r = Renderer(path);
    return r.elementExists(element) ? r.boundsOnElement(element) : QRectF();
}

QPixmap kmEditorPicture(const QString& path, const QString& element, const QSizeF& size, qreal ratio) {
    KM_ASSERT_UI_THREAD();
    // Rounds up so that a part of a pixel still gets a whole one, while the 0.01 absorbs rounding
    // noise: 30.0000001 stays 30 pixels, 30.2 becomes 31.
    const QSize pixels(qCeil(size.width() * ratio - 0.01), qCeil(size.height() * ratio - 0.01));
    if (path.isEmpty() || pixels.isEmpty() || !Renderer(path).isValid())
        return {};
    const QString key =
        QStringLiteral("km:%1#%2@%3x%4").arg(path, element).arg(pixels.width()).arg(pixels.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(pixels);
    // A new QPixmap has undefined contents, which would show through wherever the picture draws
    // nothing.
    pixmap.fill(Qt::transparent);
    {
        // The block ends the painter before the ratio is set and the pixmap goes into the cache.
        // Until then the ratio is 1, so the target rectangle is in plain pixels.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF all(QPointF(0, 0), QSizeF(pixels));
        if (element.isEmpty())
            Renderer(path).render(&painter, all);
        else
            Renderer(path).render(&painter, element, all);
    }
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void kmEditorDrawPicture(QPainter& painter, const QString& path, const QString& element,
                         const QRectF& target) {
    KM_ASSERT_UI_THREAD();
    if (target.isEmpty())
        return;
    // The painter's scale (a turned slider, a high-density screen) decides the pixels.
    const QTransform& t = painter.deviceTransform();
    // The determinant is the factor by which areas grow, so its root is the scale, whatever the
    // rotation: a quarter turn at scale 2 has determinant 4 and gives 2.
    const qreal scale = std::sqrt(std::abs(t.determinant()));
    const qreal ratio = std::max(scale, painter.device()->devicePixelRatioF());
    const QPixmap pixmap = kmEditorPicture(path, element, target.size(), ratio);
    // The source rectangle is in the pixmap's pixels and is fitted into the target, which evens
    // out what was rounded up.
    if (!pixmap.isNull())
        painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

#pragma once
// Our artwork is SVG in the programs' Qt resources. These helpers render it sharp at
// the screen's scale: a QIcon made from an SVG file draws from the vector source at
// every size Qt asks for.

#include <kmUiKit/kmUiKitExport.h>

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace kmUi {

// An icon drawn from the SVG at `path` (a resource path such as ":/studio/refresh.svg").
// A missing or unreadable file gives a null icon.
KMUIKIT_API QIcon SvgIcon(const QString& path);

// The SVG rendered into a pixmap of `size` logical pixels at `devicePixelRatio`
// (the pixmap carries that ratio). A missing file gives a null pixmap.
KMUIKIT_API QPixmap SvgPixmap(const QString& path, const QSize& size, qreal devicePixelRatio);

// As SvgPixmap, with every opaque pixel recoloured to `color` (alpha kept): one
// monochrome drawing serves as normal, disabled and checked image.
KMUIKIT_API QPixmap SvgPixmapTinted(const QString& path, const QSize& size, qreal devicePixelRatio,
                                   const QColor& color);

} // namespace kmUi

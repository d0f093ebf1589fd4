// A picture control: one picture of the editor's resources drawn into the
// widget, scaled to fit and centred, sharp at every screen scale (SVG, or a
// raster picture when the path names one).
#pragma once

#include <QPixmap>
#include <QSvgRenderer>
#include <QWidget>

class CStaticImage : public QWidget {
    Q_OBJECT
public:
    explicit CStaticImage(QWidget* parent = nullptr);

    // A resource number (kmEditorImagePath) or a path; false when it cannot be read.
    bool SetImage(int id);
    bool SetImagePath(const QString& path);
    bool HasImage() const { return m_svg.isValid() || !m_raster.isNull(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer m_svg;
    QPixmap m_raster;
};

// A ribbon tool button: large (32-pixel image over a label of up to two lines)
// or small (16-pixel image beside its label). A colour button also shows its
// colour as a bar under the image and opens a popup (see CRibbonColorButton).
#pragma once

#include <QColor>
#include <QToolButton>

class CRibbonButton : public QToolButton {
    Q_OBJECT
public:
    enum class Size { Large, Small };

    CRibbonButton(Size size, const QString& label, const QString& svgPath, QWidget* parent = nullptr);

    Size ButtonSize() const { return m_size; }
    // A colour bar under the image (colour buttons); invalid: none.
    void SetSwatch(const QColor& color);
    QColor Swatch() const { return m_swatch; }
    // A drop-down arrow beside the label (buttons with a popup).
    void SetHasArrow(bool arrow);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString Label() const;
    void UpdateImages();

    Size m_size;
    QString m_svgPath;
    QColor m_swatch;
    bool m_arrow = false;
    QPixmap m_image, m_imageDisabled;
};

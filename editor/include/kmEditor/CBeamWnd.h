// The beam picture of the direction page: a background picture over the whole
// widget (a polar grid around the microphone) and over it the picture of the
// selected pattern in that pattern's rectangle. The rectangles are given in a
// 204 x 192 design space and scaled with the widget, so the pictures stay sharp
// and in proportion at every size and screen scale. A pattern outside 0 to 6
// shows the background alone; without a loadable background the widget is
// filled with the colour 0x434343.
#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class CBeamWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPatternCount = 7;
    static constexpr QSizeF kDesignSize{204, 192};

    // Pictures from the editor's resources: `firstImage` is the background, the
    // next seven numbers the patterns 0 to 6.
    explicit CBeamWnd(QWidget* parent = nullptr);
    CBeamWnd(int firstImage, QWidget* parent);

    // The DirBeam byte whose pattern is shown.
    void SetBeam(int beam);
    int Beam() const { return m_beam; }
    // True when a pattern picture is drawn over the background.
    bool ShowsPattern() const;
    // Where pattern `beam` is drawn at the widget's present size; empty outside 0 to 6.
    QRectF PatternRect(int beam) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_background; // the pictures' paths
    std::array<QString, kPatternCount> m_patterns;
    int m_beam = 0;
};

/*
 * Sets up one Qt application for the test process and turns a view into a picture whose pixels
 * tests can check. The application is registered during static initialisation, so it is running
 * before the first test builds a widget. The area searches judge each pixel through SameColor.
 */
#include "kmViewsTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace {

// The Qt application of the test process, on the offscreen platform.
class CQtEnvironment : public ::testing::Environment {
public:
    // The platform must be chosen before QApplication is constructed; a value already in the
    // environment wins.
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    // QApplication keeps references to argc and argv, so they must outlive it.
    int m_argc = 1;
    char m_name[24] = "kmAnalyzerViewsTests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

// GoogleTest takes ownership and deletes the environment.
[[maybe_unused]] ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new CQtEnvironment);

} // namespace

namespace kmViewsTest {

void Resize(QWidget& view, int width, int height) {
    view.resize(width, height);
    view.show();
    QCoreApplication::processEvents();
}

QImage DrawOnce(CKMCoreWnd& view, int width, int height) {
    Resize(view, width, height);
    view.CreateResource();
    view.DoDraw();
    return view.GetFrame();
}

QColor Pixel(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

int Brightness(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return c.red() + c.green() + c.blue();
}

// Compares per channel and ignores alpha: with tolerance 2, 0x36 matches 0x38 but not 0x39.
bool SameColor(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

bool AnyPixel(const QImage& image, const QRect& area, QColor color, int tolerance) {
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (SameColor(image.pixelColor(x, y), color, tolerance))
                return true;
    return false;
}

// Clipped to the image; an area wholly outside counts 0.
int InkedPixels(const QImage& image, const QRect& area, QColor background, int tolerance) {
    const QRect r = area.intersected(image.rect());
    int inked = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (!SameColor(image.pixelColor(x, y), background, tolerance))
                ++inked;
    return inked;
}

} // namespace kmViewsTest

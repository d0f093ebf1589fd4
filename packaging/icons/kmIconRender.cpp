// Renders an SVG icon as square PNG pictures for the hicolor icon theme:
//   kmIconRender ICON.svg OUTDIR NAME SIZE...
// writes OUTDIR/SIZExSIZE/apps/NAME.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
    // The program name, three fixed arguments and at least one size make 5.
    if (argc < 5) {
        std::fprintf(stderr, "usage: kmIconRender ICON.svg OUTDIR NAME SIZE...\n");
        return 2;
    }
    // Must come before QGuiApplication, which chooses its platform plugin when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "kmIconRender: cannot read %s\n", argv[1]);
        return 1;
    }
    for (int i = 4; i < argc; ++i) {
        const int size = QString::fromLatin1(argv[i]).toInt();
        // toInt gives 0 for text that is no number, so the lower bound catches that too. Pictures
        // for sizes before a bad one are already written.
        if (size <= 0 || size > 1024) {
            std::fprintf(stderr, "kmIconRender: bad size %s\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is saved, so that all drawing is
            // finished.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            svg.render(&painter);
        }
        // One arg fills both %2 marks: out and 48 give out/48x48/apps.
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        const QString file = dir + "/" + QString::fromLocal8Bit(argv[3]) + ".png";
        if (!QDir().mkpath(dir) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "kmIconRender: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}

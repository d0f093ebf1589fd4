// The direction page against a simulated microphone of model 0, as the user
// drives it (each action against the exact request on the wire, what the page
// shows and the microphone holds), and the beam picture: the background alone,
// each pattern inside its rectangle, the rectangles scaled with the widget.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTest>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/CBeamWnd.h"
#include "kmEditor/CCtrlTabBeam.h"
#include "kmEditor/CImageSlider.h"
#include "kmEditor/kmEditorImages.h"
#include "kmEditorCore/CProfile.h"
#include "kmEditorTestRig.h"

using namespace kmEditorTest;

namespace {

const std::string kSerial = "DIR0";
constexpr int kModel = 0;

// The page with a byte put in as a read would put it: the microphone (real or
// simulated) keeps DirBeam within 0 to 6, so a value outside comes only this way.
class CBeamPageProbe : public CCtrlTabBeam {
public:
    void ShowRead(kmMic::Field f, uint8_t v) {
        SetValue(f, v);
        ShowValues();
    }
};

// What the widget paints itself, on a transparent image.
QImage Painted(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// The bounding box of the pixels in which two images of one size differ.
QRect Difference(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

class DirectionPageTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup() { m_link.reset(); }
    void cleanupTestCase();

    void volumeAndZoom_data();
    void volumeAndZoom();
    void beamListSendsTheItemsValue();
    void beamWithoutAnItemLeavesTheListAndShowsTheBackgroundOnly();
    void rejectedSetResetsTheStatusAndKeepsTheUsersChoice();

    void beamPictureDrawsEachPatternInItsRectangle();
    void beamPictureWithoutPicturesFillsGrey();

private:
    std::vector<std::string> NewRequests();
    void LoadPage(CCtrlTabBeam& page);

    std::unique_ptr<CRig> m_rig;
    std::unique_ptr<CMicDevice> m_device;
    std::unique_ptr<CPageLink> m_link; // each test's page over a fresh model
    size_t m_seen = 0;
};

// One microphone serves every test: each sets what it loads, and the wire is
// read from where the last test left it.
void DirectionPageTests::initTestCase() {
    m_rig = std::make_unique<CRig>();
    kmUi::ApplyDarkTheme(*qApp);
    QVERIFY(m_rig->StartSim({kSerial + ":CP2114 USB-Audio Bridge"}));
    m_device = OpenDevice(kSerial, kModel);
    QVERIFY(m_device != nullptr);
}

void DirectionPageTests::init() {
    QVERIFY(m_device != nullptr);
    // The settings the tests take for granted unless they set others.
    QCOMPARE(m_device->SetDirVolume(16), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    QCOMPARE(m_device->SetDirZoom(0), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    QCOMPARE(m_device->SetDirBeam(0), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    m_link = std::make_unique<CPageLink>(*m_device);
    NewRequests();
}

void DirectionPageTests::cleanupTestCase() {
    CloseDevice(m_device);
    m_rig->StopSim();
}

std::vector<std::string> DirectionPageTests::NewRequests() {
    return m_rig->WireSince(kSerial, m_seen);
}

void DirectionPageTests::LoadPage(CCtrlTabBeam& page) {
    page.resize(1100, 700);
    page.show();
    QVERIFY(LoadOnLink(page, *m_link));
    NewRequests();
}

// ---- volume and zoom --------------------------------------------------------------

void DirectionPageTests::volumeAndZoom_data() {
    QTest::addColumn<int>("volumeBefore"); // DirVolume and DirZoom the microphone holds at load
    QTest::addColumn<int>("zoomBefore");
    QTest::addColumn<QString>("action"); // "volume P", "zoom P", "normal" or "" (load only)
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("volumeSlider");
    QTest::addColumn<QString>("volumeText");
    QTest::addColumn<int>("zoomSlider");
    QTest::addColumn<QString>("zoomText");
    QTest::addColumn<int>("volumeAfter"); // what the microphone holds then
    QTest::addColumn<int>("zoomAfter");

    QTest::newRow("loaded") << 30 << 77 << ""
                            << "" << 11 << "- 14.0 dB" << 77 << "77" << 30 << 77;
    QTest::newRow("volume at 0 dB") << 0 << 0 << "volume 25"
                                    << "05 10" << 25 << "0 dB" << 0 << "0" << 16 << 0;
    QTest::newRow("volume top is loudest") << 16 << 0 << "volume 41"
                                           << "05 00" << 41 << "+ 16.0 dB" << 0 << "0" << 0 << 0;
    QTest::newRow("volume bottom") << 16 << 0 << "volume 0"
                                   << "05 29" << 0 << "- 25.0 dB" << 0 << "0" << 41 << 0;
    QTest::newRow("normal") << 30 << 5 << "normal"
                            << "05 10" << 25 << "0 dB" << 5 << "5" << 16 << 5;
    QTest::newRow("zoom") << 16 << 0 << "zoom 200"
                          << "06 C8" << 25 << "0 dB" << 200 << "200" << 16 << 200;
    QTest::newRow("zoom top") << 16 << 9 << "zoom 255"
                              << "06 FF" << 25 << "0 dB" << 255 << "255" << 16 << 255;
    QTest::newRow("zoom bottom") << 16 << 9 << "zoom 0"
                                 << "06 00" << 25 << "0 dB" << 0 << "0" << 16 << 0;
}

void DirectionPageTests::volumeAndZoom() {
    QFETCH(int, volumeBefore);
    QFETCH(int, zoomBefore);
    QFETCH(QString, action);
    QFETCH(QString, request);
    QFETCH(int, volumeSlider);
    QFETCH(QString, volumeText);
    QFETCH(int, zoomSlider);
    QFETCH(QString, zoomText);
    QFETCH(int, volumeAfter);
    QFETCH(int, zoomAfter);

    QCOMPARE(m_device->SetDirVolume(static_cast<uint8_t>(volumeBefore)), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    QCOMPARE(m_device->SetDirZoom(static_cast<uint8_t>(zoomBefore)), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    CCtrlTabBeam page;
    LoadPage(page);

    if (action.startsWith("volume "))
        QVERIFY(ReleaseSliderAt(*page.VolumeSlider(), action.mid(7).toInt()));
    else if (action.startsWith("zoom "))
        QVERIFY(ReleaseSliderAt(*page.ZoomSlider(), action.mid(5).toInt()));
    else if (action == "normal")
        QTest::mouseClick(page.NormalButton(), Qt::LeftButton);

    QCOMPARE(NewRequests(), request.isEmpty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{request.toStdString()});
    QCOMPARE(page.VolumeSlider()->GetPosition(), volumeSlider);
    QCOMPARE(page.VolumeText()->text(), volumeText);
    QCOMPARE(page.ZoomSlider()->GetPosition(), zoomSlider);
    QCOMPARE(page.ZoomText()->text(), zoomText);
    std::map<std::string, int> state = m_rig->State(kSerial);
    QCOMPARE(state["DirVolume"], volumeAfter);
    QCOMPARE(state["DirZoom"], zoomAfter);
    CProfile profile;
    page.Fill(profile, kModel);
    QCOMPARE(profile.values[kmMic::DirVolume], std::to_wstring(volumeAfter));
    QCOMPARE(profile.values[kmMic::DirZoom], std::to_wstring(zoomAfter));
}

// ---- the beam list --------------------------------------------------------------------

void DirectionPageTests::beamListSendsTheItemsValue() {
    QCOMPARE(m_device->SetDirBeam(2), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    CCtrlTabBeam page;
    LoadPage(page);
    QCOMPARE(page.BeamList()->count(), 7);
    QCOMPARE(page.BeamList()->currentIndex(), 2);
    QCOMPARE(page.BeamList()->currentText(), QStringLiteral("Right cardioida"));
    QCOMPARE(page.BeamPicture()->Beam(), 2);
    QVERIFY(page.BeamPicture()->ShowsPattern());

    // The user walks down the list with the keyboard, then one step back.
    page.BeamList()->setFocus();
    for (int beam = 3; beam <= 6; ++beam) {
        QTest::keyClick(page.BeamList(), Qt::Key_Down);
        QCOMPARE(NewRequests(), std::vector<std::string>{
                                    QStringLiteral("07 %1").arg(beam, 2, 10, QChar('0')).toStdString()});
        QCOMPARE(page.BeamPicture()->Beam(), beam);
        QCOMPARE(m_rig->State(kSerial)["DirBeam"], beam);
    }
    QTest::keyClick(page.BeamList(), Qt::Key_Down); // the last item stays
    QVERIFY(NewRequests().empty());
    QTest::keyClick(page.BeamList(), Qt::Key_Up);
    QCOMPARE(NewRequests(), std::vector<std::string>{"07 05"});
    QCOMPARE(page.BeamList()->currentText(), QStringLiteral("Left bidirection"));

    CProfile profile;
    page.Fill(profile, kModel);
    QCOMPARE(profile.values[kmMic::DirBeam], std::wstring(L"5"));
    // Models without the direction settings keep none of them in a profile.
    CProfile withoutDirection;
    page.Fill(withoutDirection, 3);
    QVERIFY(withoutDirection.values[kmMic::DirBeam].empty());
    QVERIFY(withoutDirection.values[kmMic::DirVolume].empty());
}

void DirectionPageTests::beamWithoutAnItemLeavesTheListAndShowsTheBackgroundOnly() {
    QCOMPARE(m_device->SetDirBeam(3), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    CBeamPageProbe page;
    LoadPage(page);
    QCOMPARE(page.BeamList()->currentIndex(), 3);

    page.ShowRead(kmMic::DirBeam, 9);
    QCOMPARE(page.BeamList()->currentIndex(), 3);
    QCOMPARE(page.BeamPicture()->Beam(), 9);
    QVERIFY(!page.BeamPicture()->ShowsPattern());
    QVERIFY(NewRequests().empty()); // showing what was read sends nothing
    CProfile profile;
    page.Fill(profile, kModel);
    QCOMPARE(profile.values[kmMic::DirBeam], std::wstring(L"9"));

    // The user's next choice goes through as usual.
    page.BeamList()->setFocus();
    QTest::keyClick(page.BeamList(), Qt::Key_Up);
    QCOMPARE(NewRequests(), std::vector<std::string>{"07 02"});
    QCOMPARE(page.BeamPicture()->Beam(), 2);
}

void DirectionPageTests::rejectedSetResetsTheStatusAndKeepsTheUsersChoice() {
    CCtrlTabBeam page;
    LoadPage(page);
    QCOMPARE(m_rig->Ctl({"fail", kSerial, "1"}), 0);
    QVERIFY(ReleaseSliderAt(*page.VolumeSlider(), 41));
    QCOMPARE(NewRequests(), (std::vector<std::string>{"05 00", "02 01 5A A5"}));
    QCOMPARE(page.VolumeText()->text(), QStringLiteral("+ 16.0 dB"));
    QCOMPARE(page.VolumeSlider()->GetPosition(), 41);
    QCOMPARE(m_rig->State(kSerial)["DirVolume"], 16); // the microphone kept its setting

    QCOMPARE(m_rig->Ctl({"fail", kSerial, "1"}), 0);
    page.BeamList()->setFocus();
    QTest::keyClick(page.BeamList(), Qt::Key_Down);
    QCOMPARE(NewRequests(), (std::vector<std::string>{"07 01", "02 01 5A A5"}));
    QCOMPARE(page.BeamPicture()->Beam(), 1);
    QCOMPARE(m_rig->State(kSerial)["DirBeam"], 0);

    QTest::mouseClick(page.NormalButton(), Qt::LeftButton);
    QCOMPARE(NewRequests(), std::vector<std::string>{"05 10"});
}

// ---- the beam picture -------------------------------------------------------------------

void DirectionPageTests::beamPictureDrawsEachPatternInItsRectangle() {
    CBeamWnd picture(nullptr);
    picture.resize(408, 384); // twice the design size
    QCOMPARE(picture.PatternRect(0), QRectF(52, 40, 304, 304));
    QCOMPARE(picture.PatternRect(1), QRectF(68, 40, 268, 204));
    QCOMPARE(picture.PatternRect(6), QRectF(100, 40, 208, 306));
    QVERIFY(picture.PatternRect(7).isEmpty());
    QCOMPARE(picture.heightForWidth(408), 384);

    // Nothing but the background for a value without a pattern.
    QImage background(picture.size(), QImage::Format_ARGB32_Premultiplied);
    background.fill(Qt::transparent);
    {
        QSvgRenderer svg(kmEditorImagePath(kmImage::BeamBackground));
        QVERIFY(svg.isValid());
        QPainter painter(&background);
        svg.render(&painter, QRectF(background.rect()));
    }
    picture.SetBeam(9);
    QVERIFY(!picture.ShowsPattern());
    QCOMPARE(Painted(picture), background);

    for (int beam = 0; beam < CBeamWnd::kPatternCount; ++beam) {
        picture.SetBeam(beam);
        QVERIFY(picture.ShowsPattern());
        const QRect drawn = Difference(Painted(picture), background);
        QVERIFY2(!drawn.isEmpty(), qPrintable(QString("pattern %1 draws nothing").arg(beam)));
        const QRectF allowed = picture.PatternRect(beam).adjusted(-1, -1, 1, 1);
        QVERIFY2(allowed.contains(QRectF(drawn)),
                 qPrintable(QString("pattern %1 drawn outside its rectangle").arg(beam)));
        // The pattern reaches at least one side of its rectangle along its axis.
        QVERIFY(drawn.height() >= picture.PatternRect(beam).height() * 0.7);
    }
}

void DirectionPageTests::beamPictureWithoutPicturesFillsGrey() {
    CBeamWnd picture(1, nullptr); // no pictures under these numbers
    picture.resize(120, 100);
    picture.SetBeam(0);
    QVERIFY(!picture.ShowsPattern());
    QImage grey(picture.size(), QImage::Format_ARGB32_Premultiplied);
    grey.fill(QColor(0x43, 0x43, 0x43));
    QCOMPARE(Painted(picture), grey);
}

QTEST_MAIN(DirectionPageTests)
#include "DirectionPageTests.moc"

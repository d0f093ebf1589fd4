// The Preview ribbon's "Test" group against a private sound server and
// kmMicSim (a 1 kHz tone at -6 dBFS): "Record 10 s" writes a clip of the
// monitored microphone into the recordings folder, "Play" plays it through the
// chosen output with monitoring muted meanwhile, "Room check" listens and shows
// its figures and suggestions, and its "Open editor" starts the editor.
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <filesystem>

#include "CDeviceListModel.h"
#include "CMainFrame.h"
#include "CPaneDevice.h"
#include "CRoomCheckWindow.h"
#include "CSourceListCtrl.h"
#include "CStudioSession.h"
#include "CStudioTestRig.h"
#include "CTestGroup.h"
#include "CkmVoxBenchApp.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmRoom/kmSoundFile.h"
#include "kmStudioAppUnderTest.h"
#include "kmStudioIds.h"
#include "ribbon/CRibbonBar.h"

class StudioTestGroupTests : public QObject {
    Q_OBJECT
private:
    CStudioTestRig m_rig;
    std::unique_ptr<CkmVoxBenchApp> m_app;
    CMainFrame* Frame() const { return m_app->MainFrame(); }
    CKMAudioEngine* Engine() const { return &Frame()->Session()->Engine(); }
    QAbstractButton* Button(unsigned id) const { return Frame()->Ribbon()->Button(id); }

    void Monitor(const QString& serial) {
        CDeviceListModel* model = Frame()->PaneDevice()->List()->Model();
        QModelIndex found;
        for (int g = 0; g < model->rowCount(); ++g)
            for (int d = 0; d < model->rowCount(model->index(g, 0)); ++d) {
                const QModelIndex index = model->index(d, 0, model->index(g, 0));
                if (index.data(CDeviceListModel::SerialRole).toString() == serial)
                    found = index;
            }
        QVERIFY(found.isValid());
        Frame()->PaneDevice()->List()->selectionModel()->select(found, QItemSelectionModel::ClearAndSelect);
        Frame()->PaneDevice()->OnCommand(kmId::StartPlayback);
        QTRY_VERIFY(Engine()->IsStarted());
    }

private slots:
    void initTestCase() { QVERIFY2(m_rig.Start(), m_rig.Error().c_str()); }
    void init() { QVERIFY(StartStudioApp(m_app, {QStringLiteral("test")})); }
    void cleanup() { StopStudioApp(m_app); }

    // Record, then Play: the clip is the tone, at its pitch and length; the
    // monitoring is muted while it plays and comes back after.
    void recordAndPlay() {
        CTestGroup* test = Frame()->TestGroup();
        QVERIFY(test);
        for (unsigned id : {kmId::TestRecord, kmId::TestPlay, kmId::TestOpenFolder, kmId::TestRoomCheck}) {
            QVERIFY2(Button(id), qPrintable(QString::number(id)));
            QVERIFY(!Button(id)->text().isEmpty());
            QVERIFY(!Button(id)->toolTip().isEmpty());
        }
        QSignalSpy status(test, &CTestGroup::status);
        Button(kmId::TestRecord)->click(); // nothing monitored yet
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.last()[0].toString(), QStringLiteral("Start monitoring a microphone to record it"));
        Button(kmId::TestPlay)->click(); // nothing recorded yet
        QCOMPARE(status.last()[0].toString(), QStringLiteral("Record a clip first"));

        Monitor(QStringLiteral("SIM-0001"));
        test->SetClipSeconds(1.5);
        QSignalSpy recorded(test, &CTestGroup::recorded);
        Button(kmId::TestRecord)->click();
        QVERIFY(test->IsBusy());
        QVERIFY(status.last()[0].toString().startsWith(QStringLiteral("Recording 0 of 2 s")));
        QVERIFY(recorded.wait(15000));
        const QString path = recorded.last()[0].toString();
        QVERIFY2(path.startsWith(m_rig.Folder().c_str() + QStringLiteral("/home/Music/Kelmarine/SIM-0001 ")),
                 qPrintable(path));
        QVERIFY(path.endsWith(QStringLiteral(".wav")));
        std::string error;
        const auto clip = kmReadClip(path.toStdString(), error);
        QVERIFY2(clip, error.c_str());
        QCOMPARE(clip->rate, 48000u);
        QCOMPARE(clip->channels, 1);
        QCOMPARE(clip->samples.size(), size_t(72000));
        long crossings = 0, first = -1, last = -1;
        for (size_t i = 24001; i < clip->samples.size(); ++i)
            if (clip->samples[i - 1] < 0 && clip->samples[i] >= 0) {
                first = first < 0 ? long(i) : first;
                last = long(i);
                ++crossings;
            }
        QVERIFY(crossings > 2);
        QVERIFY(std::fabs((crossings - 1) * 48000.0 / double(last - first) - 1000.0) < 2.0);

        QVERIFY(!Engine()->IsRenderMute()); // monitoring plays (the settings' default)
        QSignalSpy played(test, &CTestGroup::played);
        Button(kmId::TestPlay)->click();
        QVERIFY(Engine()->IsRenderMute()); // paused while the clip plays
        QVERIFY(played.wait(15000));
        QCOMPARE(played.last()[0].toBool(), true);
        QTRY_VERIFY(!Engine()->IsRenderMute()); // the session takes the Preview setting up again
        QCOMPARE(status.last()[0].toString(), QStringLiteral("Played the last recording"));
    }

    // Room check: the window listens, shows the figures (a steady tone has no
    // quiet, so its floor is the tone) and its buttons work from the keyboard;
    // "Open editor" starts the editor of the monitored microphone.
    void roomCheckWindow() {
        const std::string out = m_rig.Folder() + "/standin.args";
        std::filesystem::remove(out);
        ::setenv("KM_STANDIN_OUT", out.c_str(), 1);
        ::setenv("KM_STANDIN_EXIT", "170", 1);
        Monitor(QStringLiteral("SIM-0001"));
        CTestGroup* test = Frame()->TestGroup();
        Button(kmId::TestRoomCheck)->click();
        CRoomCheckWindow* window = test->RoomCheck();
        QVERIFY(window && window->isVisible());
        QVERIFY(window->IsRunning());
        QSignalSpy finished(window, &CRoomCheckWindow::finished);
        QVERIFY(finished.wait(20000));
        QVERIFY(window->Figures());
        QCOMPARE(window->Figures()->seconds, CRoomCheckWindow::kSeconds);
        QCOMPARE(window->Figures()->clippedSamples, 0);
        QVERIFY(std::fabs(window->Figures()->dcPercent) < 0.5);
        // The tone stands everywhere: the "quiet" is the tone, far above a room's floor.
        QCOMPARE(window->Figures()->noise, kmVerdict::Poor);
        // A figure's value reaches the screen reader through its bar.
        bool described = false;
        for (QWidget* w : window->findChildren<QWidget*>())
            described = described || (w->accessibleName() == QStringLiteral("Noise floor") &&
                                      w->accessibleDescription().contains(QStringLiteral("poor")));
        QVERIFY(described);

        QPushButton* editor = nullptr;
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Open editor"))
                editor = b;
        QVERIFY(editor);
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_Space);
        QTRY_VERIFY(std::filesystem::exists(out));
        QTRY_VERIFY(CStudioTestRig::ReadFile(out).rfind("/SN:SIM-0001\n", 0) == 0);
    }
};

QTEST_MAIN(StudioTestGroupTests)
#include "StudioTestGroupTests.moc"

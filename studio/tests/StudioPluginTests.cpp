// The studio's plugin commands and its update check on the first show, against
// the same rig as kmStudioTests (private sound server, kmMicSim): the sample
// plugin found beside the program, opened from the ribbon's menu, reading the
// live spectrum; a counting test plugin; a plugin without kmOpenPlugin; an
// index past the list; and the prompt of a newer version, once, after the
// window is shown.
#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <filesystem>

#include "CDeviceListModel.h"
#include "CMainFrame.h"
#include "CPaneDevice.h"
#include "CSourceListCtrl.h"
#include "CStudioSession.h"
#include "CStudioTestRig.h"
#include "CTestHttpServer.h"
#include "CkmVoxBenchApp.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmStudioAppUnderTest.h"
#include "kmStudioIds.h"
#include "plugins/CPluginHost.h"
#include "ribbon/CRibbonBar.h"
#include "update/CUpdateChecker.h"

namespace {

// Plugin windows are top-level children of the main window.
QList<QWidget*> PluginWindows(QWidget* frame, const char* name) {
    return frame->findChildren<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

void WriteUpdateSettings(const QString& address, DWORD timeoutMs) {
    CRegistryKey key;
    QVERIFY(OpenStudioSettingsKey(key));
    QVERIFY(key.SetString(L"UpdateAddress", address.toStdWString()).ok());
    QVERIFY(key.SetDword(L"UpdateTimeout", timeoutMs).ok());
}

} // namespace

class StudioPluginTests : public QObject {
    Q_OBJECT

private:
    CStudioTestRig m_rig;
    std::unique_ptr<CkmVoxBenchApp> m_app;

    bool StartApp() { return StartStudioApp(m_app); }
    CMainFrame* Frame() const { return m_app->MainFrame(); }
    CKMAudioEngine* Engine() const { return &Frame()->Session()->Engine(); }
    QMenu* PluginMenu() const {
        auto* button = qobject_cast<QToolButton*>(Frame()->Ribbon()->Element(kmId::Plugins));
        return button ? button->menu() : nullptr;
    }
    QAction* MenuEntry(const QString& text) const {
        for (QAction* action : PluginMenu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

private slots:
    void initTestCase() { QVERIFY2(m_rig.Start(), m_rig.Error().c_str()); }
    void init() {
        std::error_code ec;
        std::filesystem::remove_all(m_rig.Folder() + "/registry", ec);
        WriteUpdateSettings(QString(), 0); // no update check unless a test asks for one
    }
    void cleanup() {
        if (!m_app)
            return;
        if (Frame())
            Frame()->close();
        m_app->ExitInstance();
        m_app.reset();
    }

    // The menu lists the plugins the engine found beside the program, in its
    // order, as commands 4501 upwards; a command opens its plugin, a second
    // one calls kmOpenPlugin again; a plugin without kmOpenPlugin and an index
    // past the list do nothing.
    void pluginCommands() {
        QVERIFY(StartApp());
        QVERIFY(PluginMenu() != nullptr);
        const int count = Engine()->GetPluginCount();
        QCOMPARE(PluginMenu()->actions().size(), count);
        QAction* sample = MenuEntry(QStringLiteral("PeakFrequency"));
        QAction* counting = MenuEntry(QStringLiteral("TestCount"));
        QAction* noOpen = MenuEntry(QStringLiteral("TestNoOpen"));
        QVERIFY(sample && counting && noOpen);
        for (QAction* action : {sample, counting, noOpen}) {
            const unsigned id = action->data().toUInt();
            QVERIFY(id >= kmId::PluginFirst && id < kmId::PluginFirst + unsigned(count));
        }

        // The sample plugin: one window, parented to the main window, also after a second command.
        sample->trigger();
        QCOMPARE(PluginWindows(Frame(), "kmPeakFrequencyWindow").size(), 1);
        QWidget* window = PluginWindows(Frame(), "kmPeakFrequencyWindow")[0];
        QVERIFY(window->isWindow());
        QVERIFY(window->isVisible());
        sample->trigger();
        QCOMPARE(PluginWindows(Frame(), "kmPeakFrequencyWindow").size(), 1);

        // kmOpenPlugin gets the main window, each time.
        counting->trigger();
        counting->trigger();
        QCOMPARE(Frame()->property("kmTestPluginOpens").toInt(), 2);

        CPluginHost* host = Frame()->Plugins();
        QVERIFY(!host->Open(noOpen->data().toUInt(), Engine()));
        const int windows = QApplication::topLevelWidgets().size();
        for (unsigned id : {kmId::PluginFirst + unsigned(count), unsigned(kmId::PluginLast), 0u}) {
            QVERIFY(!host->Open(id, Engine()));
            Frame()->OnCommand(id);
        }
        QCOMPARE(QApplication::topLevelWidgets().size(), windows);
        QCOMPARE(Frame()->property("kmTestPluginOpens").toInt(), 2);
        // The menu button itself is no command.
        Frame()->OnCommand(kmId::Plugins);
    }

    // The sample plugin reads the studio's live analysis: a 1 kHz tone on the
    // monitored microphone shows as 1000 Hz within 2.5 Hz (bins are 11.7 Hz
    // apart: the frequency is refined between them).
    void peakFrequencyFollowsTone() {
        QVERIFY(StartApp());
        QAction* sample = MenuEntry(QStringLiteral("PeakFrequency"));
        QVERIFY(sample);
        sample->trigger();
        QWidget* window = PluginWindows(Frame(), "kmPeakFrequencyWindow").value(0);
        QVERIFY(window);
        auto* frequency = window->findChild<QLabel*>(QStringLiteral("frequency"));
        auto* state = window->findChild<QLabel*>(QStringLiteral("state"));
        QVERIFY(frequency && state);
        QTRY_VERIFY(state->text().startsWith(QStringLiteral("Not monitoring")));
        QCOMPARE(frequency->text(), QStringLiteral("- Hz"));

        CDeviceListModel* model = Frame()->PaneDevice()->List()->Model();
        QModelIndex first;
        for (int g = 0; g < model->rowCount() && !first.isValid(); ++g)
            for (int d = 0; d < model->rowCount(model->index(g, 0)) && !first.isValid(); ++d) {
                const QModelIndex index = model->index(d, 0, model->index(g, 0));
                if (index.data(CDeviceListModel::SerialRole).toString() == QStringLiteral("SIM-0001"))
                    first = index;
            }
        QVERIFY(first.isValid());
        Frame()->PaneDevice()->List()->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect);
        Frame()->PaneDevice()->OnCommand(kmId::StartPlayback);
        QVERIFY(Frame()->Session()->Core().WaitIdle(std::chrono::seconds(10)));
        QVERIFY(Engine()->IsStarted());
        const auto hz = [frequency] { return frequency->text().chopped(3).toDouble(); };
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(hz() - 1000.0) < 2.5, 10000);
        QCOMPARE(state->text(), QStringLiteral("Monitoring."));
    }

    // The first show asks the server once; a newer version brings the prompt
    // with both versions, after the window is shown; No opens nothing.
    void updateCheckOnFirstShow() {
        CTestHttpServer server;
        QVERIFY(server.Listen());
        server.Set(QStringLiteral("/source/ver_kmSetupVoxBench.xml"),
                   {200, "<Ver Major=\"99\" Minor=\"1\" Build=\"2\" Link=\"https://dl.test/setup\"/>",
                    "text/xml", false});
        WriteUpdateSettings(server.Address(), 3000);

        QStringList prompts;
        bool frameVisibleAtPrompt = false;
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            prompts << box->text();
            frameVisibleAtPrompt = Frame() && Frame()->isVisible();
            QCOMPARE(box->icon(), QMessageBox::Information);
            box->button(QMessageBox::No)->click();
        });
        answer.start();

        QVERIFY(StartApp());
        QVERIFY(Frame()->UpdateChecker() != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!Frame()->UpdateChecker()->IsRunning(), 10000);
        QCOMPARE(prompts.size(), 1);
        QVERIFY(frameVisibleAtPrompt);
        const kmUpdateVersion own = CUpdateVersion::FromProductVersion(CkmVoxBenchApp::ProductVersion());
        QVERIFY2(prompts[0].contains(QStringLiteral("installed software %1.%2.%3 is less than on the "
                                                    "manufacturer's website 99.1.2.")
                                         .arg(own.major)
                                         .arg(own.minor)
                                         .arg(own.build)),
                 qPrintable(prompts[0]));
        // Shown again (hidden and shown): no second check.
        Frame()->hide();
        Frame()->show();
        QTest::qWait(300);
        QCOMPARE(server.Paths().size(), 1);
        QCOMPARE(prompts.size(), 1);
    }
};

QTEST_MAIN(StudioPluginTests)
#include "StudioPluginTests.moc"

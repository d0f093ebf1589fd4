// kmUiStallBench: how long the studio's user-interface thread stops answering
// while it runs the actions a person runs. A probe timer fires every 10 ms on
// that thread; how late it fires is the stall. Each action of the table runs a
// few times inside the event loop, and the worst lateness seen while it and
// what it set going run (a fixed window, or until it is done, whichever is
// longer) is printed beside the probe's worst lateness when nothing runs.
// Target: no stall over 50 ms.
//
// It runs the studio's windows in this process against a private PulseAudio
// server and kmMicSim with two microphones (the studio tests' rig), with a
// stand-in editor that, asked to end, takes 1.5 s to finish as if it were
// applying a profile. Not a test: it asserts nothing and is not run by the
// test command.
//
// More actions (the editor's) join by adding rows to kActions.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CDeviceListModel.h"
#include "CMainFrame.h"
#include "CPaneDevice.h"
#include "CSourceListCtrl.h"
#include "CStudioTestRig.h"
#include "CkmVoxBenchApp.h"
#include "kmStudioAppUnderTest.h"
#include "kmStudioIds.h"
#include "ribbon/CRibbonBar.h"

namespace {

constexpr int kProbeMs = 10;

// The probe: a precise timer on the user-interface thread and its worst lateness.
class CProbe {
public:
    CProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kProbeMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                m_worst = std::max(m_worst, double(now - m_last) / 1e6 - kProbeMs);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    // Forgets the worst so far; the probe keeps running, so a stall that
    // begins right after this still counts from the last fire.
    void Reset() { m_worst = 0.0; }
    double Worst() const { return m_worst; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    double m_worst = 0.0;
};

// Runs the event loop for at least `windowMs`, and on until `done` holds (at most 20 s).
void RunLoop(int windowMs, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if ((clock.elapsed() >= windowMs && done()) || clock.elapsed() > 20000)
            loop.quit();
    });
    check.start();
    loop.exec();
}

struct CStallBench {
    CStudioTestRig rig;
    std::unique_ptr<CkmVoxBenchApp> app;
    std::vector<std::thread> helpers; // simulator commands, which wait for the simulator
    bool replugged = false;

    CMainFrame* Frame() const { return app->MainFrame(); }
    CSourceListCtrl* List() const { return Frame()->PaneDevice()->List(); }
    QModelIndex Row(const QString& serial) const { return DeviceRow(List()->Model(), serial); }
    int Microphones() const { return List()->Model()->DeviceCount(); }
    bool Monitoring() const { return Frame()->PaneDevice()->IsEnabled(kmId::StopPlayback); }
    void DoubleClick(const QString& serial) {
        const QPoint at = List()->visualRect(Row(serial)).center();
        QWidget* viewport = List()->viewport();
        const QPointF global = viewport->mapToGlobal(QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, {}, {});
        QApplication::sendEvent(viewport, &release);
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &twice);
    }
    void Ctl(std::vector<std::string> args) {
        helpers.emplace_back([this, args] { rig.SimCtl(args); });
    }
    ~CStallBench() {
        for (std::thread& t : helpers)
            t.join();
    }
};

struct kmStallAction {
    const char* name;
    int windowMs;                               // the probe looks at least this long
    std::function<void(CStallBench&, int)> run; // run: the repetition
    std::function<bool(CStallBench&)> done;     // the action has come to its end
};

const kmStallAction kActions[] = {
    {"output switched", 2000,
     [](CStallBench& b, int run) {
         QComboBox* outputs = b.Frame()->Ribbon()->Combo(kmId::OutputDevice);
         outputs->setCurrentIndex(run % 2 == 0 ? 1 : 0);
         b.Frame()->OnCommand(kmId::OutputDevice);
     },
     [](CStallBench& b) { return b.Monitoring(); }},
    {"refresh", 2000, [](CStallBench& b, int) { b.Frame()->PaneDevice()->OnCommand(kmId::Refresh); },
     [](CStallBench& b) { return b.Microphones() == 2; }},
    // Unplugged; plugged back once the list shows it gone (the simulator's
    // commands run on helper threads: they wait for the simulator).
    {"microphone unplugged and back", 2000,
     [](CStallBench& b, int) {
         b.replugged = false;
         b.Ctl({"unplug", "SIM-0002"});
     },
     [](CStallBench& b) {
         if (!b.replugged && b.Microphones() == 1) {
             b.replugged = true;
             b.Ctl({"plug", "SIM-0002"});
         }
         return b.replugged && b.Microphones() == 2;
     }},
    {"other editor started while one applies", 3000,
     [](CStallBench& b, int run) {
         b.DoubleClick(run % 2 == 0 ? QStringLiteral("SIM-0002") : QStringLiteral("SIM-0001"));
     },
     [](CStallBench& b) { return b.Monitoring(); }},
};

// Before an action: monitoring the first microphone, as a person would have it.
void Prepare(CStallBench& b, const kmStallAction& action) {
    if (std::string(action.name) == "other editor started while one applies") {
        b.DoubleClick(QStringLiteral("SIM-0001"));
        RunLoop(1000, [&b] { return b.Monitoring(); });
        return;
    }
    b.Frame()->PaneDevice()->OnCommand(kmId::StopPlayback);
    b.List()->selectionModel()->select(b.Row(QStringLiteral("SIM-0001")),
                                       QItemSelectionModel::ClearAndSelect);
    b.Frame()->PaneDevice()->OnCommand(kmId::StartPlayback);
    RunLoop(500, [&b] { return b.Monitoring(); });
}

} // namespace

int main(int argc, char** argv) {
    // The stand-in editor runs a minute; asked to end it takes 1.5 s.
    ::setenv("KM_STANDIN_MS", "60000", 1);
    ::setenv("KM_STANDIN_TERM_MS", "1500", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qtApp(argc, argv);
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));

    CStallBench bench;
    if (!bench.rig.Start()) {
        std::fprintf(stderr, "kmUiStallBench: %s\n", bench.rig.Error().c_str());
        return 1;
    }
    bench.app = std::make_unique<CkmVoxBenchApp>();
    if (!bench.app->InitInstance({QStringLiteral("bench")})) {
        std::fprintf(stderr, "kmUiStallBench: the studio did not start\n");
        return 1;
    }
    bench.Frame()->resize(1200, 800);
    RunLoop(1500, [&bench] { return bench.Microphones() == 2; });
    if (bench.Microphones() != 2 || bench.Frame()->Ribbon()->Combo(kmId::OutputDevice)->count() < 2) {
        std::fprintf(stderr, "kmUiStallBench: want two microphones and two outputs\n");
        return 1;
    }

    CProbe probe;
    std::printf("%-40s %5s %18s %18s %18s\n", "action", "runs", "worst stall (ms)", "idle late (ms)",
                "longest call (ms)");
    for (const kmStallAction& action : kActions) {
        double worst = 0.0;
        double idle = 0.0;
        double longest = 0.0; // the handler's own call
        for (int run = 0; run < runs; ++run) {
            Prepare(bench, action);
            // Idle, as long as the action's window, right before it.
            probe.Reset();
            RunLoop(action.windowMs, [] { return true; });
            idle = std::max(idle, probe.Worst());
            probe.Reset();
            QTimer::singleShot(0, [&] {
                QElapsedTimer call;
                call.start();
                action.run(bench, run);
                longest = std::max(longest, double(call.nsecsElapsed()) / 1e6);
            });
            RunLoop(action.windowMs, [&] { return action.done(bench); });
            worst = std::max(worst, probe.Worst());
        }
        std::printf("%-40s %5d %18.1f %18.1f %18.1f\n", action.name, runs, worst, idle, longest);
        std::fflush(stdout);
    }
    bench.app->MainFrame()->close();
    bench.app->ExitInstance();
    bench.app.reset();
    return 0;
}

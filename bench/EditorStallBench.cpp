// kmEditorStallBench: how long the editor's user-interface thread stops
// answering while it works. A probe timer of 5 ms runs on the event loop; its
// lateness (time between two firings beyond 5 ms) is what a user meets as a
// window that does not answer. The editor runs in this process against
// kmMicSim (the editor tests' rig) with its own timings (apply, reset and the
// one-second level read-out as shipped), and every action is started from the
// event loop, the way a click starts it:
//   idle            the probe alone, before the editor starts (the reference)
//   read-out        the window up, the level page's one-second read-out running
//   page ...        every enabled button of each page clicked, 40 ms apart
//   profile apply   a profile applied, the dialog closed when its worker ends
//   factory reset   the reset, to its end
// It prints the worst and the mean lateness per action. Target: no action's
// worst over 50 ms.
// With --why it also prints, per action, the longest event deliveries on the
// user-interface thread (receiver class and name, event type, nesting depth),
// which is where a stall's time went.
//   kmEditorStallBench [--probe-ms N] [--why]
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaEnum>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <time.h>
#include <utility>
#include <vector>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/CControlTab.h"
#include "kmEditor/CControlView.h"
#include "kmEditor/CCtrlTabBase.h"
#include "kmEditor/CDspTuner1App.h"
#include "kmEditor/CProfileApply.h"
#include "kmEditorCore/CProfile.h"
#include "kmEditorTestRig.h"
#include "kmPlatform/kmRegistry.h"

using namespace kmEditorTest;
namespace fs = std::filesystem;

namespace {

int g_probeMs = 5;
bool g_why = false;

// One event delivery that took long.
struct Delivery {
    double ms;
    double cpuMs; // the user-interface thread's processor time in it
    int depth;
    std::string what;
};

// The application with every event delivery timed (with --why): the longest
// ones since Begin() are kept, nested deliveries with their depth.
class CTimedApp : public QApplication {
public:
    using QApplication::QApplication;
    void Begin() {
        m_longest.clear();
        m_paint.clear();
    }
    // Processor time of paint events per widget class since Begin().
    const std::map<std::string, std::pair<double, int>>& PaintByClass() const { return m_paint; }
    const std::vector<Delivery>& Longest() const { return m_longest; }
    // What the event loop delivered since the last call: deliveries from the
    // loop itself (depth 1), their count, wall and processor time.
    struct Window {
        int count = 0;
        double ms = 0;
        double cpuMs = 0;
    };
    Window TakeWindow() { return std::exchange(m_window, Window{}); }
    bool notify(QObject* receiver, QEvent* event) override {
        if (!g_why)
            return QApplication::notify(receiver, event);
        const int type = event->type();
        // Read before the delivery: a receiver may be deleted by it (deferred deletion).
        const char* className = receiver->metaObject()->className();
        const QString objectName = receiver->objectName();
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = ThreadCpuMs();
        ++m_depth;
        const bool done = QApplication::notify(receiver, event);
        const int depth = m_depth--;
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        const double cpuMs = ThreadCpuMs() - cpuStart;
        if (type == QEvent::Paint) {
            auto& [sum, n] = m_paint[className];
            sum += cpuMs;
            ++n;
        }
        if (depth == 1) {
            ++m_window.count;
            m_window.ms += ms;
            m_window.cpuMs += cpuMs;
        }
        if (ms >= 4.0) {
            const char* typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
            std::string what = className;
            if (!objectName.isEmpty())
                what += " \"" + objectName.toStdString() + "\"";
            what += std::string(" ") + (typeName ? typeName : std::to_string(type).c_str());
            m_longest.push_back({ms, cpuMs, depth, what});
            std::sort(m_longest.begin(), m_longest.end(),
                      [](const Delivery& a, const Delivery& b) { return a.ms > b.ms; });
            if (m_longest.size() > 8)
                m_longest.resize(8);
        }
        return done;
    }

private:
    static double ThreadCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    int m_depth = 0;
    std::vector<Delivery> m_longest;
    std::map<std::string, std::pair<double, int>> m_paint;
    Window m_window;
};

// The probe: a precise repeating timer; each firing's lateness goes to the action that runs.
class CProbe {
public:
    explicit CProbe(CTimedApp& app) : m_app(app) {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(g_probeMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Fire(); });
        m_clock.start();
        m_timer.start();
    }
    void Begin() {
        m_worst = 0;
        m_sum = 0;
        m_count = 0;
        m_worstWindow = {};
        m_last = m_clock.nsecsElapsed();
        m_app.TakeWindow();
    }
    // What the event loop delivered during the worst lateness (with --why).
    const CTimedApp::Window& WorstWindow() const { return m_worstWindow; }
    double WorstMs() const { return m_worst / 1e6; }
    double MeanMs() const { return m_count ? m_sum / 1e6 / double(m_count) : 0.0; }
    long Count() const { return m_count; }

private:
    void Fire() {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 late = std::max<qint64>(0, now - m_last - qint64(g_probeMs) * 1000000);
        m_last = now;
        const CTimedApp::Window window = m_app.TakeWindow();
        if (late > m_worst)
            m_worstWindow = window;
        m_worst = std::max(m_worst, late);
        m_sum += late;
        ++m_count;
    }
    CTimedApp& m_app;
    CTimedApp::Window m_worstWindow;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    qint64 m_sum = 0;
    long m_count = 0;
};

struct Row {
    std::string action;
    double worstMs;
    double meanMs;
    long firings;
    std::vector<Delivery> longest;
    CTimedApp::Window worstWindow;
    std::map<std::string, std::pair<double, int>> paint;
};

// A chain of steps on the event loop: each step starts its work and calls next() when it is over.
class CScript {
public:
    using Step = std::function<void(std::function<void()> next)>;
    void Add(Step s) { m_steps.push_back(std::move(s)); }
    void Run() { RunFrom(0); }

private:
    void RunFrom(size_t i) {
        if (i >= m_steps.size()) {
            QCoreApplication::quit();
            return;
        }
        m_steps[i]([this, i] { QTimer::singleShot(0, [this, i] { RunFrom(i + 1); }); });
    }
    std::vector<Step> m_steps;
};

// Calls done() once check() holds, looking every 10 ms from the event loop.
void When(std::function<bool()> check, std::function<void()> done) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, check = std::move(check), done = std::move(done)] {
        if (!check())
            return;
        poll->stop();
        poll->deleteLater();
        done();
    });
    poll->start();
}

void After(int ms, std::function<void()> done) {
    QTimer::singleShot(ms, std::move(done));
}

std::vector<std::wstring> Args(const std::string& serial, const std::string& product) {
    const std::string sn = "/SN:" + serial, dn = "/DN:" + product, fn = "/FN:Kelmarine " + product;
    const char* argv[] = {"DspTuner1", sn.c_str(), "/API:1", "/FW:16", dn.c_str(), fn.c_str()};
    return CDspTuner1App::Arguments(6, const_cast<char**>(argv));
}

// The page's buttons a user can click now, in layout order.
std::vector<QAbstractButton*> Clickable(QWidget* page) {
    std::vector<QAbstractButton*> buttons;
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(page) && b->isEnabled())
            buttons.push_back(b);
    return buttons;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--probe-ms") == 0 && i + 1 < argc) {
            g_probeMs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--why") == 0) {
            g_why = true;
        } else {
            std::fprintf(stderr, "usage: kmEditorStallBench [--probe-ms N] [--why]\n");
            return 2;
        }
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CRig rig; // before the application: it points the environment at its folder
    CTimedApp app(argc, argv);
    kmUi::ApplyDarkTheme(app);
    QApplication::setQuitOnLastWindowClosed(false);
    if (!rig.StartSim({"B31:Q3100", "B42:P420"})) {
        std::fprintf(stderr,
                     "kmEditorStallBench: kmMicSim did not start (is it built beside this program?)\n");
        return 1;
    }
    WriteUserString(L"FolderLog", rig.LogFolder());
    WriteUserString(L"FolderProfile", rig.ProfileRoot());

    CScriptedPrompts prompts; // every question answered Yes
    CProbe probe(app);
    std::vector<Row> rows;
    std::unique_ptr<CDspTuner1App> editor;
    CScript script;

    auto measure = [&](std::string action, std::function<void(std::function<void()>)> work) {
        script.Add([&, action, work](std::function<void()> next) {
            probe.Begin();
            app.Begin();
            work([&, action, next] {
                rows.push_back({action, probe.WorstMs(), probe.MeanMs(), probe.Count(), app.Longest(),
                                probe.WorstWindow(), app.PaintByClass()});
                next();
            });
        });
    };

    measure("idle (no editor), 2 s", [](auto done) { After(2000, done); });

    std::vector<std::string> pagesDone;
    for (const auto& [serial, product] :
         {std::pair<std::string, std::string>{"B31", "Q3100"}, {"B42", "P420"}}) {
        script.Add([&, serial, product](std::function<void()> next) {
            editor.reset();
            kmEditorOptions options;
            options.watchRemoval = false;
            editor = std::make_unique<CDspTuner1App>(prompts, options);
            if (!editor->InitInstance(Args(serial, product))) {
                std::fprintf(stderr, "kmEditorStallBench: the editor did not start on %s\n", serial.c_str());
                std::exit(1);
            }
            // A profile to apply: the microphone's factory values, saved as the frame saves them.
            fs::create_directories(rig.ProfileRoot() + "/Kelmarine " + product);
            prompts.names = {QStringLiteral("Bench")};
            When([&] { return !editor->Frame()->IsBusy(); },
                 [&, next] {
                     editor->Frame()->SaveProfileAs();
                     if (editor->Profiles().Count() != 1) {
                         std::fprintf(stderr, "kmEditorStallBench: the profile to apply was not saved\n");
                         std::exit(1);
                     }
                     next();
                 });
        });
        measure("read-out, window up (" + product + "), 3 s", [](auto done) { After(3000, done); });
        for (int i = 0; i < CControlView::kPageCount; ++i) {
            script.Add([&, i, product](std::function<void()> next) {
                CCtrlTabBase* page = editor->Frame()->View()->Page(i);
                const std::string title = page->Title().toStdString();
                if ((editor->Frame()->View()->ShownMask() & page->PageBit()) == 0 ||
                    std::find(pagesDone.begin(), pagesDone.end(), title) != pagesDone.end()) {
                    next();
                    return;
                }
                pagesDone.push_back(title);
                probe.Begin();
                app.Begin();
                editor->Frame()->View()->Tabs()->setCurrentIndex(i);
                auto buttons = std::make_shared<std::vector<QAbstractButton*>>(Clickable(page));
                auto index = std::make_shared<size_t>(0);
                auto* clicker = new QTimer;
                clicker->setInterval(40);
                QObject::connect(
                    clicker, &QTimer::timeout, [&, clicker, buttons, index, title, product, next] {
                        if (*index < buttons->size()) {
                            QAbstractButton* b = (*buttons)[(*index)++];
                            if (b->isEnabled())
                                b->click();
                            return;
                        }
                        clicker->stop();
                        clicker->deleteLater();
                        // The last command's answer may still be on its way.
                        After(300, [&, title, product, n = buttons->size(), next] {
                            rows.push_back(
                                {"page " + title + " (" + product + ", " + std::to_string(n) + " clicks)",
                                 probe.WorstMs(), probe.MeanMs(), probe.Count(), app.Longest(),
                                 probe.WorstWindow(), app.PaintByClass()});
                            next();
                        });
                    });
                clicker->start();
            });
        }
        measure("profile apply (" + product + ")", [&](auto done) {
            editor->Frame()->ProfileCombo()->setCurrentIndex(1);
            emit editor->Frame()->ProfileCombo()->activated(1);
            QObject::connect(editor->Frame(), &CMainFrame::applyDialogOpened, editor->Frame(),
                             [](CProfileApply* dialog) {
                                 QObject::connect(dialog, &CProfileApply::workerFinished, dialog, [dialog] {
                                     QTimer::singleShot(0, dialog->CloseButton(), &QPushButton::click);
                                 });
                             });
            editor->Frame()->ApplyProfile();
            When([&] { return !editor->Frame()->IsBusy(); }, done);
        });
        measure("factory reset (" + product + ")", [&](auto done) {
            editor->Frame()->ResetDevice();
            When([&] { return !editor->Frame()->IsBusy(); }, done);
        });
    }
    script.Add([&](std::function<void()> next) {
        editor.reset();
        next();
    });

    QTimer::singleShot(0, [&] { script.Run(); });
    app.exec();
    rig.StopSim();

    std::printf("kmEditorStallBench: probe timer %d ms; lateness of its firings per action\n", g_probeMs);
    std::printf("%-52s %10s %10s %8s\n", "action", "worst ms", "mean ms", "firings");
    bool over = false;
    for (const Row& r : rows) {
        std::printf("%-52s %10.1f %10.2f %8ld\n", r.action.c_str(), r.worstMs, r.meanMs, r.firings);
        over = over || r.worstMs > 50.0;
    }
    if (g_why) {
        std::printf("\nthe longest event deliveries per action (depth 1 = from the event loop)\n");
        for (const Row& r : rows) {
            const CTimedApp::Window& w = r.worstWindow;
            std::printf("%s\n  during the worst lateness: %d deliveries, %.1f ms, processor %.1f ms\n",
                        r.action.c_str(), w.count, w.ms, w.cpuMs);
            for (const Delivery& d : r.longest)
                std::printf("  %8.1f ms (processor %6.1f ms)  depth %d  %s\n", d.ms, d.cpuMs, d.depth,
                            d.what.c_str());
            std::vector<std::pair<double, std::string>> paint;
            for (const auto& [name, sumCount] : r.paint)
                paint.push_back({sumCount.first, name + " x" + std::to_string(sumCount.second)});
            std::sort(paint.rbegin(), paint.rend());
            std::printf("  painting, processor time:");
            for (size_t i = 0; i < paint.size() && i < 5; ++i)
                std::printf(" %s %.1f ms;", paint[i].second.c_str(), paint[i].first);
            std::printf("\n");
        }
    }
    std::printf("target: no action's worst over 50 ms: %s\n", over ? "MISSED" : "met");
    return 0;
}

/*
 * Recording and playback share one worker slot, m_worker: while it is joinable, the group counts
 * as busy and turns further record and play commands away. The hooks are asked on the UI thread
 * when a command starts, and the worker gets copies or pointers of what it needs. Its last act is
 * to post a handler to m_inbox, which joins the thread first and only then changes members and
 * emits signals. A successful recording leaves its path in m_lastClip, the clip that playback
 * uses.
 */
#include "CTestGroup.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cmath>

#include "CLangManager.h"
#include "CRoomCheckWindow.h"
#include "kmAudioEngine/CAudioCapture.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmRoom/CClipCollector.h"
#include "kmRoom/kmClipPlayer.h"
#include "kmRoom/kmRoomAnalysis.h"
#include "kmRoom/kmSoundFile.h"
#include "kmStudioIds.h"
#include "kmUiKit/kmUiThread.h"

namespace {

constexpr int kProgressMs = 250;
constexpr int kGraceMs = 5000; // the sound may start late or stall a little

} // namespace

CTestGroup::CTestGroup(Hooks hooks, QWidget* window)
    : QObject(window), m_hooks(std::move(hooks)), m_window(window) {
    m_progress = new QTimer(this);
    m_progress->setInterval(kProgressMs);
    // Elapsed seconds are rounded down and the total up, so a 2.5 s clip counts towards "of 3".
    // The collector is gone once a recording ends, hence the check.
    connect(m_progress, &QTimer::timeout, this, [this] {
        if (!m_collector)
            return;
        const int done = int(m_collector->Collected() / kRoomRate);
        emit status(LangMgr().Literal("Recording %1 of %2 s").arg(done).arg(int(std::ceil(m_clipSeconds))));
    });
}

// The join must happen here in the body: m_collector is declared after m_worker and would be
// destroyed first, while the thread could still be using it.
CTestGroup::~CTestGroup() {
    m_stop.store(true);
    if (m_worker.joinable())
        m_worker.join();
}

// Has to list the same ids as the switch in OnCommand, which ignores any other.
bool CTestGroup::IsTestCommand(unsigned id) {
    return id == kmId::TestRecord || id == kmId::TestPlay || id == kmId::TestOpenFolder ||
           id == kmId::TestRoomCheck;
}

QString CTestGroup::RecordingsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation) + QStringLiteral("/Kelmarine");
}

void CTestGroup::OnCommand(unsigned id) {
    switch (id) {
    case kmId::TestRecord:
        Record();
        break;
    case kmId::TestPlay:
        Play();
        break;
    case kmId::TestOpenFolder:
        // Before the first recording the folder may not exist yet; mkpath also succeeds when it
        // does.
        QDir().mkpath(RecordingsFolder());
        QDesktopServices::openUrl(QUrl::fromLocalFile(RecordingsFolder()));
        break;
    case kmId::TestRoomCheck:
        ShowRoomCheck();
        break;
    default:
        break;
    }
}

// Called first in both result handlers. The thread has nothing left to do after posting, so the
// join is short, and IsBusy is false afterwards.
void CTestGroup::Finish() {
    KM_ASSERT_UI_THREAD();
    if (m_worker.joinable())
        m_worker.join();
}

void CTestGroup::Record() {
    CKMAudioEngine* engine = m_hooks.engine();
    const QString serial = m_hooks.serial();
    // Assigning a new thread to a joinable std::thread would terminate the program, so nothing
    // below may run while busy.
    if (IsBusy()) {
        emit status(LangMgr().Literal("Wait until the recording or playback has ended"));
        return;
    }
    if (!engine || !engine->IsStarted() || serial.isEmpty() || !engine->GetCaptureEngine()) {
        emit status(LangMgr().Literal("Start monitoring a microphone to record it"));
        return;
    }
    const QString folder = RecordingsFolder();
    const QString path =
        folder +
        QStringLiteral("/%1 %2.wav")
            .arg(serial, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")));
    m_collector = std::make_unique<CClipCollector>(size_t(std::llround(m_clipSeconds * kRoomRate)));
    CAudioCapture* capture = engine->GetCaptureEngine();
    CClipCollector* collector = m_collector.get();
    // The default 10 s clip gives 10000 + 5000 = 15000 ms, which is up to 150 waits of 100 ms in
    // the worker.
    const int waitMs = int(m_clipSeconds * 1000) + kGraceMs;
    m_stop.store(false);
    m_progress->start();
    emit status(LangMgr().Literal("Recording %1 of %2 s").arg(0).arg(int(std::ceil(m_clipSeconds))));
    // The collector is a raw pointer here; m_collector keeps it alive until the handler has joined
    // this thread. The capture must likewise stay alive until its tap is removed.
    m_worker = std::thread([this, capture, collector, folder, path, waitMs] {
        capture->SetTap(collector);
        bool full = false;
        // Waiting in short slices lets the destructor's stop flag end the loop after about 100 ms.
        for (int waited = 0; waited < waitMs && !m_stop.load() && !full; waited += 100)
            full = collector->WaitFull(std::chrono::milliseconds(100));
        // Reached however the loop ends, so the capture is not left pointing at a collector that
        // the handler then destroys.
        capture->SetTap(nullptr);
        std::string error;
        bool written = false;
        if (full) {
            const std::vector<float> samples = collector->Take();
            written = QDir().mkpath(folder) &&
                      kmWriteClip(path.toStdString(), samples, kRoomRate, kmClipFormat::Wav16, error);
        }
        m_inbox.Post([this, full, written, path, error] {
            Finish();
            m_progress->stop();
            m_collector.reset();
            // A failed recording leaves m_lastClip alone, so an earlier clip can still be played.
            // On success it is set before the signals, so that their receivers already see the new
            // path.
            if (written) {
                m_lastClip = path;
                emit status(LangMgr().Literal("Recorded %1").arg(path));
                emit recorded(path);
            } else if (!full) {
                emit status(LangMgr().Literal("The microphone stopped sending sound; nothing was recorded"));
            } else {
                emit status(LangMgr()
                                .Literal("The recording could not be written: %1")
                                .arg(QString::fromStdString(error)));
            }
        });
    });
}

void CTestGroup::Play() {
    if (IsBusy()) {
        emit status(LangMgr().Literal("Wait until the recording or playback has ended"));
        return;
    }
    if (m_lastClip.isEmpty()) {
        emit status(LangMgr().Literal("Record a clip first"));
        return;
    }
    // The worker's copy of the shared pointer keeps the endpoint alive for the whole playback.
    std::shared_ptr<kmAudioEndpoint> output = m_hooks.output();
    CKMAudioEngine* engine = m_hooks.engine();
    if (engine)
        engine->MuteRender(true); // monitoring pauses while the clip plays
    m_stop.store(false);
    emit status(LangMgr().Literal("Playing %1").arg(m_lastClip));
    const std::string path = m_lastClip.toStdString();
    m_worker = std::thread([this, output, path] {
        std::string error;
        bool ok = false;
        // An unreadable file skips playback, and the reader's error goes into the status line.
        if (const auto clip = kmReadClip(path, error))
            ok = kmPlayClip(output, clip->samples, m_stop, error);
        m_inbox.Post([this, ok, error] {
            Finish();
            // Runs after failure as well as success, since the mute was set before the thread
            // started.
            if (m_hooks.restoreMonitoring)
                m_hooks.restoreMonitoring();
            emit status(ok ? LangMgr().Literal("Played the last recording")
                           : LangMgr()
                                 .Literal("The recording could not be played: %1")
                                 .arg(QString::fromStdString(error)));
            emit played(ok);
        });
    });
}

void CTestGroup::ShowRoomCheck() {
    // Created on first use and then reused, so openEditor is connected only once.
    if (!m_roomCheck) {
        m_roomCheck = new CRoomCheckWindow(m_window);
        connect(m_roomCheck, &CRoomCheckWindow::openEditor, this, [this] {
            if (m_hooks.openEditor)
                m_hooks.openEditor();
        });
    }
    m_roomCheck->show();
    m_roomCheck->raise();
    m_roomCheck->activateWindow();
    CKMAudioEngine* engine = m_hooks.engine();
    // Checked on every call, so choosing the command again with the window open starts the check
    // anew or shows the message.
    if (engine && engine->IsStarted() && !m_hooks.serial().isEmpty())
        m_roomCheck->Start(engine, m_hooks.serial());
    else
        m_roomCheck->ShowMessage(LangMgr().Literal("Start monitoring a microphone to check its room"));
}

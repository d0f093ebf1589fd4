// The editor's one parameter model: the 25 setting bytes every page shows and
// edits, and the way to the microphone through the link thread. Pages are
// views over it: they read and change its bytes on the user-interface thread,
// and what goes to the microphone (a set with its status check, the pages'
// reads, the level read-out, the factory reset, any other job) is posted to
// the link thread; every result comes back through the model's inbox, in the
// order the jobs were posted. Without a link thread the bytes change and nothing is sent.
//
// The link thread must be destroyed before the model (it runs its queued jobs
// first, and each of them reaches the model).
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <vector>

#include "kmEditorCore/CDeviceResetFlow.h"
#include "kmEditorCore/DspParams.h"
#include "kmSupport/kmTypes.h"
#include "kmUiKit/CUiInbox.h"

class CMicDevice;
class CMicLinkThread;

class CParamModel : public QObject {
    Q_OBJECT
public:
    // A page's reads: on the link thread, over a copy of the bytes; a read that
    // fails leaves its bytes as they were.
    using Reader = void (*)(CMicDevice& device, DspParams& values);

    explicit CParamModel(CMicLinkThread* link = nullptr, QObject* parent = nullptr);

    CMicLinkThread* Link() const { return m_link; }
    uint8_t Value(kmMic::Field f) const { return m_values[f]; }
    void SetValue(kmMic::Field f, uint8_t v) { m_values[f] = v; }
    const DspParams& Values() const { return m_values; }

    // One set command, then the status check: GetLastStatus, and ResetStatus when
    // it failed. commandDone gives the status check's result (E_NOINTERFACE
    // without a link thread, at once).
    void Send(std::function<HRESULT(CMicDevice&)> command);
    // The readers in order over a copy of the bytes taken now; the result becomes
    // the model's bytes, then loaded(), then `done` when given.
    void Load(std::vector<Reader> readers, std::function<void()> done = {});
    // The level the ALC applies now: with a connection open, reads the ALC block
    // and gives its current-volume byte by levelRead (only that byte is kept). A
    // read-out still on its way makes this one do nothing.
    void ReadLevel();
    // The factory reset (CDeviceResetFlow) on the link thread: resetProgress per
    // pass, then resetDone with the reset command's result.
    void Reset(int deviceNumber, kmResetSettings settings);
    // Any other work on the link thread; `done`, when given, runs on the model's
    // thread after it.
    void Run(std::function<void(CMicDevice&)> job, std::function<void()> done = {});

    // Every job posted has come back (true without a link thread).
    bool Idle() const { return m_pending == 0; }

signals:
    void commandDone(HRESULT status);
    void loaded();
    void levelRead(uint8_t current);
    void resetProgress(int pass);
    void resetDone(HRESULT result);
    void idle();

private:
    // Posts a job whose result `back` runs on the model's thread.
    void Post(std::function<std::function<void()>(CMicDevice&)> job);
    void Returned();

    CMicLinkThread* m_link;
    DspParams m_values;
    int m_pending = 0;
    bool m_levelOnItsWay = false;
    CUiInbox m_inbox; // the link thread's results, back on the model's thread
};

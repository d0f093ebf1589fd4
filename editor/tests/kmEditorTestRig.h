// What the editor's tests run against: a temporary folder for the registry,
// the logs and the profiles (set in the environment of this process and of
// every program it starts), a kmMicSim process with its wire log, programs run
// as processes with their output in files, and prompts answered by script.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kmEditor/kmEditorPrompts.h"
#include "kmEditorCore/CMicDevice.h"

class CCtrlTabBase;
class CMediaSlider;
class CMicLinkThread;
class CParamModel;
#include "kmPlatform/CProcess.h"
#include "kmTestKit/kmTestFiles.h"
#include "kmTestKit/kmTestMicSim.h"
#include "kmTestKit/kmTestProcess.h"
#include "kmTestKit/kmTestWait.h"

namespace kmEditorTest {

// exitCode -1: still running after the timeout (then killed), or ended by a signal.
using CRun = kmtest::RunResult;

class CRig {
public:
    // Makes the folder and points this process's environment at it: registry,
    // XDG folders, the simulator's socket, a sound server nobody answers on.
    CRig();
    ~CRig(); // ends the simulator, removes the folder

    const std::string& Folder() const { return m_folder; }
    std::string SocketPath() const { return m_folder + "/sim.sock"; }
    std::string WireLogPath() const { return m_folder + "/wire.log"; }
    std::string LogFolder() const { return m_folder + "/logs"; }
    std::string ProfileRoot() const { return m_folder + "/profiles"; }
    static std::string ProgramPath(const std::string& name); // beside the test program

    // kmMicSim serve with these --mic values and a fresh wire log; `audioSignal`
    // empty for --no-audio. Waits until its socket answers.
    bool StartSim(const std::vector<std::string>& mics, const std::string& audioSignal = {});
    void StopSim();
    int Ctl(const std::vector<std::string>& args, std::string* out = nullptr);
    std::map<std::string, int> State(const std::string& serial);
    // The requests ('>') or replies ('<') of one microphone on the wire, as hex texts.
    std::vector<std::string> Wire(const std::string& serial, char direction) const;
    // The requests of one microphone after the first `seen` of them; `seen` becomes their number.
    std::vector<std::string> WireSince(const std::string& serial, size_t& seen) const;
    // Every record text of the editor's logs.
    std::string LogText() const;

    // Runs a program to its end (killed after the timeout) with extra environment entries.
    CRun Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
             std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Starts a program whose output goes to files; the caller waits on it.
    std::unique_ptr<CProcess> Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                    const std::string& name);
    static std::string ReadFile(const std::string& path) { return kmtest::ReadFile(path); }

private:
    kmtest::CTempDir m_dir{"kmEditorTest"};
    std::string m_folder = m_dir.Path();
    kmtest::CMicSimProcess m_sim{SocketPath()};
};

// A PulseAudio server for a test: the CTest fixture's shared one when it runs
// and `shared` is asked for, else a private one of this test program (ended
// with this object, or within a second of the program's end). Address() is
// empty when none could be had.
class CSoundServer {
public:
    CSoundServer(CRig& rig, bool shared = true);
    ~CSoundServer();
    CSoundServer(const CSoundServer&) = delete;
    CSoundServer& operator=(const CSoundServer&) = delete;
    const std::string& Address() const { return m_address; }

private:
    CRig& m_rig;
    std::unique_ptr<kmtest::CTempDir> m_dir;
    std::string m_address;
};

// A device link with its log open, started on one of the simulator's
// microphones as the editor starts it; null (and a test failure) when it cannot open.
std::unique_ptr<CMicDevice> OpenDevice(const std::string& serial, int model);

// Closes a device link OpenDevice gave (nothing for null) and drops it.
void CloseDevice(std::unique_ptr<CMicDevice>& device);

// The user releases a slider at position p with the mouse: a press and a release
// at the first point along the channel that stands for p. False when no point of
// the slider's present size stands for p (make the slider larger).
bool ReleaseSliderAt(CMediaSlider& slider, int64_t p);

// The frame's wiring for a page test: a link thread over the device and the
// parameter model over it. While one exists, the rig's reads of the wire and of
// a microphone's state first wait until every job posted has come back, so that
// a test reads what its actions sent.
class CPageLink {
public:
    explicit CPageLink(CMicDevice& device);
    ~CPageLink(); // the thread first (it runs what is queued), then the model
    CPageLink(const CPageLink&) = delete;
    CPageLink& operator=(const CPageLink&) = delete;
    CParamModel& Model() { return *m_model; }
    // Waits, keeping the event loop running, until the model is idle.
    bool Settle();

private:
    std::unique_ptr<CMicLinkThread> m_thread;
    std::unique_ptr<CParamModel> m_model;
};

// The page on the link's model, loaded: its reads have come back and show.
bool LoadOnLink(CCtrlTabBase& page, CPageLink& link);

// Writes a text value of the studio's settings (HKCU\Software\KELMARINE\kmVoxBench2\Settings),
// which the editor reads too (the log folder, the language).
void WriteUserString(const std::wstring& name, const std::string& value);

// Polls until done() or the timeout, keeping the Qt event loop running.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Questions answered by script; every text shown is kept.
class CScriptedPrompts : public IEditorPrompts {
public:
    std::deque<bool> answers;                 // for Ask, first to last; Yes when none is left
    std::deque<std::optional<QString>> names; // for AskName; cancelled when none is left
    QStringList asked, told, namesAsked;

    bool Ask(QWidget*, const QString& text) override;
    void Tell(QWidget*, QMessageBox::Icon, const QString& text) override;
    std::optional<QString> AskName(QWidget*, const QString& initial) override;
};

} // namespace kmEditorTest

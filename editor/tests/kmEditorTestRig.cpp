/*
 * Gives a test a private environment: a temporary folder, variables that point at it, a microphone
 * simulator and child programs whose output lands in files. A test starts the simulator, acts
 * through a device link, a page or a separate process, then checks the wire log, the simulator's
 * state or the logs. A page link registers itself in one shared pointer, through which reads of
 * wire and state first let its outstanding jobs finish. Waits pump the Qt event loop, because
 * results reach the test's thread as queued signals.
 */
#include "kmEditorTestRig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "kmEditor/CCtrlTabBase.h"
#include "kmEditor/CMediaSlider.h"
#include "kmEditor/CParamModel.h"
#include "kmEditorCore/CMicLinkThread.h"
#include "kmPlatform/kmRegistry.h"

namespace fs = std::filesystem;

namespace kmEditorTest {

namespace {

// Not owned and not locked; the newest link replaces an older one here.
CPageLink* g_pageLink = nullptr; // the one a test made, if any

// The result of the wait is dropped, so after a timeout the caller reads whatever is there by
// then.
void SettlePageLink() {
    if (g_pageLink != nullptr)
        g_pageLink->Settle();
}

} // namespace

// The model takes the raw thread pointer, so m_thread has to stay declared before m_model.
CPageLink::CPageLink(CMicDevice& device)
    : m_thread(std::make_unique<CMicLinkThread>(device)),
      m_model(std::make_unique<CParamModel>(m_thread.get())) {
    g_pageLink = this;
}

// Unregisters first, so that no read settles on a link half torn down, and only if a newer link
// has not taken the place. The explicit resets are needed because default destruction would run in
// reverse and drop the model while the thread may still have jobs queued.
CPageLink::~CPageLink() {
    if (g_pageLink == this)
        g_pageLink = nullptr;
    m_thread.reset();
    m_model.reset();
}

bool CPageLink::Settle() {
    return WaitFor([this] { return m_model->Idle(); });
}

bool LoadOnLink(CCtrlTabBase& page, CPageLink& link) {
    page.SetModel(&link.Model());
    page.Load();
    return link.Settle();
}

// The members build on each other in declaration order: m_dir gives m_folder, which gives m_sim
// its socket path.
CRig::CRig() {
    m_sim.SetOutputFiles(m_folder + "/sim.out", m_folder + "/sim.err");
    for (const char* sub : {"/home", "/logs", "/profiles", "/runtime"})
        fs::create_directories(m_folder + sub);
    // The XDG runtime directory has to be accessible to its owner alone.
    fs::permissions(m_folder + "/runtime", fs::perms::owner_all);
    // The variables below are set after this call, so they win over an entry of the same name in
    // it.
    kmtest::SetEnv(kmtest::PrivateHomeEnv(m_folder));
    ::setenv("KM_DEVICE_SIM", SocketPath().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (m_folder + "/runtime").c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + m_folder + "/no-sound-server").c_str(), 1);
    ::unsetenv("KM_SYSFS_ROOT");
    ::unsetenv("KM_UNATTENDED");
}

CRig::~CRig() {
    StopSim();
}

std::string CRig::ProgramPath(const std::string& name) {
    return kmtest::ProgramBeside(name);
}

// The wire log is deleted before each start, so a count kept for WireSince has to go back to 0
// with it.
bool CRig::StartSim(const std::vector<std::string>& mics, const std::string& audioSignal) {
    StopSim();
    std::error_code ec;
    fs::remove(WireLogPath(), ec);
    std::vector<std::string> args = {"--wire-log", WireLogPath()};
    if (audioSignal.empty()) {
        args.push_back("--no-audio");
    } else {
        args.push_back("--signal");
        args.push_back(audioSignal);
    }
    for (const std::string& m : mics) {
        args.push_back("--mic");
        args.push_back(m);
    }
    return m_sim.Start(args, {}, std::chrono::seconds(20));
}

void CRig::StopSim() {
    m_sim.Stop();
}

int CRig::Ctl(const std::vector<std::string>& args, std::string* out) {
    const CRun r = m_sim.Ctl(args);
    if (out)
        *out = r.out;
    return r.exitCode;
}

// Parses lines such as "DspVolume=100" and skips those without '='. A failed command gives an
// empty map, in which operator[] then reads 0; a value that is no number makes std::stoi throw.
std::map<std::string, int> CRig::State(const std::string& serial) {
    SettlePageLink();
    std::string text;
    std::map<std::string, int> state;
    if (Ctl({"state", serial}, &text) != 0)
        return state;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            state[line.substr(0, eq)] = std::stoi(line.substr(eq + 1));
    return state;
}

// The clamp keeps the start iterator within the list when the log has become shorter: with seen 5
// and 3 requests logged, the result is empty and seen becomes 3.
std::vector<std::string> CRig::WireSince(const std::string& serial, size_t& seen) const {
    const std::vector<std::string> all = Wire(serial, '>');
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())),
                                   all.end());
    seen = all.size();
    return fresh;
}

std::vector<std::string> CRig::Wire(const std::string& serial, char direction) const {
    SettlePageLink();
    return kmtest::WireOf(ReadFile(WireLogPath()), serial, direction);
}

std::string CRig::LogText() const {
    return kmtest::ReadFilesIn(m_folder + "/home/state") + kmtest::ReadFilesIn(LogFolder());
}

// The name picks the output files, so "editor" writes editor.out and editor.err; processes running
// together need different names.
std::unique_ptr<CProcess> CRig::Start(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& env, const std::string& name) {
    auto process = std::make_unique<CProcess>();
    process->SetStandardFiles("/dev/null", m_folder + "/" + name + ".out", m_folder + "/" + name + ".err");
    if (argv.empty() || !process->Start(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), env))
        return nullptr;
    return process;
}

CRun CRig::Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               std::chrono::milliseconds timeout) {
    return kmtest::RunProgram(argv, env, timeout);
}

void WriteUserString(const std::wstring& name, const std::string& value) {
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\KELMARINE\\kmVoxBench2\\Settings", 0, nullptr, 0, KEY_WRITE,
                   nullptr, &key, nullptr);
    const std::wstring text(value.begin(), value.end());
    // The size is in bytes and counts the terminator: "en" takes 3 * sizeof(wchar_t).
    RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // Without a Qt application object this is plain polling.
    return kmtest::WaitUntil(done, timeout, [] {
        if (QCoreApplication::instance() != nullptr)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    });
}

bool CScriptedPrompts::Ask(QWidget*, const QString& text) {
    asked << text;
    if (answers.empty())
        return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

void CScriptedPrompts::Tell(QWidget*, QMessageBox::Icon, const QString& text) {
    told << text;
}

std::optional<QString> CScriptedPrompts::AskName(QWidget*, const QString& initial) {
    namesAsked << initial;
    if (names.empty())
        return std::nullopt;
    // Copied out before pop_front, which destroys the front entry. An empty entry in the script is
    // a cancel too.
    const bool given = names.front().has_value();
    const QString name = given ? *names.front() : QString();
    names.pop_front();
    if (!given)
        return std::nullopt;
    return name;
}

CSoundServer::CSoundServer(CRig& rig, bool shared) : m_rig(rig) {
    if (const char* dir = std::getenv("KM_TEST_PULSE_DIR");
        shared && dir && *dir && fs::exists(std::string(dir) + "/native")) {
        // m_dir stays null on this path, which is how the destructor knows to leave the shared
        // server running.
        m_address = "unix:" + std::string(dir) + "/native";
        return;
    }
    m_dir = std::make_unique<kmtest::CTempDir>("kmEditorPulse");
    if (!m_dir->Valid())
        return;
    const CRun r = m_rig.Run({"/bin/bash", KM_PULSE_FIXTURE, "start", m_dir->Path()},
                             {"KM_PULSE_OWNER=" + std::to_string(::getpid())});
    if (r.exitCode == 0)
        m_address = "unix:" + *m_dir / "native";
}

CSoundServer::~CSoundServer() {
    // Runs before the members are destroyed, so the folder still exists for the stop script.
    if (m_dir && m_dir->Valid())
        m_rig.Run({"/bin/bash", KM_PULSE_FIXTURE, "stop", m_dir->Path()});
}

std::unique_ptr<CMicDevice> OpenDevice(const std::string& serial, int model) {
    auto device = std::make_unique<CMicDevice>();
    device->serialNumber = std::wstring(serial.begin(), serial.end());
    device->CreateLog();
    const int number = device->FindDeviceNumber(device->serialNumber);
    if (number < 0)
        return nullptr;
    device->modelIndex = model;
    device->StartDevice(number);
    if (!device->IsOpen())
        return nullptr;
    return device;
}

// Leaves the caller's pointer null, so a second call does nothing.
void CloseDevice(std::unique_ptr<CMicDevice>& device) {
    if (device)
        device->FinalRelease();
    device.reset();
}

// Tries each pixel along the middle line, for a horizontal slider 200 by 30 from (0,15) to
// (199,15), and clicks the first that the model maps to p. The result also requires that the
// slider really stands at p after the release.
bool ReleaseSliderAt(CMediaSlider& slider, int64_t p) {
    const CSliderModel& model = slider.Model();
    const QRect client = slider.rect();
    const bool horizontal = model.GetOrientation() == CSliderModel::Horizontal;
    const int length = horizontal ? client.width() : client.height();
    for (int i = 0; i < length; ++i) {
        const QPoint point = horizontal ? QPoint(i, client.height() / 2) : QPoint(client.width() / 2, i);
        if (model.PositionAt(point, client) != p)
            continue;
        QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, point);
        return slider.GetPosition() == p;
    }
    return false;
}

} // namespace kmEditorTest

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

namespace fs = std::filesystem;

namespace kmEditorTest {

namespace {

bool CanConnect(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::copy(path.begin(), path.end(), addr.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

CPageLink* g_pageLink = nullptr; // the one a test made, if any

void SettlePageLink() {
    if (g_pageLink != nullptr)
        g_pageLink->Settle();
}

} // namespace

CPageLink::CPageLink(CMicDevice& device)
    : m_thread(std::make_unique<CMicLinkThread>(device)),
      m_model(std::make_unique<CParamModel>(m_thread.get())) {
    g_pageLink = this;
}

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

CRig::CRig() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kmEditorTest.XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr)
        m_folder = pattern;
    for (const char* sub : {"/home", "/logs", "/profiles", "/runtime"})
        fs::create_directories(m_folder + sub);
    fs::permissions(m_folder + "/runtime", fs::perms::owner_all);
    ::setenv("KM_REGISTRY_ROOT", (m_folder + "/registry").c_str(), 1);
    ::setenv("KM_DEVICE_SIM", SocketPath().c_str(), 1);
    ::setenv("HOME", (m_folder + "/home").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (m_folder + "/home/state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_folder + "/home/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_folder + "/home/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (m_folder + "/runtime").c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + m_folder + "/no-sound-server").c_str(), 1);
    ::unsetenv("KM_SYSFS_ROOT");
    ::unsetenv("KM_UNATTENDED");
}

CRig::~CRig() {
    StopSim();
    std::error_code ec;
    if (!m_folder.empty())
        fs::remove_all(m_folder, ec);
}

std::string CRig::ProgramPath(const std::string& name) {
    std::error_code ec;
    return (fs::read_symlink("/proc/self/exe", ec).parent_path() / name).string();
}

bool CRig::StartSim(const std::vector<std::string>& mics, const std::string& audioSignal) {
    StopSim();
    std::error_code ec;
    fs::remove(WireLogPath(), ec);
    std::vector<std::string> args = {"serve", "--socket", SocketPath(), "--wire-log", WireLogPath()};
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
    m_sim = std::make_unique<CProcess>();
    m_sim->SetStandardFiles("/dev/null", m_folder + "/sim.out", m_folder + "/sim.err");
    if (!m_sim->Start(ProgramPath("kmMicSim"), args))
        return false;
    return WaitFor([&] { return CanConnect(SocketPath()) || !m_sim->IsRunning(); }) && m_sim->IsRunning();
}

void CRig::StopSim() {
    if (!m_sim)
        return;
    m_sim->Terminate(std::chrono::seconds(5));
    m_sim.reset();
}

int CRig::Ctl(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv = {ProgramPath("kmMicSim"), "ctl", "--socket", SocketPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    const CRun r = Run(argv);
    if (out)
        *out = r.out;
    return r.exitCode;
}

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

std::vector<std::string> CRig::WireSince(const std::string& serial, size_t& seen) const {
    const std::vector<std::string> all = Wire(serial, '>');
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())),
                                   all.end());
    seen = all.size();
    return fresh;
}

std::vector<std::string> CRig::Wire(const std::string& serial, char direction) const {
    SettlePageLink();
    std::vector<std::string> out;
    std::istringstream in(ReadFile(WireLogPath()));
    const std::string marker = " " + serial + " " + direction;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(' ');
        if (at == std::string::npos || line.compare(at, marker.size(), marker) != 0)
            continue;
        const size_t bytes = at + marker.size();
        out.push_back(bytes < line.size() ? line.substr(bytes + 1) : std::string());
    }
    return out;
}

std::string CRig::LogText() const {
    std::string all;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(m_folder + "/home/state", ec))
        if (entry.path().extension() == ".log")
            all += ReadFile(entry.path().string());
    for (const auto& entry : fs::recursive_directory_iterator(LogFolder(), ec))
        if (entry.path().extension() == ".log")
            all += ReadFile(entry.path().string());
    return all;
}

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
    const std::string name = "run" + std::to_string(++m_runs);
    CRun result;
    std::unique_ptr<CProcess> process = Start(argv, env, name);
    if (!process)
        return result;
    if (!process->Wait(timeout))
        process->Terminate(std::chrono::milliseconds(500));
    else if (process->TermSignal() == 0)
        result.exitCode = process->ExitCode();
    process.reset();
    result.out = ReadFile(m_folder + "/" + name + ".out");
    result.err = ReadFile(m_folder + "/" + name + ".err");
    return result;
}

std::string CRig::ReadFile(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count())
            return false;
        if (QCoreApplication::instance() != nullptr)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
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
        m_address = "unix:" + std::string(dir) + "/native";
        return;
    }
    char pattern[] = "/tmp/kmEditorPulse.XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return;
    m_dir = pattern;
    const CRun r = m_rig.Run({"/bin/bash", KM_PULSE_FIXTURE, "start", m_dir},
                             {"KM_PULSE_OWNER=" + std::to_string(::getpid())});
    if (r.exitCode == 0)
        m_address = "unix:" + m_dir + "/native";
}

CSoundServer::~CSoundServer() {
    if (m_dir.empty())
        return;
    m_rig.Run({"/bin/bash", KM_PULSE_FIXTURE, "stop", m_dir});
    std::error_code ec;
    fs::remove_all(m_dir, ec);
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

void CloseDevice(std::unique_ptr<CMicDevice>& device) {
    if (device)
        device->FinalRelease();
    device.reset();
}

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

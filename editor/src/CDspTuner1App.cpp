/*
 * Runs the editor from the command line to the exit. InitInstance turns the arguments into an open
 * microphone, a model, a profile list and the main window, and ExitInstance takes them down in the
 * reverse order. Meanwhile endpoint notices arrive on another thread, wait in a locked queue and
 * are handled on the user-interface thread, where the registry entry of the USB bridge decides
 * whether the microphone is really gone. Removal and Terminate both end in the frame's
 * RequestClose, which puts the close off while the frame is busy.
 */
#include "kmEditor/CDspTuner1App.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <cwctype>

#include "kmEditor/CRemovalWatch.h"
#include "kmEditor/kmEditorPrompts.h"
#include "kmEditor/kmEditorStrings.h"
#include "kmEditor/kmWindowPlacement.h"
#include "kmEditorCore/kmDspModel.h"
#include "kmPlatform/kmAudioPulse.h"
#include "kmPlatform/kmRegistry.h"
#include "kmSupport/kmConvert.h"
#include "kmUiKit/kmUiThread.h"

namespace {

constexpr const wchar_t* kBridgesKey = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_10C4&PID_EAB0";

} // namespace

CDspTuner1App::CDspTuner1App(IEditorPrompts& prompts, kmEditorOptions options)
    : m_prompts(prompts), m_options(options) {
    m_removalLook.setInterval(static_cast<int>(m_options.removalLookPeriod.count()));
    connect(&m_removalLook, &QTimer::timeout, this, &CDspTuner1App::LookAgain);
}

// ExitInstance may already have been called by then. A second run finds the pointers empty and
// skips StopDevice once the device no longer reports itself open.
CDspTuner1App::~CDspTuner1App() {
    ExitInstance();
    m_device.FinalRelease();
}

std::vector<std::wstring> CDspTuner1App::Arguments(int argc, char** argv) {
    std::vector<std::wstring> args;
    // A null entry becomes an empty string, so the result has argc elements and each keeps its
    // position.
    for (int i = 0; i < argc; ++i)
        args.push_back(ConvertUTF8ToUnicode(argv[i] ? argv[i] : ""));
    return args;
}

bool CDspTuner1App::InitInstance(const std::vector<std::wstring>& args) {
    // The studio's language and folders.
    kmLoadEditorLanguage(m_translator);
    m_folders = kmReadEditorFolders();

    if (const int state = kmParseEditorCommandLine(args, m_commandLine); state != KM_CMDLINE_OK) {
        std::fprintf(stderr,
                     "DspTuner1: the command line names no microphone (parse state %d); the studio starts "
                     "the editor as DspTuner1 /SN:serial /API:n /FW:n /DN:product /FN:name\n",
                     state);
        return false;
    }

    m_device.serialNumber = m_commandLine.serialNumber;
    m_device.CreateLog();
    m_deviceNumber = m_device.FindDeviceNumber(m_commandLine.serialNumber);
    // A negative number means that no attached device has this serial number. The start ends here,
    // before there is a frame, so the prompt gets no parent window.
    if (m_deviceNumber < 0) {
        m_device.LogError(L"Device not found");
        m_prompts.Tell(nullptr, QMessageBox::Critical, kmEditorLiteral("Device not found"));
        return false;
    }

    // The model decides which settings the start-up reads fetch, so it is known before the start.
    const kmModelInfo model = kmModelFromProduct(m_commandLine.productName);
    m_modelIndex = model.modelIndex;
    m_pageMask = model.pageMask;
    m_device.modelIndex = m_modelIndex;
    // A failed start does not end the program: the window still opens, and the user is warned only
    // when another program holds the device.
    m_device.StartDevice(m_deviceNumber);
    if (!m_device.IsOpen() && m_device.inUseElsewhere)
        m_prompts.Tell(
            nullptr, QMessageBox::Warning,
            kmEditorLiteral("The microphone %1 is in use by another program; its settings cannot be "
                            "read or changed until the editor is started again.")
                .arg(QString::fromStdWString(m_commandLine.serialNumber)));

    // The result tests true on success. On failure no list is loaded and only the log hears of it;
    // the editor opens without profiles.
    if (kmProfileResult r = kmProfileFolder(m_folders.profile, m_commandLine.friendlyName, m_profileFolder);
        r)
        m_profiles.LoadList(m_profileFolder, m_modelIndex);
    else
        m_device.LogError(L"Profiles: %ls", r.message.c_str());

    kmFrameContext context{m_device,   m_profiles,      m_prompts,       m_deviceNumber,       m_modelIndex,
                           m_pageMask, m_options.apply, m_options.reset, m_options.timerPeriod};
    m_frame = std::make_unique<CMainFrame>(context);
    m_frame->setObjectName(QString::fromLatin1(kWindowClass));

    // The watch begins after the frame exists, because OnEndpointStateChanged drops any notice
    // that comes without one.
    if (m_options.watchRemoval)
        WatchRemoval();

    kmRestoreWindowPlacement(*m_frame, QString::fromLatin1(CMainFrame::kPlacementName));
    m_frame->setWindowTitle(QStringLiteral("%1 - S/N: %2")
                                .arg(QString::fromStdWString(m_commandLine.friendlyName),
                                     QString::fromStdWString(m_commandLine.serialNumber)));
    m_frame->show();
    // Terminate may have been called before there was a frame to close, so its flag is looked at
    // here. The show above has made the frame busy with its first load, and the close then follows
    // that load.
    if (m_terminating)
        m_frame->RequestClose();
    return true;
}

void CDspTuner1App::WatchRemoval() {
    std::shared_ptr<kmAudioEnumerator> enumerator;
    kmAudioCreateEnumerator(enumerator);
    if (!enumerator)
        return; // no removal notice then
    auto watch = std::make_shared<CRemovalWatch>(enumerator, [this](const GUID& container, uint32_t state) {
        // On the notification thread: the values wait in the queue; only a call to
        // take them goes to the user-interface thread, made inside Qt.
        std::lock_guard lock(m_endpointLock);
        // One call is queued for each change, but the first to run takes the whole queue, so later
        // calls may find it empty.
        m_endpointChanges.push_back({container, state});
        QMetaObject::invokeMethod(this, "TakeEndpointChanges", Qt::QueuedConnection);
    });
    // The members are set only after a successful registration, so ExitInstance never unregisters
    // a watch that was not registered.
    if (enumerator->RegisterNotificationClient(watch) != S_OK)
        return;
    m_enumerator = std::move(enumerator);
    m_removalWatch = std::move(watch);
}

void CDspTuner1App::TakeEndpointChanges() {
    KM_ASSERT_UI_THREAD();
    std::vector<kmEndpointChange> changes;
    {
        // The swap keeps the lock short. Handling a change can open a message box, and holding the
        // lock through that would block the notification thread.
        std::lock_guard lock(m_endpointLock);
        changes.swap(m_endpointChanges);
    }
    for (const kmEndpointChange& c : changes)
        OnEndpointStateChanged(c.containerId, c.newState);
}

void CDspTuner1App::OnEndpointStateChanged(const GUID& containerId, uint32_t newState) {
    KM_ASSERT_UI_THREAD();
    if (m_removed || !m_frame)
        return;
    // Notices come for other sound devices too; the container identifier picks out those of this
    // microphone.
    if (!m_device.CheckDeviceRemoved(containerId))
        return;
    // Only an endpoint that went away counts; one of ours that (re)appears ends
    // the looks at its bridge.
    if (newState == KM_DEVICE_STATE_ACTIVE) {
        m_removalLook.stop();
        return;
    }
    // The sound server going away takes every endpoint with it: the microphone
    // itself is gone only when its bridge is, too. On a real unplug the sound
    // card goes a moment before the USB device, so a bridge that still seems
    // attached is looked at again.
    if (MicrophoneAttached()) {
        // Each further notice starts the count afresh. With zero looks configured, a bridge that
        // still seems attached is not looked at again.
        m_looksLeft = m_options.removalLooks;
        if (m_looksLeft > 0)
            m_removalLook.start();
        return;
    }
    NoticeRemoval();
}

void CDspTuner1App::LookAgain() {
    if (m_removed || !m_frame) {
        m_removalLook.stop();
        return;
    }
    if (!MicrophoneAttached()) {
        NoticeRemoval();
        return;
    }
    // With three looks, the first two timer ticks leave 2 and 1, and the third leaves 0 and stops
    // the timer: the bridge stayed, so the microphone counts as present.
    if (--m_looksLeft <= 0)
        m_removalLook.stop();
}

void CDspTuner1App::NoticeRemoval() {
    m_removalLook.stop();
    // Set before the message is shown, so that a notice handled while the box is open does not
    // bring up a second one.
    m_removed = true;
    QString text = kmEditorText(kmText::DeviceRemoved);
    text.replace(text.indexOf(QLatin1String("%s")), 2, QString::fromStdWString(m_device.serialNumber));
    m_prompts.Tell(m_frame.get(), QMessageBox::Critical, text);
    if (m_frame)
        m_frame->RequestClose();
}

// The microphone counts as attached when a subkey of the bridges' key bears its serial number, in
// either case of letters. A key that cannot be opened counts as no bridge at all.
bool CDspTuner1App::MicrophoneAttached() const {
    HKEY bridges = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kBridgesKey, 0, KEY_READ, &bridges) != ERROR_SUCCESS)
        return false;
    bool attached = false;
    for (DWORD i = 0; !attached; ++i) {
        wchar_t name[101] = {};
        // RegEnumKeyEx overwrites the size with the length of the name it found, so it is set
        // again on every pass: 100 characters and the terminator.
        DWORD size = 101;
        if (RegEnumKeyEx(bridges, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        attached = kmEqualNoCase(name, m_device.serialNumber);
    }
    RegCloseKey(bridges);
    return attached;
}

void CDspTuner1App::Terminate() {
    m_terminating = true;
    // An open prompt is dismissed first, so that the code waiting for its answer can go on before
    // the frame is asked to close.
    m_prompts.Dismiss();
    if (m_frame)
        m_frame->RequestClose();
}

int CDspTuner1App::ExitInstance() {
    // No notification may reach the application once it starts to go.
    if (m_enumerator && m_removalWatch)
        m_enumerator->UnregisterNotificationClient(m_removalWatch);
    m_removalWatch.reset();
    m_enumerator.reset();
    m_removalLook.stop();
    // The frame goes before the device is stopped, because its link thread works on that device.
    m_frame.reset();
    if (m_device.IsOpen())
        m_device.StopDevice();
    return kExitCode;
}

// The editor program without its main(): the command line, the start-up in
// its order (language and folders from the studio's settings, device link and
// log, the microphone by serial number, model and pages, profile list, main
// frame, removal watch), the removal check and the end, whose exit code is
// always 0xAA: the code on which the studio unlocks its device list.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QTranslator>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kmEditor/CMainFrame.h"
#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/CProfileData.h"
#include "kmEditorCore/kmEditorCommandLine.h"
#include "kmEditorCore/kmEditorSettings.h"

class CRemovalWatch;
class IEditorPrompts;
class kmAudioEnumerator;

struct kmEditorOptions {
    kmApplySettings apply{};
    kmResetSettings reset{};
    std::chrono::milliseconds timerPeriod{1000};
    bool watchRemoval = true; // register with the audio layer for the removal notice
    // When the microphone's endpoint went away while its bridge still seemed
    // attached (the kernel removes the sound card before the USB device): how
    // often to look at the bridge again, and how many times at most.
    std::chrono::milliseconds removalLookPeriod{1000};
    int removalLooks = 5;
};

class CDspTuner1App : public QObject {
    Q_OBJECT
public:
    static constexpr int kExitCode = 0xAA;
    static constexpr const char* kWindowClass = "kmMainFrameDspTuner1";

    explicit CDspTuner1App(IEditorPrompts& prompts, kmEditorOptions options = {});
    ~CDspTuner1App() override;

    // The program's arguments as wide text (UTF-8 decoded), program name first.
    static std::vector<std::wstring> Arguments(int argc, char** argv);

    // True when the main window is up; false when the program is to end.
    bool InitInstance(const std::vector<std::wstring>& args);
    // Unregisters the removal watch, closes the window and the connection; always 0xAA.
    int ExitInstance();
    // SIGINT or SIGTERM: whatever question is open is dismissed and the window
    // closes as with its close button.
    void Terminate();

    CMainFrame* Frame() const { return m_frame.get(); }
    CMicDevice& Device() { return m_device; }
    CProfileData& Profiles() { return m_profiles; }
    const kmEditorCommandLine& CommandLine() const { return m_commandLine; }
    const kmEditorFolders& Folders() const { return m_folders; }
    const std::wstring& ProfileFolder() const { return m_profileFolder; }
    int ModelIndex() const { return m_modelIndex; }
    uint32_t PageMask() const { return m_pageMask; }
    int DeviceNumber() const { return m_deviceNumber; }

private:
    struct kmEndpointChange {
        GUID containerId;
        uint32_t newState;
    };
    // On the user-interface thread: the endpoint changes the notification thread queued.
    Q_INVOKABLE void TakeEndpointChanges();
    // On the user-interface thread: an endpoint of this container changed state.
    void OnEndpointStateChanged(const GUID& containerId, uint32_t newState);
    // The microphone's bridge is still attached (its enumeration key exists).
    bool MicrophoneAttached() const;
    // The timer's look at a bridge that still seemed attached when its endpoint went away.
    void LookAgain();
    // Tells the user that the microphone was removed and closes the window.
    void NoticeRemoval();
    void WatchRemoval();

    IEditorPrompts& m_prompts;
    kmEditorOptions m_options;
    QTranslator m_translator;
    kmEditorCommandLine m_commandLine;
    kmEditorFolders m_folders;
    std::wstring m_profileFolder;
    CMicDevice m_device;
    CProfileData m_profiles;
    int m_deviceNumber = -1;
    int m_modelIndex = -1;
    uint32_t m_pageMask = 0;
    std::unique_ptr<CMainFrame> m_frame;
    std::shared_ptr<kmAudioEnumerator> m_enumerator;
    std::shared_ptr<CRemovalWatch> m_removalWatch;
    std::mutex m_endpointLock; // guards m_endpointChanges, filled on the notification thread
    std::vector<kmEndpointChange> m_endpointChanges;
    QTimer m_removalLook; // runs while an endpoint of ours is away and its bridge seems attached
    int m_looksLeft = 0;
    bool m_removed = false;
    bool m_terminating = false;
};

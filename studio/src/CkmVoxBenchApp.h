// The studio's application object: single-instance guard, settings, folders,
// conflict checks, log, main window, editor-process watcher, orderly shutdown.
// One per process (kmApp()); the QApplication exists before it.
#pragma once

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "CEditorWatcher.h"
#include "CStudioSettings.h"
#include "kmPlatform/CSingleInstance.h"
#include "kmSupport/CKmLog.h"
#include "kmSupport/CSecurityAttributesRW.h"
#include "kmUiKit/CUiInbox.h"

class CKMAudioEngine;
class CMainFrame;

class CkmVoxBenchApp {
public:
    // The main window's class name, also the name of the single-instance guard.
    static constexpr const char* kWindowClass = "kmMainFrameVoxBench2";

    CkmVoxBenchApp();
    ~CkmVoxBenchApp();
    CkmVoxBenchApp(const CkmVoxBenchApp&) = delete;
    CkmVoxBenchApp& operator=(const CkmVoxBenchApp&) = delete;

    // Start-up, in its fixed order. args: the command line without the program.
    // False ends the program (ExitInstance still runs).
    bool InitInstance(const QStringList& args);
    // Stops the watcher, closes the log; returns the exit code.
    int ExitInstance();

    // The log helpers of the studio: printf-style wide formats (%ls for text).
    void LogInfo(const wchar_t* format, ...);
    void LogError(const wchar_t* format, ...);
    CKmLog& Log() { return m_log; }

    CStudioSettings& Settings() { return m_settings; }
    CMainFrame* MainFrame() const { return m_mainFrame.get(); }
    // Destroys the main window (its destruction shuts the engine down).
    void DestroyMainFrame();

    // The folder of the program (config.xml, the editor), with its trailing '/'.
    const std::string& ProgramFolder() const { return m_programFolder; }
    // The product version of the program.
    static std::wstring ProductVersion();

    // The engine of the main window's monitoring session (null without one),
    // for the analysis results plugins read.
    CKMAudioEngine* Engine() const;

    // The device list's editor-running flag lives here so that the watcher can
    // clear it even while no list exists.
    std::atomic<uint8_t>& EditorRunningFlag() { return m_editorRunning; }
    CEditorWatcher& Watcher() { return m_watcher; }

    // Brings the main window to the front, restoring it when minimised.
    void BringToFront();

private:
    bool TakeInstanceGuard(const QStringList& args, bool& endSilently);
    // A guard that failed otherwise than by a copy that answers: the reason to
    // the log and to the user.
    void ReportGuardFailure();
    void MakeFolders();
    void MakeProductFolders();
    bool ConflictsPass();
    void ShowError(const QString& text);

    CUiInbox m_inbox; // a later copy's request, on the main thread (outlives the guard)
    CSingleInstance m_guard{kWindowClass};
    CSecurityAttributesRW m_sa;
    CKmLog m_log;
    CStudioSettings m_settings;
    std::string m_programFolder;
    std::atomic<uint8_t> m_editorRunning{0};
    CEditorWatcher m_watcher{m_editorRunning};
    std::unique_ptr<CMainFrame> m_mainFrame;
};

// The application object of this process (null when there is none).
CkmVoxBenchApp* kmApp();

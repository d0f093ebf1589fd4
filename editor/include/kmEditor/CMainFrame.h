// The editor's main window: the toolbar of the profile commands (the profile
// list, save, save as, rename, remove, apply, reset), the parameter view and
// the status bar. It wires the pages to the editor's one parameter model and
// its link thread, which carries every command to the microphone; the window
// itself never waits for the microphone. On its first show it lists the
// profiles, shows the pages of the model and lets each page read its settings,
// then starts the one-second timer of the level page's live read-out. Apply and
// reset freeze the pages, restart the connection afterwards and read the pages
// again; while they run (until the pages have read again) the commands are
// disabled and a request to close waits until they end.
#pragma once

#include <QMainWindow>
#include <QTimer>

#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kmEditorCore/CDeviceResetFlow.h"
#include "kmEditorCore/CProfileApplyFlow.h"

class CControlView;
class CMicDevice;
class CMicLinkThread;
class CParamModel;
class CProfile;
class CProfileApply;
class CProfileData;
class CWaitDialog;
class IEditorPrompts;
class QAction;
class QComboBox;

struct kmFrameContext {
    CMicDevice& device;
    CProfileData& profiles;
    IEditorPrompts& prompts;
    int deviceNumber = -1; // found at start-up; every restart opens it again
    int modelIndex = -1;
    uint32_t pageMask = 0;
    kmApplySettings apply{};
    kmResetSettings reset{};
    std::chrono::milliseconds timerPeriod{1000};
};

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kPlacementName = "DspTuner1";

    explicit CMainFrame(kmFrameContext context, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Closes as the close button does; while apply or reset runs, once it has ended.
    void RequestClose();
    bool IsBusy() const { return m_busy; }
    bool ClosePending() const { return m_closePending; }

    // The profile commands (what the toolbar buttons run).
    void SaveProfile();
    void SaveProfileAs();
    void RenameProfile();
    void RemoveProfile();
    void ApplyProfile();
    void ResetDevice();

    QComboBox* ProfileCombo() const { return m_profileCombo; }
    QAction* Command(int id) const;
    CControlView* View() const { return m_view; }
    CParamModel* Model() const { return m_model.get(); }
    bool TimerRunning() const { return m_timer.isActive(); }

signals:
    // The pages read their settings from the microphone (first show, after apply or reset).
    void pagesLoaded();
    // The apply dialog is about to run (tests answer it through this).
    void applyDialogOpened(CProfileApply* dialog);
    // One pass of the reset wait, 0 to 100.
    void resetProgress(int pass);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateToolbar();
    void FillProfileCombo(int selectRow);
    void OnProfileSelected(int row);
    void UpdateCommands();
    void SetBusy(bool busy);
    // Pages: every page of the mask reads its settings; freeze before apply or reset.
    // The pages read their settings on the link thread; `then` runs once they show them.
    void LoadPages(std::function<void()> then);
    void FreezePages();
    // After apply or reset restarted the connection: the pages read again, then the window is free.
    void ReloadAfterRestart();
    void EndBusy();
    void OnResetProgress(int pass);
    void FillFromPages(CProfile& profile) const;
    void OnTimer();
    // A profile command failed: `what` (English, translated through the string
    // table) and the file layer's detail go to the log and to the user.
    void ReportFailure(const char* what, const std::wstring& detail);

    kmFrameContext m_ctx;
    // The model before its link thread: the thread goes first, running what is queued.
    std::unique_ptr<CParamModel> m_model;
    std::unique_ptr<CMicLinkThread> m_link;
    CControlView* m_view = nullptr;
    QComboBox* m_profileCombo = nullptr;
    std::map<int, QAction*> m_commands;
    QTimer m_timer;
    QPointer<CProfileApply> m_applyDialog;
    QPointer<CWaitDialog> m_wait;
    bool m_firstShowDone = false;
    bool m_busy = false;
    bool m_closePending = false;
};

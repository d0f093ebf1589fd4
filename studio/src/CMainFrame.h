// The studio's main window: the ribbon, the docked device pane, the child view
// with the three analyzer views, and the status bar. It creates the audio
// engine, applies and changes every analyzer setting from the ribbon, and
// reacts to the engine's messages (render endpoint changed, microphone list
// changed), which the engine's threads queue in the window's mailbox.
#pragma once

#include <QMainWindow>

#include "kmAudioEngine/CKmNotifyMailbox.h"

class QComboBox;
class QLabel;
class CBackstageView;
class CChildView;
class CPaneDevice;
class CPluginHost;
class CRibbonBar;
class CTestGroup;
class CUpdateChecker;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override; // the frame's destruction: views, then the engine

    // Creates the engine, the ribbon, the child view, the status bar and the
    // device pane; false (with its log record) when a part fails.
    bool Create();
    void RestorePlacement();

    CRibbonBar* Ribbon() const { return m_ribbon; }
    CChildView* ChildView() const { return m_childView; }
    CPaneDevice* PaneDevice() const { return m_pane; }
    CBackstageView* Backstage() const { return m_backstage; }
    CKmNotifyMailbox& Mailbox() { return m_mailbox; }
    CPluginHost* Plugins() const { return m_plugins; }
    // The ribbon's "Test" group: clip and room check.
    CTestGroup* TestGroup() const { return m_test; }
    // The update check of the first show (null before it).
    CUpdateChecker* UpdateChecker() const { return m_updateChecker; }

    // A ribbon command, after its element took the user's value.
    void OnCommand(unsigned id);
    // The engine's messages, as the mailbox delivers them.
    void OnRenderChanged();
    void OnMicListChanged();
    // Sets the check and radio states of the ribbon from the settings.
    void UpdateRibbonStates();
    // Handles whatever the engine has queued so far (tests call it to wait less).
    void DispatchNotifications();

    void ShowBackstage(bool show);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FillOutputList(bool selectStored);
    void ApplySettingsToViews();
    void SetInitialRibbonValues();
    void OnColorCommand(unsigned id);
    void UpdateStatus();
    void SavePlacement();
    void DestroyFrame();
    void StartUpdateCheck();
    CTestGroup* MakeTestGroup();

    CKmNotifyMailbox m_mailbox;
    CRibbonBar* m_ribbon = nullptr;
    CBackstageView* m_backstage = nullptr;
    CChildView* m_childView = nullptr;
    CPaneDevice* m_pane = nullptr;
    QComboBox* m_outputCombo = nullptr;
    QLabel* m_statusText = nullptr;
    CPluginHost* m_plugins = nullptr;
    CTestGroup* m_test = nullptr;
    CUpdateChecker* m_updateChecker = nullptr;
    bool m_updateCheckPending = true;
    bool m_destroyed = false;
};

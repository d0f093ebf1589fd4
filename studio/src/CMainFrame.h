// The studio's main window: the ribbon, the docked device pane, the child view
// with the three analyzer views, and the status bar. It creates the
// monitoring session (and with it the audio engine), applies and changes every
// analyzer setting from the ribbon, and redraws the output list, the device
// list and the status when the session tells of a change (the engine's device
// messages are taken up by the session on its own worker).
#pragma once

#include <QMainWindow>

#include <cstdint>

#include "kmStudioLook/kmViewSettings.h"

class QComboBox;
class QLabel;
class CBackstageView;
class CChildView;
class CPaneDevice;
class CPluginHost;
class CRibbonBar;
class CTestGroup;
class CStudioSession;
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
    CStudioSession* Session() const { return m_session; }
    CPluginHost* Plugins() const { return m_plugins; }
    // The ribbon's "Test" group: clip and room check.
    CTestGroup* TestGroup() const { return m_test; }
    // The update check of the first show (null before it).
    CUpdateChecker* UpdateChecker() const { return m_updateChecker; }

    // A ribbon command, after its element took the user's value.
    void OnCommand(unsigned id);
    // The session's state moved: output list, device list, commands, status.
    void OnSessionChanged();
    // Sets the check and radio states of the ribbon from the settings.
    void UpdateRibbonStates();

    void ShowBackstage(bool show);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FillOutputList(bool selectStored);
    void ApplySettingsToViews();
    void SetInitialRibbonValues();
    // A command of the view settings table: stored and applied; false for another command.
    bool OnViewSettingCommand(unsigned id);
    kmViewTargets ViewTargets() const;
    // A stored integer or colour, as the view settings table takes it.
    static double StoredNumber(kmSetting setting);
    void UpdateStatus();
    void SavePlacement();
    void DestroyFrame();
    void StartUpdateCheck();
    CTestGroup* MakeTestGroup();

    CStudioSession* m_session = nullptr;
    uint64_t m_outputsVersion = 0;
    uint64_t m_microphonesVersion = 0;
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

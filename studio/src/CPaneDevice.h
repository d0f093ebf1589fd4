// The docked device pane: a toolbar (Refresh, Start playback, Stop playback,
// Edit device) over the list of microphones, and the list's context menu.
// Commands go to the monitoring session and return at once; their states
// follow the session's state and the known editor.
#pragma once

#include <QDockWidget>

#include <map>

class QAction;
class QMenu;
class QToolBar;
class CSourceListCtrl;
class CStudioSession;

class CPaneDevice : public QDockWidget {
    Q_OBJECT
public:
    explicit CPaneDevice(const QString& title, QWidget* parent = nullptr);
    ~CPaneDevice() override;

    // Creates the list over the session and fills it.
    bool Create(CStudioSession* session);
    CSourceListCtrl* List() const { return m_list; }
    QToolBar* ToolBar() const { return m_toolbar; }

    // Runs a pane command (33001, 4027, 4028, 4029).
    void OnCommand(unsigned id);
    // Whether a command is enabled now (toolbar and context menu).
    bool IsEnabled(unsigned id) const;
    // The toolbar's action of a command.
    QAction* Action(unsigned id) const;
    // Sets the enabled states of the toolbar from IsEnabled.
    void UpdateCommandUI();
    // The context menu as it would open now (tests look at its states).
    QMenu* BuildContextMenu();

    void Refresh();
    void StartEditor();

private:
    CStudioSession* m_session = nullptr;
    QToolBar* m_toolbar = nullptr;
    CSourceListCtrl* m_list = nullptr;
    std::map<unsigned, QAction*> m_actions;
    QMenu* m_menu = nullptr;
};

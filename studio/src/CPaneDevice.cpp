/*
 * Builds a toolbar and a context menu from one command table and brings both, along with the
 * commands the list emits, to OnCommand. From there playback and refresh go to the session, while
 * the editor is launched here as a process and handed to the application's watcher. Create has to
 * supply the session; until then the state queries fall back to a default kmMonitorState. Enabled
 * states are worked out again after a command and on a timer, so changes made elsewhere show up
 * without a notification.
 */
#include "CPaneDevice.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

#include <kmUiKit/kmUiIcons.h>

#include "CDeviceListModel.h"
#include "CLangManager.h"
#include "CSourceListCtrl.h"
#include "CStudioSession.h"
#include "CkmVoxBenchApp.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmEditorLaunch.h"
#include "kmPlatform/CProcess.h"
#include "kmProfileOnPlugInMenu.h"
#include "kmStudioIds.h"

namespace {

// One row serves the toolbar and the menu alike. The icon is a bare name put into the resource
// path, so "play" becomes ":/studio/icons/play.svg".
struct kmPaneCommand {
    unsigned id;
    const char* text; // the menu's own text, for an id the string table lacks
    const char* icon;
    bool separatorBefore;
};

// The order here is the order on screen. A new row also needs its cases in PaneShortcut,
// IsEnabled, BuildContextMenu and OnCommand; without one in IsEnabled its toolbar button stays
// disabled.
const kmPaneCommand kCommands[] = {
    {kmId::Refresh, "Refresh", "refresh", false},
    {kmId::StartPlayback, "Start playback", "play", true},
    {kmId::StopPlayback, "Stop playback", "stop", false},
    {kmId::EditDevice, "Edit device", "edit", true},
};

// The pane's keys, shown in the tooltips; the list adds Return to start.
QKeySequence PaneShortcut(unsigned id) {
    switch (id) {
    case kmId::Refresh:
        return QKeySequence(Qt::Key_F5);
    case kmId::StartPlayback:
        return QKeySequence(Qt::CTRL | Qt::Key_P);
    case kmId::StopPlayback:
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P);
    case kmId::EditDevice:
        return QKeySequence(Qt::CTRL | Qt::Key_E);
    default:
        return {};
    }
}

} // namespace

CPaneDevice::CPaneDevice(const QString& title, QWidget* parent) : QDockWidget(title, parent) {
    // QMainWindow saves and restores dock positions by object name, so changing this name loses
    // the stored place of the pane.
    setObjectName(QStringLiteral("paneDevice"));
    // DockWidgetClosable is left out, so the pane can be moved and floated but has no close
    // button.
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new QToolBar(body);
    m_toolbar->setObjectName(QStringLiteral("paneDeviceToolBar"));
    m_toolbar->setIconSize(QSize(32, 32));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The button that shows the commands a narrow pane has no room for.
    if (auto* more = m_toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
        // This button is a child that Qt makes itself, found by Qt's internal object name. If the
        // name does not match, the lookup gives null and the naming is skipped.
        more->setAccessibleName(LangMgr().Literal("More commands"));
        more->setToolTip(more->accessibleName());
    }
    for (const kmPaneCommand& command : kCommands) {
        if (command.separatorBefore)
            m_toolbar->addSeparator();
        const QString text = ResStr(command.id, QString::fromLatin1(command.text));
        QAction* action = m_toolbar->addAction(
            kmUi::SvgIcon(QStringLiteral(":/studio/icons/%1.svg").arg(QString::fromLatin1(command.icon))),
            text);
        // Has to come before the tooltip, which reads the shortcut back from the action: Refresh
        // becomes "Refresh (F5)".
        action->setShortcut(PaneShortcut(command.id));
        action->setToolTip(
            QStringLiteral("%1 (%2)").arg(text, action->shortcut().toString(QKeySequence::NativeText)));
        action->setStatusTip(text);
        // A copy for the lambda to capture by value, since it runs long after this loop has ended.
        const unsigned id = command.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        // The map does not own the actions; the toolbar created them and deletes them.
        m_actions[id] = action;
    }
    layout->addWidget(m_toolbar);
    CkmVoxBenchApp* app = kmApp();
    m_list = new CSourceListCtrl(app->EditorRunningFlag(), body);
    layout->addWidget(m_list, 1);
    setWidget(body);
    connect(m_list, &CSourceListCtrl::command, this, &CPaneDevice::OnCommand);
    connect(m_list, &CSourceListCtrl::contextMenuWanted, this, [this](const QPoint& at) {
        QMenu* menu = BuildContextMenu();
        // exec blocks in its own event loop and returns null when the menu is dismissed. The id
        // that BuildContextMenu stored as the action's data comes back here.
        if (QAction* chosen = menu->exec(at))
            OnCommand(chosen->data().toUInt());
    });
    // Command states follow the session and the watcher, as an idle update would.
    auto* timer = new QTimer(this);
    // A change of state made outside this pane can take about this long, in milliseconds, to reach
    // the buttons.
    timer->setInterval(200);
    connect(timer, &QTimer::timeout, this, &CPaneDevice::UpdateCommandUI);
    timer->start();
}

CPaneDevice::~CPaneDevice() = default;

// The list must have the session before Fill is called. The result is true in every case.
bool CPaneDevice::Create(CStudioSession* session) {
    m_session = session;
    m_list->Create(session);
    m_list->Fill();
    UpdateCommandUI();
    return true;
}

QAction* CPaneDevice::Action(unsigned id) const {
    // Looked up with find because operator[] would insert a null action for an unknown id, which
    // UpdateCommandUI would then dereference.
    auto found = m_actions.find(id);
    return found == m_actions.end() ? nullptr : found->second;
}

bool CPaneDevice::IsEnabled(unsigned id) const {
    CkmVoxBenchApp* app = kmApp();
    // A copy taken once, so that the selection and the started flag below come from the same read.
    const kmMonitorState state = m_session ? m_session->State() : kmMonitorState();
    const bool selected = m_session != nullptr && state.selected.has_value();
    const bool started = m_session != nullptr && state.started;
    switch (id) {
    case kmId::Refresh:
        return m_session == nullptr || !started;
    case kmId::StartPlayback:
        return selected && !started;
    case kmId::StopPlayback:
        return selected && started;
    case kmId::EditDevice:
        // While the watcher holds a process, no second editor is offered. With a microphone
        // selected and monitoring started, Stop is enabled, and Edit joins it once that process is
        // gone.
        return selected && started && !app->Watcher().Process();
    default:
        return false;
    }
}

void CPaneDevice::UpdateCommandUI() {
    for (auto& [id, action] : m_actions)
        action->setEnabled(IsEnabled(id));
    const kmMonitorState state = m_session ? m_session->State() : kmMonitorState();
    // The list marks the monitored microphone by serial number; an empty string stands for none.
    // Both conditions are tested first so that an empty selection is not dereferenced.
    m_list->Model()->SetMonitored(state.started && state.selected ? state.selected->GetSN() : std::wstring());
}

QMenu* CPaneDevice::BuildContextMenu() {
    if (m_menu == nullptr)
        m_menu = new QMenu(this);
    // The menu object is reused, and clearing it deletes the actions it owns. Action pointers from
    // an earlier call are therefore invalid after this one.
    m_menu->clear();
    CkmVoxBenchApp* app = kmApp();
    const kmMonitorState state = m_session ? m_session->State() : kmMonitorState();
    const bool selected = state.selected.has_value();
    const bool started = state.started;
    for (const kmPaneCommand& command : kCommands) {
        if (command.separatorBefore)
            m_menu->addSeparator();
        // Action cannot return null here, because the constructor registered an action for each
        // row of the same table.
        QAction* action = m_menu->addAction(Action(command.id)->icon(),
                                            ResStr(command.id, QString::fromLatin1(command.text)));
        action->setData(command.id);
        bool enabled = true;
        switch (command.id) {
        case kmId::StartPlayback:
            enabled = selected && !started;
            break;
        case kmId::StopPlayback:
            enabled = selected && started;
            break;
        case kmId::EditDevice:
            enabled = selected && started && !app->Watcher().Process();
            break;
        default:
            break;
        }
        action->setEnabled(enabled);
    }
    m_menu->addSeparator();
    // The pointer leads into the local copy of the state, so it is valid only until this function
    // returns.
    kmAddProfileOnPlugInMenu(m_menu, state.selected ? &*state.selected : nullptr);
    return m_menu;
}

void CPaneDevice::OnCommand(unsigned id) {
    switch (id) {
    case kmId::Refresh:
        Refresh();
        break;
    case kmId::StartPlayback:
        // Stopped first when it runs; started when a microphone is selected.
        if (m_session)
            m_session->Start();
        break;
    case kmId::StopPlayback:
        if (m_session)
            m_session->Stop();
        // Done even without a session, so the list's editor mark is cleared in either case.
        m_list->SetEditorRunning(false);
        break;
    case kmId::EditDevice:
        StartEditor();
        break;
    default:
        break;
    }
    // Updates the buttons at once instead of leaving them stale until the next timer tick.
    UpdateCommandUI();
}

void CPaneDevice::Refresh() {
    if (m_session == nullptr)
        return;
    // The list empties now; the session stops monitoring, discovers the
    // microphones anew, and the list fills when it tells of the change.
    m_list->Clear();
    // Only queues a repaint; the emptied list is drawn when control returns to the event loop.
    m_list->viewport()->update();
    m_session->Refresh();
}

void CPaneDevice::StartEditor() {
    CkmVoxBenchApp* app = kmApp();
    // The known editor is asked to end; the watcher finishes that on its thread.
    app->Watcher().TerminateProcess();
    const kmMonitorState state = m_session ? m_session->State() : kmMonitorState();
    // The known editor has already been asked to end by now, so without monitoring the function
    // ends with no new one started.
    if (m_session && !state.started)
        return;
    if (m_session && state.selected) {
        // Refers to the local copy of the state, so it stays valid if the session's selection
        // changes during the launch.
        const CWMAudioDevice& mic = *state.selected;
        const std::wstring exe = m_session->Engine().GetEditorExeByProduct(mic.GetFriendlyName());
        kmEditorLaunch launch;
        // With an error code, is_regular_file returns false for a missing or unreadable path
        // instead of throwing. It is evaluated only after kmBuildEditorLaunch has succeeded in
        // filling in the program.
        std::error_code ec;
        if (kmBuildEditorLaunch(app->ProgramFolder(), exe, mic.GetSN(), mic.GetVerAPI(), mic.GetVerFW(),
                                mic.GetProduct(), mic.GetFriendlyName(), launch) &&
            std::filesystem::is_regular_file(launch.program, ec)) {
            // Given to the watcher only after a successful start. If the start fails, the object
            // is released at the end of this block and the watcher never receives it.
            auto process = std::make_shared<CProcess>();
            if (process->Start(launch.program, launch.arguments)) {
                app->Watcher().SetProcess(process);
                app->LogInfo(L"Start editor: %ls",
                             QString::fromStdString(launch.program).toStdWString().c_str());
            } else {
                app->LogError(L"Cannot start the editor %ls: %ls",
                              QString::fromStdString(launch.program).toStdWString().c_str(),
                              QString::fromStdString(process->Error()).toStdWString().c_str());
            }
        }
    }
    m_list->SetEditorRunning(true);
}

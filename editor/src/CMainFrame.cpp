/*
 * Builds the main window and ties the profile list, the commands and the setting pages to one
 * model, whose device work runs on a link thread. Loading, applying and resetting follow one path:
 * SetBusy blocks the commands, the work runs, the pages are read again and EndBusy opens the
 * window for use. Apply and reset also freeze and hide the pages meanwhile. A close asked for
 * while busy is only noted, and EndBusy carries it out.
 */
#include "kmEditor/CMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <optional>

#include <kmUiKit/kmUiIcons.h>

#include "kmEditor/CControlView.h"
#include "kmEditor/CCtrlTabALC.h"
#include "kmEditor/CParamModel.h"
#include "kmEditor/CProfileApply.h"
#include "kmEditor/CWaitDialog.h"
#include "kmEditor/kmEditorImages.h"
#include "kmEditor/kmEditorKeys.h"
#include "kmEditor/kmEditorPrompts.h"
#include "kmEditor/kmEditorStrings.h"
#include "kmEditor/kmWindowPlacement.h"
#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/CMicLinkThread.h"
#include "kmEditorCore/CProfileData.h"
#include "kmEditorCore/kmDspModel.h"

namespace {

// The id does more than name the command: it also selects the icon, the tool tip, the status text
// and the shortcut key.
struct CommandEntry {
    int id;
    void (CMainFrame::*run)();
    bool needsProfile; // enabled only while a profile is selected
};

// The order here is the order on the toolbar. Saving under a new name and resetting need no
// selected profile, so they stay enabled without one.
constexpr CommandEntry kCommands[] = {
    {161, &CMainFrame::SaveProfile, true},   {162, &CMainFrame::SaveProfileAs, false},
    {163, &CMainFrame::RenameProfile, true}, {164, &CMainFrame::RemoveProfile, true},
    {165, &CMainFrame::ApplyProfile, true},  {166, &CMainFrame::ResetDevice, false},
};

} // namespace

CMainFrame::CMainFrame(kmFrameContext context, QWidget* parent) : QMainWindow(parent), m_ctx(context) {
    // A small frame: title and close button, no minimise or maximise box, no menu.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowIcon(kmUi::SvgIcon(kmEditorImagePath(kmImage::AppIcon)));
    // The link thread must exist before the model, which is given its pointer, and the model
    // before the pages, which are given the model.
    m_link = std::make_unique<CMicLinkThread>(m_ctx.device);
    m_model = std::make_unique<CParamModel>(m_link.get());
    connect(m_model.get(), &CParamModel::resetProgress, this, &CMainFrame::OnResetProgress);
    connect(m_model.get(), &CParamModel::resetDone, this, &CMainFrame::ReloadAfterRestart);
    CreateToolbar();
    kmAddEditorCloseKeys(*this);
    m_view = new CControlView(this);
    for (int i = 0; i < CControlView::kPageCount; ++i)
        m_view->Page(i)->SetModel(m_model.get());
    setCentralWidget(m_view);
    statusBar()->setSizeGripEnabled(false);
    resize(960, 600);

    // Only the interval is set here; EndBusy starts the timer once the first load is done.
    m_timer.setInterval(static_cast<int>(m_ctx.timerPeriod.count()));
    connect(&m_timer, &QTimer::timeout, this, &CMainFrame::OnTimer);
}

// Defined here, where the types that m_link and m_model own are complete, as std::unique_ptr needs
// in order to delete them.
CMainFrame::~CMainFrame() = default;

void CMainFrame::CreateToolbar() {
    QToolBar* bar = addToolBar(kmEditorTextPart(kmText::ProfileList, 0));
    bar->setObjectName(QStringLiteral("ProfileToolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(24, 24));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The button that shows the commands a narrow window has no room for.
    if (auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
        more->setAccessibleName(kmEditorLiteral("More commands"));
        more->setToolTip(more->accessibleName());
    }

    auto* prompt = new QLabel(kmEditorLiteral("Profile:"), bar);
    prompt->setContentsMargins(4, 0, 6, 0);
    bar->addWidget(prompt);
    m_profileCombo = new QComboBox(bar);
    m_profileCombo->setFixedWidth(300);
    m_profileCombo->setToolTip(kmEditorTextPart(kmText::ProfileList, 1));
    m_profileCombo->setStatusTip(kmEditorTextPart(kmText::ProfileList, 0));
    prompt->setBuddy(m_profileCombo); // a screen reader names the list by its label
    bar->addWidget(m_profileCombo);
    bar->addSeparator();
    // QComboBox sends activated only for the user's own choice. Rows set from code do not come
    // this way, so FillProfileCombo selects the profile itself.
    connect(m_profileCombo, &QComboBox::activated, this, &CMainFrame::OnProfileSelected);

    for (const CommandEntry& c : kCommands) {
        auto* action = new QAction(kmUi::SvgIcon(kmEditorImagePath(c.id)), kmEditorTextPart(c.id, 1), this);
        action->setToolTip(kmEditorTextPart(c.id, 1));
        action->setStatusTip(kmEditorTextPart(c.id, 0));
        kmSetEditorCommandKey(*action, c.id);
        connect(action, &QAction::triggered, this, c.run);
        bar->addAction(action);
        if (c.id == 164)
            bar->addSeparator(); // the device commands stand apart from the file commands
        m_commands[c.id] = action;
    }
    // UpdateCommands looks up each command with at(), which throws for a missing id, so it may run
    // only after the loop has entered them all.
    UpdateCommands();
}

// Gives null for an id that is not in the command table.
QAction* CMainFrame::Command(int id) const {
    const auto it = m_commands.find(id);
    return it == m_commands.end() ? nullptr : it->second;
}

// Must be called after each change of the busy state or of the selected profile, since the enabled
// state is worked out only here.
void CMainFrame::UpdateCommands() {
    const bool selected = m_ctx.profiles.Selected() != nullptr;
    for (const CommandEntry& c : kCommands)
        m_commands.at(c.id)->setEnabled(!m_busy && (!c.needsProfile || selected));
    m_profileCombo->setEnabled(!m_busy);
}

void CMainFrame::SetBusy(bool busy) {
    m_busy = busy;
    // Going busy stops the timer, but going idle does not start it again: EndBusy does that, and
    // only when the window is to stay.
    if (busy)
        m_timer.stop();
    UpdateCommands();
}

// ---- first show, pages, timer -----------------------------------------------------

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A show event also comes when a hidden window is shown again; only the first one may fill the
    // list and load the pages.
    if (m_firstShowDone)
        return;
    m_firstShowDone = true;
    FillProfileCombo(0);
    m_view->ShowPages(m_ctx.pageMask);
    SetBusy(true);
    LoadPages([this] { EndBusy(); });
}

// Reads the pages this model has and calls then when they are usable again. The caller sets the
// busy state beforehand and ends it in then.
void CMainFrame::LoadPages(std::function<void()> then) {
    std::vector<CParamModel::Reader> readers;
    for (int i = 0; i < CControlView::kPageCount; ++i) {
        CCtrlTabBase* page = m_view->Page(i);
        // A page whose bit is missing from the mask is neither read, enabled, frozen nor used to
        // fill a profile; the same test stands in each of these loops.
        if (m_ctx.pageMask & page->PageBit())
            readers.push_back(page->Reader());
    }
    // The completion touches widgets, so the model has to call it on the user-interface thread. It
    // owns then, because LoadPages has long returned by that time.
    m_model->Load(std::move(readers), [this, then = std::move(then)] {
        for (int i = 0; i < CControlView::kPageCount; ++i) {
            CCtrlTabBase* page = m_view->Page(i);
            if (m_ctx.pageMask & page->PageBit())
                page->EnablePage(true);
        }
        emit pagesLoaded();
        then();
    });
}

// Undone in two steps: ReloadAfterRestart shows the pages again, and LoadPages enables them after
// the fresh read.
void CMainFrame::FreezePages() {
    for (int i = 0; i < CControlView::kPageCount; ++i) {
        CCtrlTabBase* page = m_view->Page(i);
        if (m_ctx.pageMask & page->PageBit())
            page->Freeze();
    }
    m_view->HidePages();
}

// Both long operations meet here: apply through the callback of its restart, reset through the
// model's resetDone signal.
void CMainFrame::ReloadAfterRestart() {
    // The pages read again unless the window is to close.
    if (m_closePending) {
        EndBusy();
        return;
    }
    m_view->ShowPages(m_ctx.pageMask);
    LoadPages([this] { EndBusy(); });
}

void CMainFrame::EndBusy() {
    // Only a reset opens the wait window, so after a first load or an apply there may be none to
    // close.
    if (m_wait)
        m_wait->close();
    // Busy must be cleared before close() is called, or closeEvent would put the close off once
    // more and the window would stay.
    SetBusy(false);
    if (m_closePending)
        close();
    else
        m_timer.start();
}

void CMainFrame::OnTimer() {
    // Only the level page is refreshed by the timer, and only on a model that has it.
    if (CCtrlTabBase* level = m_view->PageOfBit(KM_PAGE_ALC); level && (m_ctx.pageMask & KM_PAGE_ALC))
        level->Tick();
}

// Takes the values from the pages, not from the device. Settings of pages outside the mask stay as
// they are in the given profile.
void CMainFrame::FillFromPages(CProfile& profile) const {
    for (int i = 0; i < CControlView::kPageCount; ++i) {
        const CCtrlTabBase* page = m_view->Page(i);
        if (m_ctx.pageMask & page->PageBit())
            page->Fill(profile, m_ctx.modelIndex);
    }
}

// ---- close --------------------------------------------------------------------------

void CMainFrame::RequestClose() {
    // The same delay as in closeEvent, for callers that close from code. The apply dialog has to
    // be told, because EndBusy is reached only after it has finished.
    if (m_busy) {
        m_closePending = true;
        if (m_applyDialog != nullptr)
            m_applyDialog->CloseWhenDone();
        return;
    }
    close();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_busy) {
        // Apply and reset end on their own; the window closes after them.
        m_closePending = true;
        if (m_applyDialog != nullptr)
            m_applyDialog->CloseWhenDone();
        event->ignore();
        return;
    }
    m_timer.stop();
    // Saved only for a close that is really going ahead, not for one that was put off above.
    kmSaveWindowPlacement(*this, QString::fromLatin1(kPlacementName));
    event->accept();
}

// ---- profile list and commands ----------------------------------------------------------

void CMainFrame::FillProfileCombo(int selectRow) {
    // Row 0 holds the prompt to choose and profile n stands in row n + 1, so row 3 selects profile
    // 2 and row 0 selects -1, which is no profile.
    m_profileCombo->clear();
    m_profileCombo->addItem(kmEditorText(kmText::SelectProfile));
    for (size_t i = 0; i < m_ctx.profiles.Count(); ++i)
        m_profileCombo->addItem(QString::fromStdWString(m_ctx.profiles.At(i).DisplayName()),
                                static_cast<int>(i));
    // A row outside the list falls back to the prompt.
    if (selectRow < 0 || selectRow >= m_profileCombo->count())
        selectRow = 0;
    m_profileCombo->setCurrentIndex(selectRow);
    // Setting the row from code does not send activated, so the selection is passed to the profile
    // list by hand.
    m_ctx.profiles.Select(selectRow - 1);
    UpdateCommands();
}

void CMainFrame::OnProfileSelected(int row) {
    // The item data holds the profile's index; the prompt row has none and is turned into -1.
    m_ctx.profiles.Select(row > 0 ? m_profileCombo->itemData(row).toInt() : -1);
    UpdateCommands();
}

void CMainFrame::ReportFailure(const char* what, const std::wstring& detail) {
    // The log keeps the English words; the user reads the sentence in the chosen
    // language, then what the file layer said (paths and the system's own words).
    const std::wstring english = QString::fromUtf8(what).toStdWString();
    if (detail.empty())
        m_ctx.device.LogError(L"%ls", english.c_str());
    else
        m_ctx.device.LogError(L"%ls %ls", english.c_str(), detail.c_str());
    QString text = kmEditorLiteral(what);
    if (!detail.empty())
        text += QStringLiteral("\n\n") + QString::fromStdWString(detail);
    m_ctx.prompts.Tell(this, QMessageBox::Warning, text);
}

void CMainFrame::SaveProfile() {
    CProfile* profile = m_ctx.profiles.Selected();
    if (m_busy || profile == nullptr)
        return;
    // The pages' values go into the list's own record first, because SaveSelected takes no profile
    // and saves the selected one.
    FillFromPages(*profile);
    if (kmProfileResult r = m_ctx.profiles.SaveSelected(); !r)
        ReportFailure("The profile could not be saved.", r.message);
}

void CMainFrame::SaveProfileAs() {
    if (m_busy)
        return;
    // The folder is empty when the application could not make one from the microphone's name, in
    // which case no list was loaded either.
    if (m_ctx.profiles.Folder().empty()) {
        ReportFailure("This microphone has no profile folder: its name cannot name a folder.", {});
        return;
    }
    const CProfile* selected = m_ctx.profiles.Selected();
    // No value means that the user cancelled, which ends the command without a message. The
    // selected profile's name is offered as a start.
    const std::optional<QString> name =
        m_ctx.prompts.AskName(this, selected ? QString::fromStdWString(selected->DisplayName()) : QString());
    if (!name)
        return;
    // A new record is filled, so the profile selected until now keeps its own values.
    CProfile record;
    FillFromPages(record);
    if (kmProfileResult r = m_ctx.profiles.Create(name->toStdWString(), record); !r) {
        ReportFailure("The profile could not be saved under the new name.", r.message);
        return;
    }
    // Create is expected to leave the new profile selected; the added 1 skips the prompt row.
    FillProfileCombo(m_ctx.profiles.SelectedIndex() + 1);
}

void CMainFrame::RenameProfile() {
    const int index = m_ctx.profiles.SelectedIndex();
    if (m_busy || index < 0)
        return;
    const std::optional<QString> name = m_ctx.prompts.AskName(
        this, QString::fromStdWString(m_ctx.profiles.At(static_cast<size_t>(index)).DisplayName()));
    if (!name)
        return;
    // The address marks the profile through the rename, as its index may shift when another entry
    // is replaced. This holds only while the profile list keeps its entries at fixed addresses.
    const CProfile* renamed = &m_ctx.profiles.At(static_cast<size_t>(index));
    if (kmProfileResult r = m_ctx.profiles.Rename(static_cast<size_t>(index), name->toStdWString()); !r)
        ReportFailure("The profile could not be renamed.", r.message);
    // The renamed profile may have replaced another of its new name: find its row again.
    int row = 0;
    for (size_t i = 0; i < m_ctx.profiles.Count(); ++i)
        if (&m_ctx.profiles.At(i) == renamed)
            row = static_cast<int>(i) + 1;
    FillProfileCombo(row);
}

void CMainFrame::RemoveProfile() {
    const int index = m_ctx.profiles.SelectedIndex();
    if (m_busy || index < 0)
        return;
    const QString name = QString::fromStdWString(m_ctx.profiles.At(static_cast<size_t>(index)).DisplayName());
    if (!m_ctx.prompts.Ask(this, kmEditorLiteral("Remove profile: %1").arg(name)))
        return;
    if (kmProfileResult r = m_ctx.profiles.Remove(static_cast<size_t>(index)); !r)
        ReportFailure("The profile could not be removed.", r.message);
    // The list is filled anew after a failure too, and either way no profile is left selected.
    FillProfileCombo(0);
}

// ---- apply and reset ------------------------------------------------------------------------

void CMainFrame::ApplyProfile() {
    const CProfile* profile = m_ctx.profiles.Selected();
    if (m_busy || profile == nullptr)
        return;
    if (!m_ctx.prompts.Ask(this, kmEditorText(kmText::AskApply)))
        return;
    // Busy from here until the pages have been read again, not just while the dialog is open:
    // dialog, restart and reload all lie in between.
    SetBusy(true);
    FreezePages();
    // The dialog's worker is a job of the link thread; the window goes on meanwhile.
    auto* dialog =
        new CProfileApply(m_link.get(), &m_ctx.device, *profile, m_ctx.modelIndex, m_ctx.apply, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Kept so that RequestClose and closeEvent can reach the dialog while it is at work.
    m_applyDialog = dialog;
    if (m_closePending)
        dialog->CloseWhenDone();
    connect(dialog, &QDialog::finished, this, [this] {
        // The connection is restarted whatever the outcome, on the link thread after the apply.
        const int model = m_ctx.modelIndex, number = m_ctx.deviceNumber;
        const kmApplySettings settings = m_ctx.apply;
        m_model->Run([model, number, settings](
                         CMicDevice& device) { CProfileApplyFlow(device, model, settings).Restart(number); },
                     [this] { ReloadAfterRestart(); });
    });
    emit applyDialogOpened(dialog);
    // open() returns at once, so everything after the apply hangs on the finished signal, which is
    // therefore connected beforehand.
    dialog->open();
}

void CMainFrame::OnResetProgress(int pass) {
    // Progress may arrive when no wait window is open; the signal below is sent in any case.
    if (m_wait)
        m_wait->SetProgress(pass);
    emit resetProgress(pass);
}

void CMainFrame::ResetDevice() {
    if (m_busy)
        return;
    if (!m_ctx.prompts.Ask(this, kmEditorText(kmText::AskReset)))
        return;
    SetBusy(true);
    m_wait = new CWaitDialog(kmEditorText(kmText::ResetWait), this);
    // The size must be settled before the window is centred over the frame in the next step.
    m_wait->adjustSize();
    m_wait->move(geometry().center() - m_wait->rect().center());
    // Shown without waiting for it, since the reset is started only further down; EndBusy closes
    // it.
    m_wait->show();
    FreezePages();
    // The reset, its wait and the restart run on the link thread; resetDone reloads the pages.
    m_model->Reset(m_ctx.deviceNumber, m_ctx.reset);
}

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

#include <functional>
#include <optional>

#include <kmUiKit/kmUiIcons.h>

#include "kmEditor/CControlView.h"
#include "kmEditor/CCtrlTabALC.h"
#include "kmEditor/CProfileApply.h"
#include "kmEditor/CWaitDialog.h"
#include "kmEditor/kmEditorImages.h"
#include "kmEditor/kmEditorKeys.h"
#include "kmEditor/kmEditorPrompts.h"
#include "kmEditor/kmEditorStrings.h"
#include "kmEditor/kmWindowPlacement.h"
#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/CProfileData.h"
#include "kmEditorCore/kmDspModel.h"

namespace {

struct CommandEntry {
    int id;
    void (CMainFrame::*run)();
    bool needsProfile; // enabled only while a profile is selected
};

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
    CreateToolbar();
    kmAddEditorCloseKeys(*this);
    m_view = new CControlView(this);
    for (int i = 0; i < CControlView::kPageCount; ++i)
        m_view->Page(i)->SetDevice(&m_ctx.device);
    setCentralWidget(m_view);
    statusBar()->setSizeGripEnabled(false);
    resize(960, 600);

    m_timer.setInterval(static_cast<int>(m_ctx.timerPeriod.count()));
    connect(&m_timer, &QTimer::timeout, this, &CMainFrame::OnTimer);
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::CreateToolbar() {
    QToolBar* bar = addToolBar(kmEditorTextPart(kmText::ProfileList, 0));
    bar->setObjectName(QStringLiteral("ProfileToolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(24, 24));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);

    auto* prompt = new QLabel(kmEditorLiteral("Profile:"), bar);
    prompt->setContentsMargins(4, 0, 6, 0);
    bar->addWidget(prompt);
    m_profileCombo = new QComboBox(bar);
    m_profileCombo->setFixedWidth(300);
    m_profileCombo->setToolTip(kmEditorTextPart(kmText::ProfileList, 1));
    m_profileCombo->setStatusTip(kmEditorTextPart(kmText::ProfileList, 0));
    bar->addWidget(m_profileCombo);
    bar->addSeparator();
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
    UpdateCommands();
}

QAction* CMainFrame::Command(int id) const {
    const auto it = m_commands.find(id);
    return it == m_commands.end() ? nullptr : it->second;
}

void CMainFrame::UpdateCommands() {
    const bool selected = m_ctx.profiles.Selected() != nullptr;
    for (const CommandEntry& c : kCommands)
        m_commands.at(c.id)->setEnabled(!m_busy && (!c.needsProfile || selected));
    m_profileCombo->setEnabled(!m_busy);
}

void CMainFrame::SetBusy(bool busy) {
    m_busy = busy;
    if (busy)
        m_timer.stop();
    UpdateCommands();
}

// ---- first show, pages, timer -----------------------------------------------------

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_firstShowDone)
        return;
    m_firstShowDone = true;
    FillProfileCombo(0);
    m_view->ShowPages(m_ctx.pageMask);
    LoadPages();
    m_timer.start();
}

void CMainFrame::LoadPages() {
    for (int i = 0; i < CControlView::kPageCount; ++i) {
        CCtrlTabBase* page = m_view->Page(i);
        if ((m_ctx.pageMask & page->PageBit()) == 0)
            continue;
        page->EnablePage(true);
        page->Load(m_ctx.device);
    }
    emit pagesLoaded();
}

void CMainFrame::FreezePages() {
    for (int i = 0; i < CControlView::kPageCount; ++i) {
        CCtrlTabBase* page = m_view->Page(i);
        if (m_ctx.pageMask & page->PageBit())
            page->Freeze();
    }
    m_view->HidePages();
}

void CMainFrame::ReloadAfterRestart() {
    m_view->ShowPages(m_ctx.pageMask);
    LoadPages();
    m_timer.start();
}

void CMainFrame::OnTimer() {
    if (CCtrlTabBase* level = m_view->PageOfBit(KM_PAGE_ALC); level && (m_ctx.pageMask & KM_PAGE_ALC))
        level->Tick(m_ctx.device);
}

void CMainFrame::FillFromPages(CProfile& profile) const {
    for (int i = 0; i < CControlView::kPageCount; ++i) {
        const CCtrlTabBase* page = m_view->Page(i);
        if (m_ctx.pageMask & page->PageBit())
            page->Fill(profile, m_ctx.modelIndex);
    }
}

// ---- close --------------------------------------------------------------------------

void CMainFrame::RequestClose() {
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
    kmSaveWindowPlacement(*this, QString::fromLatin1(kPlacementName));
    event->accept();
}

// ---- profile list and commands ----------------------------------------------------------

void CMainFrame::FillProfileCombo(int selectRow) {
    m_profileCombo->clear();
    m_profileCombo->addItem(kmEditorText(kmText::SelectProfile));
    for (size_t i = 0; i < m_ctx.profiles.Count(); ++i)
        m_profileCombo->addItem(QString::fromStdWString(m_ctx.profiles.At(i).DisplayName()),
                                static_cast<int>(i));
    if (selectRow < 0 || selectRow >= m_profileCombo->count())
        selectRow = 0;
    m_profileCombo->setCurrentIndex(selectRow);
    m_ctx.profiles.Select(selectRow - 1);
    UpdateCommands();
}

void CMainFrame::OnProfileSelected(int row) {
    m_ctx.profiles.Select(row > 0 ? m_profileCombo->itemData(row).toInt() : -1);
    UpdateCommands();
}

void CMainFrame::ReportFailure(const std::wstring& message) {
    m_ctx.device.LogError(L"%ls", message.c_str());
    m_ctx.prompts.Tell(this, QMessageBox::Warning, QString::fromStdWString(message));
}

void CMainFrame::SaveProfile() {
    CProfile* profile = m_ctx.profiles.Selected();
    if (m_busy || profile == nullptr)
        return;
    FillFromPages(*profile);
    if (kmProfileResult r = m_ctx.profiles.SaveSelected(); !r)
        ReportFailure(r.message);
}

void CMainFrame::SaveProfileAs() {
    if (m_busy)
        return;
    if (m_ctx.profiles.Folder().empty()) {
        ReportFailure(L"This microphone has no profile folder: its name cannot name a folder.");
        return;
    }
    const CProfile* selected = m_ctx.profiles.Selected();
    const std::optional<QString> name =
        m_ctx.prompts.AskName(this, selected ? QString::fromStdWString(selected->DisplayName()) : QString());
    if (!name)
        return;
    CProfile record;
    FillFromPages(record);
    if (kmProfileResult r = m_ctx.profiles.Create(name->toStdWString(), record); !r) {
        ReportFailure(r.message);
        return;
    }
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
    const CProfile* renamed = &m_ctx.profiles.At(static_cast<size_t>(index));
    if (kmProfileResult r = m_ctx.profiles.Rename(static_cast<size_t>(index), name->toStdWString()); !r)
        ReportFailure(r.message);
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
        ReportFailure(r.message);
    FillProfileCombo(0);
}

// ---- apply and reset ------------------------------------------------------------------------

void CMainFrame::ApplyProfile() {
    const CProfile* profile = m_ctx.profiles.Selected();
    if (m_busy || profile == nullptr)
        return;
    if (!m_ctx.prompts.Ask(this, kmEditorText(kmText::AskApply)))
        return;
    SetBusy(true);
    FreezePages();
    {
        CProfileApply dialog(&m_ctx.device, *profile, m_ctx.modelIndex, m_ctx.apply, this);
        m_applyDialog = &dialog;
        if (m_closePending)
            dialog.CloseWhenDone();
        emit applyDialogOpened(&dialog);
        dialog.exec();
        m_applyDialog = nullptr;
    }
    // The connection is restarted whatever the outcome; the pages read again unless the window closes.
    CProfileApplyFlow(m_ctx.device, m_ctx.modelIndex, m_ctx.apply).Restart(m_ctx.deviceNumber);
    if (!m_closePending)
        ReloadAfterRestart();
    SetBusy(false);
    if (m_closePending)
        close();
}

namespace {

// The reset's passes: the progress bar, and the user interface kept alive.
class CResetProgress : public IResetObserver {
public:
    CResetProgress(QPointer<CWaitDialog>& wait, std::function<void(int)> report)
        : m_wait(wait), m_report(std::move(report)) {}
    void OnResetProgress(int pass) override {
        if (m_wait)
            m_wait->SetProgress(pass);
        m_report(pass);
        QCoreApplication::processEvents();
    }

private:
    QPointer<CWaitDialog>& m_wait;
    std::function<void(int)> m_report;
};

} // namespace

void CMainFrame::ResetDevice() {
    if (m_busy)
        return;
    if (!m_ctx.prompts.Ask(this, kmEditorText(kmText::AskReset)))
        return;
    SetBusy(true);
    QPointer<CWaitDialog> wait = new CWaitDialog(kmEditorText(kmText::ResetWait), this);
    wait->adjustSize();
    wait->move(geometry().center() - wait->rect().center());
    wait->show();
    FreezePages();
    CResetProgress progress(wait, [this](int pass) { emit resetProgress(pass); });
    CDeviceResetFlow(m_ctx.device, m_ctx.reset).Run(m_ctx.deviceNumber, &progress);
    if (!m_closePending)
        ReloadAfterRestart();
    if (wait)
        wait->close();
    SetBusy(false);
    if (m_closePending)
        close();
}

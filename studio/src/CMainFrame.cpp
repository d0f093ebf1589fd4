/*
 * Builds the studio's main window and ties the ribbon, the device pane and the analyser views to
 * one session. Ribbon and plugin commands arrive in OnCommand, which stores a changed value in the
 * settings, passes it on to the session or the views, and then sets the ribbon's check states from
 * the settings again. In the other direction the session's changed signal leads to
 * OnSessionChanged, which compares version numbers to see which lists need filling. Create builds
 * the parts in order of dependence, and DestroyFrame takes down the users of the engine before the
 * session closes it.
 */
#include "CMainFrame.h"

#include "CTestGroup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <kmUiKit/kmUiIcons.h>
#include <kmUiKit/kmUiTheme.h>

#include "CBackStagePageOptions.h"
#include "CChildView.h"
#include "CLangManager.h"
#include "CPaneDevice.h"
#include "CSourceListCtrl.h"
#include "CStudioSession.h"
#include "CkmVoxBenchApp.h"
#include "kmAnalyzerViews/CKMCoreFrequencyWnd.h"
#include "kmAnalyzerViews/CKMCorePeakWnd.h"
#include "kmAnalyzerViews/CKMCoreWaveformWnd.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmColorLists.h"
#include "kmRibbonBuild.h"
#include "kmRibbonTable.h"
#include "kmStudioIds.h"
#include "kmUiKit/kmUiThread.h"
#include "plugins/CPluginHost.h"
#include "ribbon/CBackstageView.h"
#include "ribbon/CRibbonBar.h"
#include "ribbon/CRibbonColorButton.h"
#include "ribbon/CRibbonPaletteButton.h"
#include "update/CUpdateChecker.h"
#include "update/kmUpdateSettings.h"

namespace {

// The combo item whose data equals `value`, else item 0.
int ItemWithData(const QComboBox* combo, int value) {
    // findData returns -1 for a value the list does not offer; the first item is then shown.
    const int found = combo->findData(value);
    return found >= 0 ? found : 0;
}

} // namespace

CMainFrame::CMainFrame() {
    setObjectName(QStringLiteral("kmMainFrameVoxBench2"));
    setWindowTitle(QStringLiteral("kmVoxBench2"));
    setWindowIcon(kmUi::SvgIcon(QStringLiteral(":/studio/icons/app.svg")));
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
}

CMainFrame::~CMainFrame() {
    // Does nothing when DestroyFrame has already run, because m_destroyed is set by then.
    DestroyFrame();
}

// The order matters: the session comes first because the plugins, the views and the pane are given
// it or its engine, and the ribbon comes before the code that fills its controls. False is
// returned at the first part that cannot be built, and what was made before stays with the window.
bool CMainFrame::Create() {
    CkmVoxBenchApp& app = *kmApp();
    // A session from an earlier call is kept, so running Create again neither opens a second
    // engine nor connects the signal twice.
    if (m_session == nullptr) {
        app.LogInfo(L"Create instance CKMAudioEngine");
        m_session = new CStudioSession(&app.Log(), app.EditorRunningFlag(), this);
        m_session->Open();
        connect(m_session, &CStudioSession::changed, this, &CMainFrame::OnSessionChanged);
    }
    CKMAudioEngine* engine = &m_session->Engine();
    kmColorGroups(); // built once per process

    m_ribbon = new CRibbonBar(this);
    if (!kmBuildRibbon(*m_ribbon)) {
        app.LogError(L"Failed to create RibbonBar");
        return false;
    }
    setMenuWidget(m_ribbon);
    m_outputCombo = m_ribbon->Combo(kmId::OutputDevice);
    connect(m_ribbon, &CRibbonBar::commandTriggered, this, &CMainFrame::OnCommand);
    connect(m_ribbon, &CRibbonBar::mainButtonClicked, this, [this] { ShowBackstage(true); });
    // The slider counts in thousandths: position 750 is sent as a volume of 0.75.
    if (QSlider* slider = m_ribbon->Slider(kmId::OutputVolume))
        // While the knob is dragged the volume follows; the value is stored when it is let go.
        connect(slider, &QSlider::sliderMoved, this,
                [this](int position) { m_session->SetRenderVolume(static_cast<float>(position) / 1000.0f); });
    SetInitialRibbonValues();
    FillOutputList(true);

    m_plugins = new CPluginHost(this);
    if (auto* menuButton = qobject_cast<QToolButton*>(m_ribbon->Element(kmId::Plugins));
        menuButton && menuButton->menu())
        m_plugins->FillMenu(menuButton->menu(), engine);
    connect(m_plugins, &CPluginHost::chosen, this, &CMainFrame::OnCommand);

    m_test = MakeTestGroup();

    m_backstage = new CBackstageView(this);
    m_backstage->SetOptionsPage(new CBackStagePageOptions(app));
    m_backstage->hide();
    connect(m_backstage, &CBackstageView::backRequested, this, [this] { ShowBackstage(false); });
    connect(m_backstage, &CBackstageView::exitRequested, this, [this] {
        ShowBackstage(false);
        close();
    });

    m_childView = new CChildView(this);
    if (!m_childView->Create(engine)) {
        app.LogError(L"Failed to create view windown");
        return false;
    }
    setCentralWidget(m_childView);

    m_statusText = new QLabel(this);
    statusBar()->addWidget(m_statusText, 1);
    statusBar()->setSizeGripEnabled(true);

    m_pane = new CPaneDevice(ResStr(kmId::TextDevice), this);
    if (!m_pane->Create(m_session)) {
        app.LogError(L"Failed to create Workspace bar");
        return false;
    }
    m_pane->setWindowIcon(kmUi::SvgIcon(QStringLiteral(":/studio/icons/microphone.svg")));
    addDockWidget(Qt::LeftDockWidgetArea, m_pane);
    // A starting width only; a window state restored later replaces it.
    resizeDocks({m_pane}, {300}, Qt::Horizontal);

    // The stored values can reach the views only now that they exist.
    ApplySettingsToViews();
    UpdateRibbonStates();

    // The editor-running flag is an atomic that sends no signal, so the status line is polled
    // twice a second besides being refreshed on commands and session changes.
    auto* status = new QTimer(this);
    status->setInterval(500);
    connect(status, &QTimer::timeout, this, &CMainFrame::UpdateStatus);
    status->start();
    UpdateStatus();
    return true;
}

// The pointers are collected anew on each call instead of being kept, so a view built since the
// last call is picked up.
kmViewTargets CMainFrame::ViewTargets() const {
    kmViewTargets to;
    to.engine = m_session ? &m_session->Engine() : nullptr;
    if (m_childView) {
        to.peak = m_childView->Peak();
        to.waveform = m_childView->Waveform();
        to.spectrum = m_childView->Spectrum();
    }
    return to;
}

// Gives colours and integers as one number type, so the code that walks the table can treat its
// settings alike. A double holds each 32-bit value exactly, so the casts back lose nothing.
double CMainFrame::StoredNumber(kmSetting setting) {
    const CStudioSettings& s = kmApp()->Settings();
    return kmSettingDefOf(setting).type == kmSettingType::Color ? static_cast<double>(s.Color(setting))
                                                                : static_cast<double>(s.Int(setting));
}

void CMainFrame::ApplySettingsToViews() {
    kmViewTargets to = ViewTargets();
    // The engine's switches always; the views' settings when all three exist.
    if (!to.peak || !to.waveform || !to.spectrum) {
        to.peak = nullptr;
        to.waveform = nullptr;
        to.spectrum = nullptr;
    }
    kmApplyViewSettingsAtStart(&CMainFrame::StoredNumber, to);
}

// Walks the table of view settings and puts each stored value into its control; a control the
// ribbon does not have is passed over.
void CMainFrame::SetInitialRibbonValues() {
    const CStudioSettings& s = kmApp()->Settings();
    for (const kmViewSetting& row : kmViewSettings()) {
        const double value = StoredNumber(row.setting);
        switch (row.ribbon) {
        case kmRibbonValue::Color:
            if (CRibbonColorButton* button = m_ribbon->ColorButton(row.ribbonId))
                button->SetColor(kmColorFromRef(static_cast<unsigned long>(value)));
            break;
        case kmRibbonValue::ComboData:
            if (QComboBox* combo = m_ribbon->Combo(row.ribbonId))
                combo->setCurrentIndex(ItemWithData(combo, static_cast<int>(value)));
            break;
        case kmRibbonValue::ComboIndex:
            if (QComboBox* combo = m_ribbon->Combo(row.ribbonId)) {
                const int index = static_cast<int>(value);
                // An index outside the list selects nothing, unlike the ComboData case above,
                // where an unknown value shows the first item.
                combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
            }
            break;
        case kmRibbonValue::Palette:
            if (CRibbonPaletteButton* palette = m_ribbon->PaletteButton(row.ribbonId))
                palette->SelectByData(static_cast<int>(value));
            break;
        default: // check states: UpdateRibbonStates
            break;
        }
    }
    if (QSlider* slider = m_ribbon->Slider(kmId::OutputVolume)) {
        // Keeps the slider's own signals quiet, so that restoring the knob is not taken for a
        // change by the user.
        const QSignalBlocker quiet(slider);
        // The added half rounds to the nearest step: a product that comes out just below 700 in
        // float still gives 700, where the plain cast would cut it to 699.
        slider->setValue(static_cast<int>(s.Float(kmSetting::VolumeOutput) * 1000.0f + 0.5f));
    }
}

// Sets the check states from the settings rather than from the buttons, so a button that toggled
// itself on a click ends up showing what is stored. For example, clicking the active choice again
// must not leave it unchecked.
void CMainFrame::UpdateRibbonStates() {
    const CStudioSettings& s = kmApp()->Settings();
    const auto check = [this](unsigned id, bool on) {
        if (QAbstractButton* button = m_ribbon->Button(id))
            button->setChecked(on);
    };
    check(kmId::Preview, s.Int(kmSetting::Preview) == 1);
    for (const kmViewSetting& row : kmViewSettings()) {
        const int value = static_cast<int>(StoredNumber(row.setting));
        // A Choice row checks the button whose value is stored and unchecks its others. A
        // LabelBits row keeps all its buttons in one integer: with 5 stored, the buttons whose
        // bits are 1 and 4 are checked.
        if (row.ribbon == kmRibbonValue::Choice)
            for (const kmRibbonChoice& choice : row.choices)
                check(choice.id, value == choice.value);
        else if (row.ribbon == kmRibbonValue::Toggle && row.ribbonId != 0)
            check(row.ribbonId, value == 1);
        else if (row.ribbon == kmRibbonValue::LabelBits)
            for (unsigned id = kmId::ShowLabelFirst; id <= kmId::ShowLabelLast; ++id)
                check(id, (static_cast<unsigned>(value) & kmLabelBit(id)) != 0);
    }
}

// With selectStored the setting decides and the session follows, as at the start. Without it the
// session's output decides and the setting follows, as after the outputs were listed anew.
void CMainFrame::FillOutputList(bool selectStored) {
    if (!m_session || !m_outputCombo)
        return;
    CStudioSettings& s = kmApp()->Settings();
    const kmMonitorState state = m_session->State();
    // Noted so that OnSessionChanged fills the list again only when the session's number has moved
    // on.
    m_outputsVersion = state.outputsVersion;
    // Clearing and filling change the current index; blocking the signals keeps that from looking
    // like a choice of the user.
    const QSignalBlocker quiet(m_outputCombo);
    m_outputCombo->clear();
    // The text counts from 1 and the item's data from 0: the first output reads "1 - name" and
    // carries 0, the index that SetOutput takes.
    for (size_t i = 0; i < state.outputs.size(); ++i)
        m_outputCombo->addItem(
            QStringLiteral("%1 - %2").arg(i + 1).arg(QString::fromStdWString(state.outputs[i])),
            static_cast<int>(i));
    if (selectStored) {
        // The stored output; the session stops monitoring for the change.
        const int stored = s.Int(kmSetting::OutputID);
        // SetOutput interrupts monitoring, so it is called only for an index within the list that
        // differs from the output in use.
        if (stored >= 0 && stored < static_cast<int>(state.outputs.size()) && stored != state.output)
            m_session->SetOutput(stored);
        // With 5 stored and three outputs listed, the combo shows no selection and the setting
        // keeps its 5.
        m_outputCombo->setCurrentIndex(stored);
    } else {
        // The outputs were listed anew: the session plays to the first one.
        m_outputCombo->setCurrentIndex(std::max(0, state.output));
        // A negative output from the session is stored as 0, the first entry.
        s.SetInt(kmSetting::OutputID, std::max(0, state.output));
    }
    m_session->SetRenderVolume(s.Float(kmSetting::VolumeOutput));
    // Mute is the reverse of Preview: the output is unmuted only while the setting is exactly 1.
    m_session->SetRenderMute(s.Int(kmSetting::Preview) != 1);
}

// The result tells whether the id belongs to the table of view settings, not whether anything
// changed. A missing colour button or a palette without a selection also gives true, with nothing
// stored, so that OnCommand does not go on to its own commands.
bool CMainFrame::OnViewSettingCommand(unsigned id) {
    const kmViewSetting* row = kmViewSettingOfCommand(id);
    if (row == nullptr)
        return false;
    CStudioSettings& s = kmApp()->Settings();
    const int stored = static_cast<int>(StoredNumber(row->setting));
    double value = 0;
    switch (row->ribbon) {
    case kmRibbonValue::Color: {
        CRibbonColorButton* button = m_ribbon->ColorButton(id);
        if (button == nullptr)
            return true;
        value = static_cast<double>(kmColorToRef(button->Color()));
        break;
    }
    case kmRibbonValue::ComboData:
        value = m_ribbon->Combo(id)->currentData().toInt();
        break;
    case kmRibbonValue::ComboIndex:
        value = m_ribbon->Combo(id)->currentIndex();
        break;
    case kmRibbonValue::Palette:
        value = m_ribbon->PaletteButton(id)->SelectedData();
        if (value < 0)
            return true;
        break;
    case kmRibbonValue::Choice:
        for (const kmRibbonChoice& choice : row->choices)
            if (choice.id == id)
                value = choice.value;
        break;
    case kmRibbonValue::Toggle:
        // A stored value other than 1 counts as off, so the next press makes it 1.
        value = stored == 1 ? 0 : 1;
        break;
    case kmRibbonValue::LabelBits:
        // The exclusive or flips this label's bit and leaves the others: 5 with bit 4 becomes 1,
        // and a second press makes it 5 again.
        value = static_cast<int>(static_cast<unsigned>(stored) ^ kmLabelBit(id));
        break;
    }
    // The same type test as in StoredNumber; the two must agree, or a value would be written one
    // way and read back another.
    if (kmSettingDefOf(row->setting).type == kmSettingType::Color)
        s.SetColor(row->setting, static_cast<unsigned long>(value));
    else
        s.SetInt(row->setting, static_cast<int>(value));
    kmApplyViewSetting(*row, value, ViewTargets());
    return true;
}

// The id is offered in turn to the plugins, the test group and the view settings before the
// frame's own commands. A plugin or test id ends here even when its receiver does not exist. An id
// that nobody knows changes no setting and just refreshes the ribbon and the status line.
void CMainFrame::OnCommand(unsigned id) {
    CkmVoxBenchApp& app = *kmApp();
    CStudioSettings& s = app.Settings();
    if (CPluginHost::IsPluginCommand(id)) {
        if (m_plugins && m_session)
            m_plugins->Open(id, &m_session->Engine());
        return;
    }
    if (CTestGroup::IsTestCommand(id)) {
        if (m_test)
            m_test->OnCommand(id);
        return;
    }
    if (OnViewSettingCommand(id)) {
        UpdateRibbonStates();
        UpdateStatus();
        return;
    }
    switch (id) {
    case kmId::OutputVolume: {
        const float volume = static_cast<float>(m_ribbon->Slider(id)->value()) / 1000.0f;
        // This is where the volume is stored; dragging the knob only sends it to the session.
        s.SetFloat(kmSetting::VolumeOutput, volume);
        if (m_session)
            m_session->SetRenderVolume(volume);
        break;
    }
    case kmId::OutputDevice: {
        // The output change: the session stops, switches, and runs again on
        // the same microphone.
        const int index = m_outputCombo->currentIndex();
        // The index is -1 when the combo has no selection, as with an empty list; the stored
        // output is then left alone.
        if (!m_session || index < 0)
            break;
        // The setting takes the row and the session the item's data. FillOutputList makes the two
        // equal, so the setting can be used as an output index at the next start.
        s.SetInt(kmSetting::OutputID, index);
        m_session->SetOutput(m_outputCombo->itemData(index).toInt());
        break;
    }
    case kmId::Preview: {
        const int preview = s.Int(kmSetting::Preview) == 1 ? 0 : 1;
        s.SetInt(kmSetting::Preview, preview);
        if (m_session)
            m_session->SetRenderMute(preview != 1);
        break;
    }
    default:
        break;
    }
    UpdateRibbonStates();
    UpdateStatus();
}

// One signal stands for every kind of change, so the handler compares the state with what it last
// saw. A list is filled again only when its version number differs.
void CMainFrame::OnSessionChanged() {
    KM_ASSERT_UI_THREAD();
    if (!m_session)
        return;
    const kmMonitorState state = m_session->State();
    // The outputs listed anew (a new default output): the first one plays.
    if (state.outputsVersion != m_outputsVersion)
        FillOutputList(false);
    if (CSourceListCtrl* list = m_pane ? m_pane->List() : nullptr) {
        if (!state.selected && list->CurrentDevice())
            list->ClearSelection(); // the session forgot it: nothing shows as selected
        if (state.microphonesVersion != m_microphonesVersion) {
            // Noted before Fill, so that a nested call would already find the number current.
            m_microphonesVersion = state.microphonesVersion;
            list->Fill();
        }
    }
    if (m_pane)
        m_pane->UpdateCommandUI();
    UpdateStatus();
}

void CMainFrame::UpdateStatus() {
    if (!m_statusText)
        return;
    CkmVoxBenchApp& app = *kmApp();
    // Without a session an empty state is used, which leads to one of the texts below without a
    // separate case.
    const kmMonitorState state = m_session ? m_session->State() : kmMonitorState();
    QString text;
    // Monitoring needs both a started session and a selected microphone. The three names go into a
    // single arg call, which fills the marks in one pass, so a microphone name that contains "%3"
    // is shown unchanged.
    if (state.started && state.selected)
        text = LangMgr()
                   .Literal("Monitoring %1 (%2) on %3")
                   .arg(QString::fromStdWString(state.selected->GetSN()),
                        QString::fromStdWString(state.selected->GetName()),
                        m_outputCombo ? m_outputCombo->currentText() : QString());
    else if (state.selected)
        text = LangMgr()
                   .Literal("Selected %1 - press Start playback to monitor it")
                   .arg(QString::fromStdWString(state.selected->GetSN()));
    else
        text = LangMgr().Literal("Ready");
    if (app.EditorRunningFlag().load() != 0)
        text += QStringLiteral("  |  ") + LangMgr().Literal("editor open");
    // The timer calls this every 500 ms; a text that has not changed is not set again.
    if (m_statusText->text() != text)
        m_statusText->setText(text);
}

void CMainFrame::ShowBackstage(bool show) {
    if (!m_backstage)
        return;
    if (show) {
        // The backstage lies over the whole window, ribbon included, and belongs to no layout. It
        // therefore needs its size set and has to be raised above the other children.
        m_backstage->setGeometry(rect());
        m_backstage->raise();
        m_backstage->show();
        m_backstage->setFocus();
    } else {
        m_backstage->hide();
    }
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // No layout resizes the backstage, so it follows the window here. While hidden it can keep an
    // old size, because ShowBackstage sets it anew.
    if (m_backstage && m_backstage->isVisible())
        m_backstage->setGeometry(rect());
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_updateCheckPending)
        return;
    // Cleared before the check starts: the window gets a show event each time it is shown again,
    // and only the first may start a check.
    m_updateCheckPending = false;
    StartUpdateCheck();
}

void CMainFrame::StartUpdateCheck() {
    CkmVoxBenchApp& app = *kmApp();
    m_updateChecker = new CUpdateChecker(kmReadUpdateConfig(app.Settings().Store()),
                                         CUpdateVersion::FromProductVersion(CkmVoxBenchApp::ProductVersion()),
                                         &app.Log(), this);
    m_updateChecker->Start();
}

// Geometry holds the window's size and position, State the arrangement of its docks. Closing and
// DestroyFrame both call this, and the later call writes over the earlier.
void CMainFrame::SavePlacement() {
    const CStudioSettings& s = kmApp()->Settings();
    s.WritePlacement(L"Geometry", saveGeometry());
    s.WritePlacement(L"State", saveState());
}

// To be called after Create, because restoreState finds the docks by object name and the pane must
// already be there. Only a failed or missing geometry leads to the default size; the dock state
// has no say in it.
void CMainFrame::RestorePlacement() {
    const CStudioSettings& s = kmApp()->Settings();
    bool restored = false;
    if (const auto geometry = s.ReadPlacement(L"Geometry"))
        restored = restoreGeometry(*geometry);
    if (const auto state = s.ReadPlacement(L"State"))
        restoreState(*state);
    if (!restored) {
        const QRect screen = QGuiApplication::primaryScreen()
                                 ? QGuiApplication::primaryScreen()->availableGeometry()
                                 : QRect(0, 0, 1600, 1000);
        // At most 1440 by 900, with 40 pixels left free each way: a free area of 1280 by 800 gives
        // 1240 by 760, then centred.
        const QSize size(std::min(1440, screen.width() - 40), std::min(900, screen.height() - 40));
        resize(size);
        move(screen.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    kmApp()->LogInfo(L"Close main window");
    // Saved while the window is still arranged as the user left it. The session stays open here
    // and is closed in DestroyFrame.
    SavePlacement();
    event->accept();
    QMainWindow::closeEvent(event);
}

// The group gets functions instead of pointers, so each call sees the session, combo and pane of
// that moment. Without a session the hooks give null or an empty string, and the last two do
// nothing when their target is missing.
CTestGroup* CMainFrame::MakeTestGroup() {
    CTestGroup::Hooks hooks;
    hooks.engine = [this]() -> CKMAudioEngine* { return m_session ? &m_session->Engine() : nullptr; };
    hooks.serial = [this] {
        if (!m_session)
            return QString();
        const kmMonitorState state = m_session->State();
        return state.selected ? QString::fromStdWString(state.selected->GetSN()) : QString();
    };
    hooks.output = [this]() -> std::shared_ptr<kmAudioEndpoint> {
        CKMAudioEngine* engine = m_session ? &m_session->Engine() : nullptr;
        const int index = m_outputCombo ? m_outputCombo->currentIndex() : -1;
        // The item's data is the render device's index. The endpoint is returned as a shared
        // pointer, so the group can go on holding it after the outputs are listed anew.
        const kmPipelineDevice* device =
            engine && index >= 0 ? engine->GetRenderDevice(m_outputCombo->itemData(index).toInt()) : nullptr;
        return device ? device->endpoint : nullptr;
    };
    hooks.restoreMonitoring = [this] {
        // Puts the mute back to what the Preview setting asks for, whatever it was in between.
        if (m_session)
            m_session->SetRenderMute(kmApp()->Settings().Int(kmSetting::Preview) != 1);
    };
    hooks.openEditor = [this] {
        if (m_pane)
            m_pane->OnCommand(kmId::EditDevice);
    };
    auto* test = new CTestGroup(std::move(hooks), this);
    // A temporary message covers the normal status text for 10 seconds, after which the text shows
    // again.
    connect(test, &CTestGroup::status, this,
            [this](const QString& text) { statusBar()->showMessage(text, 10000); });
    return test;
}

void CMainFrame::DestroyFrame() {
    if (m_destroyed)
        return;
    // Set before the work starts, so that a call made again on the way, or later from the
    // destructor, returns at once.
    m_destroyed = true;
    CkmVoxBenchApp* app = kmApp();
    // The settings and the log belong to the application object; without it nothing can be saved
    // or logged, so the steps below are left out.
    if (app == nullptr)
        return;
    SavePlacement();
    app->LogInfo(L"Destroy main window");
    delete m_test; // its worker reads the engine: joined first
    m_test = nullptr;
    // The views were given the engine in Create, so they are let go before the session shuts it
    // down.
    if (m_childView)
        m_childView->Destroy();
    app->LogInfo(L"Shutdown corea audio ...");
    // The session's worker ends (a command under way finishes), then the
    // engine shuts down.
    if (m_session)
        m_session->Close();
}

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
#include <QThread>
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
#include "CkmVoxBenchApp.h"
#include "kmAnalyzerViews/CKMCorePeakWnd.h"
#include "kmAnalyzerViews/CKMCoreSpectrumWnd.h"
#include "kmAnalyzerViews/CKMCoreWaveformWnd.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmColorLists.h"
#include "kmRibbonBuild.h"
#include "kmRibbonTable.h"
#include "kmStudioIds.h"
#include "plugins/CPluginHost.h"
#include "ribbon/CBackstageView.h"
#include "ribbon/CRibbonBar.h"
#include "ribbon/CRibbonColorButton.h"
#include "ribbon/CRibbonPaletteButton.h"
#include "update/CUpdateChecker.h"
#include "update/kmUpdateSettings.h"

namespace {

const QEvent::Type kNotifyEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// The colour buttons: which setting each one holds.
struct kmColorCommand {
    unsigned id;
    kmSetting setting;
};
const kmColorCommand kColorCommands[] = {
    {kmId::ColorAxis, kmSetting::ColorAxis},
    {kmId::ColorBkg, kmSetting::ColorBkg},
    {kmId::ColorPeakMin, kmSetting::ColorPeakMin},
    {kmId::ColorPeakMid, kmSetting::ColorPeakMid},
    {kmId::ColorPeakMax, kmSetting::ColorPeakMax},
    {kmId::ColorWaveIn, kmSetting::ColorWaveIn},
    {kmId::ColorSpectrumIn, kmSetting::ColorSpectrumIn},
    {kmId::ColorSpectrumHoldIn, kmSetting::ColorSpectrumHoldIn},
    {kmId::ColorLabelLPF, kmSetting::ColorSpectrum_LPF},
    {kmId::ColorLabelHPF1, kmSetting::ColorSpectrum_HPF_1},
    {kmId::ColorLabelHPF2, kmSetting::ColorSpectrum_HPF_2},
    {kmId::ColorLabelEQ, kmSetting::ColorSpectrum_EQ},
};

const kmColorCommand* ColorCommand(unsigned id) {
    for (const kmColorCommand& command : kColorCommands)
        if (command.id == id)
            return &command;
    return nullptr;
}

// The combo item whose data equals `value`, else item 0.
int ItemWithData(const QComboBox* combo, int value) {
    const int found = combo->findData(value);
    return found >= 0 ? found : 0;
}

} // namespace

CMainFrame::CMainFrame()
    : m_mailbox([this] { QCoreApplication::postEvent(this, new QEvent(kNotifyEvent)); }) {
    setObjectName(QStringLiteral("kmMainFrameVoxBench2"));
    setWindowTitle(QStringLiteral("kmVoxBench2"));
    setWindowIcon(kmUi::SvgIcon(QStringLiteral(":/studio/icons/app.svg")));
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
}

CMainFrame::~CMainFrame() {
    DestroyFrame();
}

bool CMainFrame::Create() {
    CkmVoxBenchApp& app = *kmApp();
    CStudioSettings& settings = app.Settings();
    if (!app.m_engine) {
        app.LogInfo(L"Create instance CKMAudioEngine");
        app.m_engine = std::make_unique<CKMAudioEngine>();
        app.m_engine->SetLog(&app.Log());
        m_mailbox.Open();
        app.m_engine->Init(&m_mailbox);
    }
    CKMAudioEngine* engine = app.m_engine.get();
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
    if (QSlider* slider = m_ribbon->Slider(kmId::OutputVolume))
        // While the knob is dragged the volume follows; the value is stored when it is let go.
        connect(slider, &QSlider::sliderMoved, this, [](int position) {
            if (CKMAudioEngine* e = kmApp()->m_engine.get())
                e->SetRenderVol(static_cast<float>(position) / 1000.0f);
        });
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
    if (!m_pane->Create(engine)) {
        app.LogError(L"Failed to create Workspace bar");
        return false;
    }
    m_pane->setWindowIcon(kmUi::SvgIcon(QStringLiteral(":/studio/icons/microphone.svg")));
    addDockWidget(Qt::LeftDockWidgetArea, m_pane);
    resizeDocks({m_pane}, {300}, Qt::Horizontal);

    engine->SetWhichFunction(settings.Int(kmSetting::WindowFunc));
    engine->SetWaveScale(settings.Int(kmSetting::WaveScale));
    ApplySettingsToViews();
    UpdateRibbonStates();

    auto* status = new QTimer(this);
    status->setInterval(500);
    connect(status, &QTimer::timeout, this, &CMainFrame::UpdateStatus);
    status->start();
    UpdateStatus();
    return true;
}

void CMainFrame::ApplySettingsToViews() {
    CkmVoxBenchApp& app = *kmApp();
    const CStudioSettings& s = app.Settings();
    CKMCorePeakWnd* peak = app.m_pCoreWndPeak;
    CKMCoreWaveformWnd* wave = app.m_pCoreWndWaveform;
    CKMCoreSpectrumWnd* spectrum = app.m_pCoreWndSpectrum;
    if (!peak || !wave || !spectrum)
        return;
    peak->SetColorMIN(s.Color(kmSetting::ColorPeakMin));
    peak->SetColorMID(s.Color(kmSetting::ColorPeakMid));
    peak->SetColorMAX(s.Color(kmSetting::ColorPeakMax));
    peak->UpdateColors();

    wave->SetWaveScale(s.Int(kmSetting::WaveScale));
    wave->SetModeWave(s.Int(kmSetting::ModeWave));
    wave->SetAxisColor(s.Color(kmSetting::ColorAxis));
    wave->SetBackgroundColor(s.Color(kmSetting::ColorBkg));
    wave->SetWaveInColor(s.Color(kmSetting::ColorWaveIn));
    wave->SetWaveOutColor(s.Color(kmSetting::ColorWaveOut));
    wave->SetShowWaveform(1);
    if (s.Int(kmSetting::WaveDirection) == 1)
        wave->SetDrawWaveMode(CKMCoreWaveformWnd::eDrawWaveNewestRight);
    else if (s.Int(kmSetting::WaveDirection) == 2)
        wave->SetDrawWaveMode(CKMCoreWaveformWnd::eDrawWaveNewestLeft);
    wave->UpdateColors();

    spectrum->SetAxisColor(s.Color(kmSetting::ColorAxis));
    spectrum->SetBackgroundColor(s.Color(kmSetting::ColorBkg));
    spectrum->SetColorSpectrumIn(s.Color(kmSetting::ColorSpectrumIn));
    spectrum->SetColorSpectrumOut(s.Color(kmSetting::ColorSpectrumOut));
    spectrum->SetSpectrumHoldIn(s.Color(kmSetting::ColorSpectrumHoldIn));
    spectrum->SetSpectrumHoldOut(s.Color(kmSetting::ColorSpectrumHoldOut));
    spectrum->ShowSpectrumHoldIn(s.Int(kmSetting::ShowHoldIn) == 1);
    spectrum->ShowSpectrumHoldOut(s.Int(kmSetting::ShowHoldOut) == 1);
    spectrum->SetSpectrumMode(s.Int(kmSetting::ModeSpectrum));
    spectrum->SetSpectrumBound(s.Int(kmSetting::SpectrumBound));
    spectrum->ShowSpectrum(1);
    spectrum->ShowSpectrumlabel(static_cast<unsigned long>(s.Int(kmSetting::SpectrumLabel)));
    spectrum->SetColorSpectrum_LPF(s.Color(kmSetting::ColorSpectrum_LPF));
    spectrum->SetColorSpectrum_HPF_1(s.Color(kmSetting::ColorSpectrum_HPF_1));
    spectrum->SetColorSpectrum_HPF_2(s.Color(kmSetting::ColorSpectrum_HPF_2));
    spectrum->SetColorSpectrum_EQ(s.Color(kmSetting::ColorSpectrum_EQ));
    spectrum->UpdateColors();
}

void CMainFrame::SetInitialRibbonValues() {
    const CStudioSettings& s = kmApp()->Settings();
    for (const kmColorCommand& command : kColorCommands)
        if (CRibbonColorButton* button = m_ribbon->ColorButton(command.id))
            button->SetColor(kmColorFromRef(s.Color(command.setting)));
    if (QComboBox* combo = m_ribbon->Combo(kmId::WaveScale))
        combo->setCurrentIndex(ItemWithData(combo, s.Int(kmSetting::WaveScale)));
    if (QComboBox* combo = m_ribbon->Combo(kmId::SpectrumBound))
        combo->setCurrentIndex(ItemWithData(combo, s.Int(kmSetting::SpectrumBound)));
    if (QComboBox* combo = m_ribbon->Combo(kmId::WindowFunc)) {
        const int index = s.Int(kmSetting::WindowFunc);
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    }
    if (CRibbonPaletteButton* palette = m_ribbon->PaletteButton(kmId::OpacitySpectrumIn))
        palette->SelectByData(s.Int(kmSetting::OpacitySpectrumIn));
    if (QSlider* slider = m_ribbon->Slider(kmId::OutputVolume)) {
        const QSignalBlocker quiet(slider);
        slider->setValue(static_cast<int>(s.Float(kmSetting::VolumeOutput) * 1000.0f + 0.5f));
    }
}

void CMainFrame::UpdateRibbonStates() {
    const CStudioSettings& s = kmApp()->Settings();
    const auto check = [this](unsigned id, bool on) {
        if (QAbstractButton* button = m_ribbon->Button(id))
            button->setChecked(on);
    };
    check(kmId::Preview, s.Int(kmSetting::Preview) == 1);
    check(kmId::ModeWaveLog, s.Int(kmSetting::ModeWave) == 0);
    check(kmId::ModeWaveLine, s.Int(kmSetting::ModeWave) == 1);
    check(kmId::ModeSpectrumLines, s.Int(kmSetting::ModeSpectrum) == 0);
    check(kmId::ModeSpectrumBars, s.Int(kmSetting::ModeSpectrum) == 1);
    check(kmId::WaveReverse, s.Int(kmSetting::WaveDirection) == 1);
    check(kmId::WaveForward, s.Int(kmSetting::WaveDirection) == 2);
    check(kmId::ShowHoldIn, s.Int(kmSetting::ShowHoldIn) == 1);
    const unsigned labels = static_cast<unsigned>(s.Int(kmSetting::SpectrumLabel));
    for (unsigned id = kmId::ShowLabelFirst; id <= kmId::ShowLabelLast; ++id)
        check(id, (labels & kmLabelBit(id)) != 0);
}

void CMainFrame::FillOutputList(bool selectStored) {
    CkmVoxBenchApp& app = *kmApp();
    CKMAudioEngine* engine = app.m_engine.get();
    if (!engine || !m_outputCombo)
        return;
    const CStudioSettings& s = app.Settings();
    if (engine->IsStarted())
        engine->Stop();
    const QSignalBlocker quiet(m_outputCombo);
    m_outputCombo->clear();
    const int stored = s.Int(kmSetting::OutputID);
    const int count = static_cast<int>(engine->GetRenderDeviceCount());
    for (int i = 0; i < count; ++i) {
        const kmPipelineDevice* device = engine->GetRenderDevice(i);
        if (device == nullptr)
            continue;
        m_outputCombo->addItem(
            QStringLiteral("%1 - %2").arg(i + 1).arg(QString::fromStdWString(device->name)), i);
        if (selectStored && i == stored)
            engine->SetRenderDevice(device->endpoint);
    }
    engine->SetRenderVol(s.Float(kmSetting::VolumeOutput));
    m_outputCombo->setCurrentIndex(selectStored ? stored : 0);
    engine->MuteRender(s.Int(kmSetting::Preview) != 1);
}

void CMainFrame::OnColorCommand(unsigned id) {
    CkmVoxBenchApp& app = *kmApp();
    const kmColorCommand* command = ColorCommand(id);
    CRibbonColorButton* button = m_ribbon->ColorButton(id);
    if (!command || !button)
        return;
    const unsigned long color = kmColorToRef(button->Color());
    app.Settings().SetColor(command->setting, color);
    CKMCorePeakWnd* peak = app.m_pCoreWndPeak;
    CKMCoreWaveformWnd* wave = app.m_pCoreWndWaveform;
    CKMCoreSpectrumWnd* spectrum = app.m_pCoreWndSpectrum;
    switch (id) {
    case kmId::ColorAxis:
    case kmId::ColorBkg:
        if (peak && wave && spectrum) {
            if (id == kmId::ColorAxis) {
                wave->SetAxisColor(color);
                spectrum->SetAxisColor(color);
            } else {
                wave->SetBackgroundColor(color);
                spectrum->SetBackgroundColor(color);
            }
            wave->UpdateColors();
            spectrum->UpdateColors();
        }
        break;
    case kmId::ColorPeakMin:
    case kmId::ColorPeakMid:
    case kmId::ColorPeakMax:
        if (peak) {
            if (id == kmId::ColorPeakMin)
                peak->SetColorMIN(color);
            else if (id == kmId::ColorPeakMid)
                peak->SetColorMID(color);
            else
                peak->SetColorMAX(color);
            peak->UpdateColors();
        }
        break;
    case kmId::ColorWaveIn:
        if (wave) {
            wave->SetWaveInColor(color);
            wave->UpdateColors();
        }
        break;
    default:
        if (!spectrum)
            break;
        if (id == kmId::ColorSpectrumIn)
            spectrum->SetColorSpectrumIn(color);
        else if (id == kmId::ColorSpectrumHoldIn)
            spectrum->SetSpectrumHoldIn(color);
        else if (id == kmId::ColorLabelLPF)
            spectrum->SetColorSpectrum_LPF(color);
        else if (id == kmId::ColorLabelHPF1)
            spectrum->SetColorSpectrum_HPF_1(color);
        else if (id == kmId::ColorLabelHPF2)
            spectrum->SetColorSpectrum_HPF_2(color);
        else if (id == kmId::ColorLabelEQ)
            spectrum->SetColorSpectrum_EQ(color);
        spectrum->UpdateColors();
        break;
    }
}

void CMainFrame::OnCommand(unsigned id) {
    CkmVoxBenchApp& app = *kmApp();
    CStudioSettings& s = app.Settings();
    CKMAudioEngine* engine = app.m_engine.get();
    CKMCoreWaveformWnd* wave = app.m_pCoreWndWaveform;
    CKMCoreSpectrumWnd* spectrum = app.m_pCoreWndSpectrum;
    if (ColorCommand(id) != nullptr) {
        OnColorCommand(id);
        return;
    }
    if (CTestGroup::IsTestCommand(id)) {
        if (m_test)
            m_test->OnCommand(id);
        return;
    }
    if (CPluginHost::IsPluginCommand(id)) {
        if (m_plugins)
            m_plugins->Open(id, engine);
        return;
    }
    switch (id) {
    case kmId::OutputVolume: {
        const float volume = static_cast<float>(m_ribbon->Slider(id)->value()) / 1000.0f;
        s.SetFloat(kmSetting::VolumeOutput, volume);
        if (engine)
            engine->SetRenderVol(volume);
        break;
    }
    case kmId::OutputDevice: {
        // The output change: stop, switch, and restart on the same microphone.
        const int index = m_outputCombo->currentIndex();
        const kmPipelineDevice* device =
            engine && index >= 0 ? engine->GetRenderDevice(m_outputCombo->itemData(index).toInt()) : nullptr;
        if (device == nullptr)
            break;
        s.SetInt(kmSetting::OutputID, index);
        const bool started = engine->IsStarted();
        if (started) {
            engine->Stop();
            for (int i = 0; i < 50 && engine->IsStarted(); ++i)
                QThread::msleep(100);
        }
        engine->SetRenderDevice(device->endpoint);
        if (started && app.m_pSelectedDevice) {
            engine->SetCaptureDevice(app.m_pSelectedDevice->GetDeviceRef());
            engine->SetCaptureVol(1.0f);
            engine->Start();
        }
        break;
    }
    case kmId::Preview: {
        const int preview = s.Int(kmSetting::Preview) == 1 ? 0 : 1;
        s.SetInt(kmSetting::Preview, preview);
        if (engine)
            engine->MuteRender(preview != 1);
        break;
    }
    case kmId::WaveScale: {
        const int scale = m_ribbon->Combo(id)->currentData().toInt();
        s.SetInt(kmSetting::WaveScale, scale);
        if (engine)
            engine->SetWaveScale(scale);
        if (wave)
            wave->SetWaveScale(scale);
        break;
    }
    case kmId::ModeWaveLog:
    case kmId::ModeWaveLine: {
        const int mode = id == kmId::ModeWaveLog ? 0 : 1;
        s.SetInt(kmSetting::ModeWave, mode);
        if (wave)
            wave->SetModeWave(mode);
        break;
    }
    case kmId::WaveReverse:
    case kmId::WaveForward: {
        s.SetInt(kmSetting::WaveDirection, id == kmId::WaveReverse ? 1 : 2);
        if (wave)
            wave->SetDrawWaveMode(id == kmId::WaveReverse ? CKMCoreWaveformWnd::eDrawWaveNewestRight
                                                          : CKMCoreWaveformWnd::eDrawWaveNewestLeft);
        break;
    }
    case kmId::WindowFunc: {
        const int function = m_ribbon->Combo(id)->currentIndex();
        s.SetInt(kmSetting::WindowFunc, function);
        if (engine)
            engine->SetWhichFunction(function);
        break;
    }
    case kmId::SpectrumBound: {
        const int bound = m_ribbon->Combo(id)->currentData().toInt();
        s.SetInt(kmSetting::SpectrumBound, bound);
        if (spectrum)
            spectrum->SetSpectrumBound(bound);
        break;
    }
    case kmId::ModeSpectrumLines:
    case kmId::ModeSpectrumBars: {
        const int mode = id == kmId::ModeSpectrumLines ? 0 : 1;
        s.SetInt(kmSetting::ModeSpectrum, mode);
        if (spectrum)
            spectrum->SetSpectrumMode(mode);
        break;
    }
    case kmId::OpacitySpectrumIn: {
        const int opacity = m_ribbon->PaletteButton(id)->SelectedData();
        if (opacity < 0)
            break;
        s.SetInt(kmSetting::OpacitySpectrumIn, opacity);
        if (spectrum) {
            spectrum->SetOpacityIn(opacity);
            spectrum->UpdateColors();
        }
        break;
    }
    case kmId::ShowHoldIn: {
        const int show = s.Int(kmSetting::ShowHoldIn) == 1 ? 0 : 1;
        s.SetInt(kmSetting::ShowHoldIn, show);
        if (spectrum)
            spectrum->ShowSpectrumHoldIn(show == 1);
        break;
    }
    default:
        if (const unsigned bit = kmLabelBit(id)) {
            const unsigned labels = static_cast<unsigned>(s.Int(kmSetting::SpectrumLabel)) ^ bit;
            s.SetInt(kmSetting::SpectrumLabel, static_cast<int>(labels));
            if (spectrum)
                spectrum->ShowSpectrumlabel(labels);
        }
        break;
    }
    UpdateRibbonStates();
    UpdateStatus();
}

bool CMainFrame::event(QEvent* event) {
    if (event->type() == kNotifyEvent) {
        DispatchNotifications();
        return true;
    }
    return QMainWindow::event(event);
}

void CMainFrame::DispatchNotifications() {
    bool renderChanged = false;
    bool micListChanged = false;
    m_mailbox.Dispatch([&](uint32_t message, KM_WPARAM, KM_LPARAM) {
        if (message == KM_MSG_RENDER_CHANGED)
            renderChanged = true;
        else if (message == KM_MSG_MIC_LIST_CHANGED)
            micListChanged = true;
        // 1234 (the session volume changed by another party) has no handler.
    });
    // One device change brings several messages: each reaction runs once per batch.
    if (renderChanged)
        OnRenderChanged();
    if (micListChanged)
        OnMicListChanged();
}

void CMainFrame::OnRenderChanged() {
    CkmVoxBenchApp& app = *kmApp();
    CKMAudioEngine* engine = app.m_engine.get();
    CSourceListCtrl* list = app.m_pDeviceList;
    if (!engine || !list)
        return;
    if (engine->IsStarted()) {
        engine->Stop();
        list->ClearSelection();
        app.m_pSelectedDevice.reset();
    }
    engine->RebuildRender();
    app.Settings().SetInt(kmSetting::OutputID, 0);
    FillOutputList(false);
    if (const kmPipelineDevice* first = engine->GetRenderDevice(0))
        engine->SetRenderDevice(first->endpoint);
    engine->SetRenderVol(app.Settings().Float(kmSetting::VolumeOutput));
    engine->MuteRender(app.Settings().Int(kmSetting::Preview) != 1);
    UpdateStatus();
}

void CMainFrame::OnMicListChanged() {
    CkmVoxBenchApp& app = *kmApp();
    CKMAudioEngine* engine = app.m_engine.get();
    if (engine && engine->IsStarted()) {
        engine->Stop();
        if (app.m_pDeviceList)
            app.m_pDeviceList->SetEditorRunning(false);
    }
    app.m_pSelectedDevice.reset();
    if (app.m_pDeviceList) {
        // The selection shows what is selected: nothing, until the user chooses again.
        app.m_pDeviceList->ClearSelection();
        app.m_pDeviceList->Fill();
    }
    UpdateStatus();
}

void CMainFrame::UpdateStatus() {
    if (!m_statusText)
        return;
    CkmVoxBenchApp& app = *kmApp();
    CKMAudioEngine* engine = app.m_engine.get();
    QString text;
    if (engine && engine->IsStarted() && app.m_pSelectedDevice)
        text = LangMgr()
                   .Literal("Monitoring %1 (%2) on %3")
                   .arg(QString::fromStdWString(app.m_pSelectedDevice->GetSN()),
                        QString::fromStdWString(app.m_pSelectedDevice->GetName()),
                        m_outputCombo ? m_outputCombo->currentText() : QString());
    else if (app.m_pSelectedDevice)
        text = LangMgr()
                   .Literal("Selected %1 - press Start playback to monitor it")
                   .arg(QString::fromStdWString(app.m_pSelectedDevice->GetSN()));
    else
        text = LangMgr().Literal("Ready");
    if (app.EditorRunningFlag().load() != 0)
        text += QStringLiteral("  |  ") + LangMgr().Literal("editor open");
    if (m_statusText->text() != text)
        m_statusText->setText(text);
}

void CMainFrame::ShowBackstage(bool show) {
    if (!m_backstage)
        return;
    if (show) {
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
    if (m_backstage && m_backstage->isVisible())
        m_backstage->setGeometry(rect());
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_updateCheckPending)
        return;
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

void CMainFrame::SavePlacement() {
    const CStudioSettings& s = kmApp()->Settings();
    s.WritePlacement(L"Geometry", saveGeometry());
    s.WritePlacement(L"State", saveState());
}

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
        const QSize size(std::min(1440, screen.width() - 40), std::min(900, screen.height() - 40));
        resize(size);
        move(screen.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    kmApp()->LogInfo(L"Close main window");
    SavePlacement();
    event->accept();
    QMainWindow::closeEvent(event);
}

CTestGroup* CMainFrame::MakeTestGroup() {
    CTestGroup::Hooks hooks;
    hooks.engine = [] { return kmApp()->m_engine.get(); };
    hooks.serial = [] {
        const auto& mic = kmApp()->m_pSelectedDevice;
        return mic ? QString::fromStdWString(mic->GetSN()) : QString();
    };
    hooks.output = [this]() -> std::shared_ptr<kmAudioEndpoint> {
        CKMAudioEngine* engine = kmApp()->m_engine.get();
        const int index = m_outputCombo ? m_outputCombo->currentIndex() : -1;
        const kmPipelineDevice* device =
            engine && index >= 0 ? engine->GetRenderDevice(m_outputCombo->itemData(index).toInt()) : nullptr;
        return device ? device->endpoint : nullptr;
    };
    hooks.restoreMonitoring = [] {
        if (CKMAudioEngine* engine = kmApp()->m_engine.get())
            engine->MuteRender(kmApp()->Settings().Int(kmSetting::Preview) != 1);
    };
    hooks.openEditor = [this] {
        if (m_pane)
            m_pane->OnCommand(kmId::EditDevice);
    };
    auto* test = new CTestGroup(std::move(hooks), this);
    connect(test, &CTestGroup::status, this,
            [this](const QString& text) { statusBar()->showMessage(text, 10000); });
    return test;
}

void CMainFrame::DestroyFrame() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    CkmVoxBenchApp* app = kmApp();
    if (app == nullptr)
        return;
    SavePlacement();
    app->LogInfo(L"Destroy main window");
    delete m_test; // its worker reads the engine: joined first
    m_test = nullptr;
    if (m_childView)
        m_childView->Destroy();
    app->LogInfo(L"Shutdown corea audio ...");
    // First the mailbox: a notification thread waiting in a send returns, so
    // Shutdown can wait for that thread to end.
    m_mailbox.Close();
    app->m_pSelectedDevice.reset();
    if (app->m_engine) {
        app->m_engine->Shutdown();
        app->m_engine.reset();
    }
}

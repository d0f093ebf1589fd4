#include "CkmVoxBenchApp.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>

#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <thread>

#include <kmUiKit/kmUiTheme.h>
#include <pugixml.hpp>

#include "CLangManager.h"
#include "CMainFrame.h"
#include "CStudioSession.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmEditorLaunch.h"
#include "kmPlatform/kmProcessList.h"
#include "kmPlatform/kmProgram.h"
#include "kmSupport/kmConvert.h"
#include "kmSupport/kmLogHelpers.h"
#include "kmSupport/kmPath.h"
#include "kmUiKit/kmUiThread.h"
#include "kmVersionInfo.h"

namespace {

CkmVoxBenchApp* g_app = nullptr;

void MakeFolder(const std::wstring& folder) {
    if (folder.empty())
        return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(ConvertUnicodeToUTF8(folder)), ec);
}

} // namespace

CkmVoxBenchApp* kmApp() {
    return g_app;
}

CkmVoxBenchApp::CkmVoxBenchApp() : m_programFolder(kmProgramFolder()) {
    g_app = this;
    // On the settings' writer thread; the log takes records from any thread.
    m_settings.SetFailureHandler([this](const std::wstring& name, const std::string& reason) {
        LogError(L"Settings: cannot write [%ls]: %ls", name.c_str(),
                 QString::fromStdString(reason).toStdWString().c_str());
    });
}

CkmVoxBenchApp::~CkmVoxBenchApp() {
    m_mainFrame.reset();
    m_watcher.Stop();
    m_guard.Release();
    if (g_app == this)
        g_app = nullptr;
}

std::wstring CkmVoxBenchApp::ProductVersion() {
    return kmStudioVersionString(L"ProductVersion");
}

void CkmVoxBenchApp::LogInfo(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    kmLogV(&m_log, kmLogEventInfo, format, args);
    va_end(args);
}

void CkmVoxBenchApp::LogError(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    kmLogV(&m_log, kmLogEventError, format, args);
    va_end(args);
}

void CkmVoxBenchApp::ShowError(const QString& text) {
    QMessageBox::critical(nullptr, QStringLiteral("kmVoxBench2"), text, QMessageBox::Ok);
}

bool CkmVoxBenchApp::TakeInstanceGuard(const QStringList& args, bool& endSilently) {
    endSilently = false;
    // The guard's listener runs a later copy's request on the main thread.
    auto onActivate = [this] { m_inbox.Post([this] { BringToFront(); }); };
    if (args.isEmpty()) {
        if (!m_guard.Acquire(onActivate)) {
            // Only a running copy that answers ends this one without a word.
            if (m_guard.HeldElsewhere() && m_guard.Activate()) {
                endSilently = true;
                return false;
            }
            ReportGuardFailure();
            return false;
        }
    } else if (args.first().compare(QStringLiteral("restart"), Qt::CaseInsensitive) == 0) {
        // The copy that asked for the restart is closing: give it time, then
        // run on whether or not the guard could be taken.
        m_guard.Release();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        m_guard.Acquire(onActivate);
    }
    return true;
}

void CkmVoxBenchApp::ReportGuardFailure() {
    // Neither the log nor the language are set up at this step: set them up
    // for this message.
    m_settings.Load(1);
    MakeFolders();
    m_settings.Load(2);
    LangMgr().LoadTranslations();
    LangMgr().SetLanguage(CLangManager::kEnglishUS);
    if (const auto language = m_settings.ReadLanguage())
        LangMgr().SetLanguage(*language);
    m_log.CreateLogFile(kmNormalizePath(m_settings.Text(kmSetting::FolderLog)) + L"kmVoxBench2",
                        L"kmVoxBench2");
    const QString reason = QString::fromStdString(m_guard.Error());
    const QString text =
        m_guard.HeldElsewhere()
            ? LangMgr().Literal("Another copy of kmVoxBench2 is running but does not answer: %1").arg(reason)
            : LangMgr().Literal("kmVoxBench2 cannot check whether another copy is running: %1").arg(reason);
    LogError(L"%ls", text.toStdWString().c_str());
    ShowError(text);
}

void CkmVoxBenchApp::MakeFolders() {
    const std::wstring log = m_settings.Text(kmSetting::FolderLog);
    MakeFolder(m_settings.Text(kmSetting::FolderProfile));
    MakeFolder(log);
    MakeFolder(kmNormalizePath(log) + L"kmVoxBench2");
}

void CkmVoxBenchApp::MakeProductFolders() {
    const std::wstring profile = m_settings.Text(kmSetting::FolderProfile);
    MakeFolder(profile);
    pugi::xml_document document;
    if (!document.load_file((m_programFolder + "config.xml").c_str()))
        return;
    const pugi::xml_node config = document.child("config");
    for (const pugi::xml_node product : config.children()) {
        const std::wstring name = ConvertUTF8ToUnicode(product.attribute("friendly_name").as_string());
        // A product name is one folder inside the profile folder, never a path.
        if (name.empty() || kmIsPlainFileName(name))
            MakeFolder(kmNormalizePath(profile) + name);
    }
}

bool CkmVoxBenchApp::ConflictsPass() {
    if (kmIsProcessRunning("kmCoreMic")) {
        ShowError(LangMgr().Literal("Before starting the utility, you must stop the kmCoreMic service, or "
                                    "remove kmVoxBench version 1.***!"));
        return false;
    }
    if (kmIsProcessRunning("HidUartExample")) {
        ShowError(
            LangMgr().Literal("Before starting the utility, close the HidUartExample.exe application!"));
        return false;
    }
    return true;
}

bool CkmVoxBenchApp::InitInstance(const QStringList& args) {
    bool endSilently = false;
    if (!TakeInstanceGuard(args, endSilently))
        return false;

    QApplication::setApplicationName(QStringLiteral("kmVoxBench2"));
    QApplication::setOrganizationName(QStringLiteral("KELMARINE"));
    QApplication::setDesktopFileName(QStringLiteral("kmVoxBench2"));
    if (auto* gui = qobject_cast<QApplication*>(QCoreApplication::instance()))
        kmUi::ApplyDarkTheme(*gui);

    m_settings.Load(1);
    MakeFolders();
    MakeProductFolders();
    m_settings.Load(2);

    if (!m_sa.Create()) {
        ShowError(QStringLiteral("Fail create security attributes!"));
        return false;
    }
    // The language manager: the translations found beside the program, then the
    // chosen language by its id (English when none is chosen or known).
    {
        LangMgr().LoadTranslations();
        LangMgr().SetLanguage(CLangManager::kEnglishUS);
        if (const auto language = m_settings.ReadLanguage())
            LangMgr().SetLanguage(*language);
    }
    if (!ConflictsPass())
        return false;

    m_mainFrame = std::make_unique<CMainFrame>();
    const std::wstring logFolder = kmNormalizePath(m_settings.Text(kmSetting::FolderLog)) + L"kmVoxBench2";
    m_log.CreateLogFile(logFolder, L"kmVoxBench2");
    LogInfo(L"kmVoxBench2 product version: [%ls]\n", ProductVersion().c_str());
    if (!m_mainFrame->Create()) {
        LogError(L"Cannot create main window");
        return false;
    }
    m_mainFrame->RestorePlacement();
    m_mainFrame->show();
    m_watcher.Start();
    return true;
}

CKMAudioEngine* CkmVoxBenchApp::Engine() const {
    return m_mainFrame && m_mainFrame->Session() ? &m_mainFrame->Session()->Engine() : nullptr;
}

void CkmVoxBenchApp::DestroyMainFrame() {
    m_mainFrame.reset();
}

int CkmVoxBenchApp::ExitInstance() {
    DestroyMainFrame();
    // The settings the window wrote last (placement, split) reach the store
    // before the log closes, so that a failed write is still logged.
    m_settings.Flush();
    LogInfo(L"Exit Instance ...\n");
    // The watcher ends within about 100 ms and terminates an editor it still knows.
    m_watcher.Stop();
    m_sa.Close();
    m_log.Close();
    return 0;
}

void CkmVoxBenchApp::BringToFront() {
    KM_ASSERT_UI_THREAD();
    if (!m_mainFrame)
        return;
    QWidget* target = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                        : QApplication::activeModalWidget();
    if (target == nullptr)
        target = m_mainFrame.get();
    if (target->isMinimized())
        target->setWindowState((target->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    target->show();
    target->raise();
    target->activateWindow();
}

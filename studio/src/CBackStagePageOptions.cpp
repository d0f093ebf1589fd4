/*
 * Builds the studio's options page and carries out its choices: the language and the folders for
 * logs and profiles, shown below the version details and the web site link. A choice has its Apply
 * button and its changed flag under the same Choice value. Selecting or editing sets the flag
 * through SetChanged, which also enables the button; the apply methods do nothing without the flag
 * and clear it before they store anything. A new language is stored and followed by an offer to
 * restart, while a new folder is created, stored and, for the log, used at once.
 */
#include "CBackStagePageOptions.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <iterator>

#include <kmUiKit/kmUiIcons.h>
#include <kmUiKit/kmUiTheme.h>

#include "CLangManager.h"
#include "CMainFrame.h"
#include "CkmVoxBenchApp.h"
#include "kmPlatform/CRegistryKey.h"
#include "kmSupport/kmConvert.h"
#include "kmSupport/kmPath.h"
#include "kmVersionInfo.h"

namespace {

// Texts of the page.
constexpr unsigned kTextApply = 3340;
constexpr unsigned kTextWebSite = 3345;
constexpr unsigned kTextLanguage = 3346;

// Opened under LocalMachine, while the studio's own keys on this page are under CurrentUser.
constexpr const wchar_t* kDevicesKey = L"SOFTWARE\\KELMARINE\\kmCore\\Devices";
constexpr const char* kDefaultWebSite = "https://www.kelmarine.example/";

// The version labels: caption text and the key of the version record.
struct kmVersionRow {
    unsigned captionId;
    const wchar_t* key;
};
constexpr kmVersionRow kVersionRows[] = {
    {3341, L"ProductVersion"},
    {3342, L"FileDescription"},
    {3343, L"LegalCopyright"},
    {3344, L"CompanyName"},
};

// The two folder choices.
struct kmFolderChoice {
    CBackStagePageOptions::Choice choice;
    unsigned captionId;
    kmSetting setting;
    const wchar_t* valueName;
    bool movesLog;
};
// The constructor makes one row of the page per entry, in this order. Only the log entry sets
// movesLog, which has ApplyFolder close the current log and start one in the new folder.
constexpr kmFolderChoice kFolderChoices[] = {
    {CBackStagePageOptions::LogFolder, 3347, kmSetting::FolderLog, L"FolderLog", true},
    {CBackStagePageOptions::ProfileFolder, 3348, kmSetting::FolderProfile, L"FolderProfile", false},
};

// Language has no entry and would get the log folder's row, which is why ApplyFolder turns
// Language away before it calls this.
const kmFolderChoice& FolderChoice(CBackStagePageOptions::Choice choice) {
    for (const kmFolderChoice& entry : kFolderChoices)
        if (entry.choice == choice)
            return entry;
    return kFolderChoices[0];
}

// The shared object name ties each caption to the #optionsCaption rule in the constructor's style
// sheet.
QLabel* Caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("optionsCaption"));
    return label;
}

// Both file system calls take an error code, so a failure comes back as false and not as an
// exception.
bool MakeFolder(const std::wstring& folder) {
    std::error_code ec;
    const std::filesystem::path path(ConvertUnicodeToUTF8(folder));
    std::filesystem::create_directories(path, ec);
    // create_directories returns false for a folder that already exists, so the answer comes from
    // looking at the result. A plain file of that name also gives false here.
    return std::filesystem::is_directory(path, ec);
}

} // namespace

CBackStagePageOptions::CBackStagePageOptions(CkmVoxBenchApp& app, QWidget* parent)
    : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("optionsPage"));
    // Restart and ApplyLanguage go through m_launch and m_ask and never call Qt's process or
    // message box directly. A detached process lives on after the studio closes, and the returned
    // bool says whether it started.
    m_launch = [](const QString& program, const QStringList& args, const QString& folder) {
        return QProcess::startDetached(program, args, folder);
    };
    m_ask = [](QWidget* parentWidget, const QString& text) {
        return QMessageBox::information(parentWidget, QStringLiteral("kmVoxBench2"), text,
                                        QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(MakeVersionBox());
    layout->addSpacing(18);
    layout->addWidget(Caption(ResStr(kTextLanguage), this));
    layout->addWidget(MakeLanguageRow());
    for (const kmFolderChoice& entry : kFolderChoices) {
        layout->addSpacing(12);
        layout->addWidget(Caption(ResStr(entry.captionId), this));
        layout->addWidget(MakeFolderRow(entry.choice));
    }
    layout->addStretch(1);

    const kmUi::ThemeColors& c = kmUi::Colors();
    setStyleSheet(QStringLiteral("#optionsCaption { color: %1; font-weight: bold; }"
                                 "#optionsVersionValue { color: %2; }")
                      .arg(c.text.name(), c.textDim.name()));
    // Runs after all the rows are made, since it dereferences each button. The width is measured
    // from the text, whose length depends on the language, with 32 pixels added as room around it.
    for (QPushButton* apply : m_apply) {
        apply->setMinimumWidth(apply->fontMetrics().horizontalAdvance(apply->text()) + 32);
        apply->setEnabled(false);
    }
}

// Takes the address from the "WebSite" value if it passes the checks below, else the built-in
// default. A missing key or value leaves the address empty, which ends in the default too.
QString CBackStagePageOptions::WebSiteAddress(CkmVoxBenchApp& app) {
    std::wstring address;
    CRegistryKey key;
    if (app.Settings()
            .Store()
            .OpenKey(kmRegHive::CurrentUser, std::wstring(KM_STUDIO_KEY) + L"\\Settings", KEY_READ, key)
            .ok())
        key.QueryString(L"WebSite", address);
    // Strict mode makes a malformed address invalid where the tolerant mode would try to correct
    // it.
    const QUrl url(QString::fromStdWString(address), QUrl::StrictMode);
    // The link opens in the user's browser: nothing but a web address is offered.
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
        !url.host().isEmpty())
        return url.toString();
    return QString::fromLatin1(kDefaultWebSite);
}

QWidget* CBackStagePageOptions::MakeVersionBox() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);
    auto* logo = new QLabel(box);
    logo->setObjectName(QStringLiteral("optionsLogo"));
    // Rendered for the screen's pixel ratio to stay sharp on dense displays, while the label keeps
    // its 72 by 72 logical size.
    logo->setPixmap(
        kmUi::SvgPixmap(QStringLiteral(":/studio/icons/app.svg"), QSize(72, 72), devicePixelRatioF()));
    logo->setFixedSize(72, 72);
    row->addWidget(logo, 0, Qt::AlignTop);

    auto* form = new QFormLayout;
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(6);
    form->setLabelAlignment(Qt::AlignLeft);
    for (const kmVersionRow& entry : kVersionRows) {
        auto* value = new QLabel(QString::fromStdWString(kmStudioVersionString(entry.key)), box);
        value->setObjectName(QStringLiteral("optionsVersionValue"));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(ResStr(entry.captionId), value);
    }
    const QString address = WebSiteAddress(m_app);
    // The address is escaped because it goes into rich text, where a quote or an ampersand would
    // disturb the markup. The three arguments are given in one call, which replaces them in a
    // single pass; with chained calls a %20 in the address could be taken for a placeholder.
    m_webSite = new QLabel(
        QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%3</a>")
            .arg(address.toHtmlEscaped(), kmUi::Colors().accent.lighter(140).name(), address.toHtmlEscaped()),
        box);
    m_webSite->setTextFormat(Qt::RichText);
    m_webSite->setOpenExternalLinks(true);
    m_webSite->setTextInteractionFlags(Qt::TextBrowserInteraction);
    form->addRow(ResStr(kTextWebSite), m_webSite);
    row->addLayout(form, 1);
    return box;
}

QWidget* CBackStagePageOptions::MakeLanguageRow() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    m_language = new QComboBox(box);
    m_language->setObjectName(QStringLiteral("optionsLanguage"));
    row->addWidget(m_language, 1);
    m_apply[Language] = new QPushButton(ResStr(kTextApply), box);
    row->addWidget(m_apply[Language]);
    // The activated signal comes only from the user's own choice, so filling the list does not
    // mark the language as changed.
    FillLanguages();
    // Every choice counts, the same language again included.
    connect(m_language, &QComboBox::activated, this, &CBackStagePageOptions::OnLanguageChosen);
    connect(m_apply[Language], &QPushButton::clicked, this, &CBackStagePageOptions::ApplyLanguage);
    return box;
}

// Stores the field and its two buttons under `choice`. The lambdas capture `choice` by value, as
// they run long after this method has returned.
QWidget* CBackStagePageOptions::MakeFolderRow(Choice choice) {
    const kmFolderChoice& entry = FolderChoice(choice);
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    m_folders[choice] = new QLineEdit(QString::fromStdWString(m_app.Settings().Text(entry.setting)), box);
    row->addWidget(m_folders[choice], 1);
    // The caption stands above the row; the field and its "..." carry it for a screen reader.
    const QString caption =
        ResStr(entry.captionId).remove(QLatin1Char('&')).remove(QLatin1Char(':')).trimmed();
    // The caption loses its mnemonic sign and colon first: "&Name:" would be read as "Name".
    m_folders[choice]->setAccessibleName(caption);
    m_browse[choice] = new QPushButton(QStringLiteral("..."), box);
    m_browse[choice]->setAccessibleName(LangMgr().Literal("Browse: %1").arg(caption));
    // Measured for four dots though the button shows three, which leaves some room in any font.
    m_browse[choice]->setFixedWidth(
        m_browse[choice]->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 24);
    row->addWidget(m_browse[choice]);
    m_apply[choice] = new QPushButton(ResStr(kTextApply), box);
    row->addWidget(m_apply[choice]);
    // The Apply button follows whether the field holds a folder.
    connect(m_folders[choice], &QLineEdit::textEdited, this,
            [this, choice](const QString& text) { SetChanged(choice, !text.isEmpty()); });
    connect(m_browse[choice], &QPushButton::clicked, this, [this, choice] { OnBrowse(choice); });
    connect(m_apply[choice], &QPushButton::clicked, this, [this, choice] { ApplyFolder(choice); });
    return box;
}

// Selects the language in use, or US English when the manager reports 0. With no translations the
// list still gets one entry, so the box is not empty.
void CBackStagePageOptions::FillLanguages() {
    const unsigned current = LangMgr().Language() != 0 ? LangMgr().Language() : CLangManager::kEnglishUS;
    m_selectedLanguage = current;
    const std::vector<kmTranslation> translations = LangMgr().Translations();
    if (translations.empty()) {
        m_language->addItem(QStringLiteral("Default English US"), current);
        m_language->setCurrentIndex(0);
        return;
    }
    for (const kmTranslation& translation : translations)
        m_language->addItem(translation.name, translation.language);
    // findData gives -1 when the current language is not in the list, and the box then shows no
    // selection.
    m_language->setCurrentIndex(m_language->findData(current));
}

// Flag and button change together here, so an enabled Apply button always finds its flag set.
void CBackStagePageOptions::SetChanged(Choice choice, bool changed) {
    m_changed[choice] = changed;
    m_apply[choice]->setEnabled(changed);
}

void CBackStagePageOptions::OnLanguageChosen(int index) {
    if (index < 0)
        return;
    // The language id travels as the item's data, so the order and the names of the list do not
    // matter.
    m_selectedLanguage = m_language->itemData(index).toUInt();
    SetChanged(Language, true);
}

void CBackStagePageOptions::OnBrowse(Choice choice) {
    const QString start = QString::fromStdWString(m_app.Settings().Text(FolderChoice(choice).setting));
    const QString folder =
        QFileDialog::getExistingDirectory(this, ResStr(FolderChoice(choice).captionId), start);
    // An empty result means the dialog was cancelled; the field and the flag stay as they are.
    if (folder.isEmpty())
        return;
    m_folders[choice]->setText(folder);
    // Needed because textEdited is not sent for setText, so the connection made in MakeFolderRow
    // does not see this change.
    SetChanged(choice, true);
}

void CBackStagePageOptions::ApplyLanguage() {
    if (!m_changed[Language])
        return;
    SetChanged(Language, false);
    CRegistryKey program;
    CRegistryKey settings;
    const CRegistryStore& store = m_app.Settings().Store();
    if (store.CreateKey(kmRegHive::CurrentUser, KM_STUDIO_KEY, KEY_READ | KEY_WRITE, program).ok() &&
        program.CreateSubKey(L"Settings", KEY_READ | KEY_WRITE, settings).ok())
        settings.SetDword(L"UILanguage", m_selectedLanguage);
    m_app.LogInfo(L"Options: language %u chosen", m_selectedLanguage);
    // The page's labels were filled when it was built, so they keep the old language until the
    // restart. Cancel only skips the restart and undoes nothing that was stored.
    if (m_ask(this, ResStr(3314)))
        Restart();
}

// Starts the new process first and closes this one only if that worked, so both run side by side
// for a moment.
void CBackStagePageOptions::Restart() {
    const QString program = QCoreApplication::applicationFilePath();
    const QString folder = QCoreApplication::applicationDirPath();
    if (!m_launch(program, {QStringLiteral("restart")}, folder)) {
        // Closing now would leave the user with no studio at all.
        m_app.LogError(L"Options: cannot start %ls for the restart", program.toStdWString().c_str());
        return;
    }
    m_app.LogInfo(L"Options: restart");
    // Queued, so the window closes from the event loop after the button's click handler has
    // returned.
    if (CMainFrame* frame = m_app.MainFrame())
        QMetaObject::invokeMethod(frame, &QWidget::close, Qt::QueuedConnection);
}

// The steps depend on their order: the folder must exist before the studio's own setting names it
// and before the log moves into it.
void CBackStagePageOptions::ApplyFolder(Choice choice) {
    if (choice == Language || !m_changed[choice])
        return;
    const kmFolderChoice& entry = FolderChoice(choice);
    SetChanged(choice, false);
    const std::wstring folder = m_folders[choice]->text().toStdWString();
    CRegistryKey devices;
    if (!m_app.Settings()
             .Store()
             .CreateKey(kmRegHive::LocalMachine, kDevicesKey, KEY_READ | KEY_WRITE, devices)
             .ok() ||
        !devices.SetString(entry.valueName, folder).ok())
        return;
    if (!MakeFolder(folder)) {
        // The studio keeps the folder it has: a log or profiles in a folder that
        // cannot exist would be lost.
        m_app.LogError(L"Options: cannot create the folder [%ls]", folder.c_str());
        return;
    }
    // Kept for the next start of both programs, which read their folders here.
    m_app.Settings().SetText(entry.setting, folder);
    m_app.LogInfo(L"Options: %ls [%ls]", entry.valueName, folder.c_str());
    if (entry.movesLog) {
        // The line logged just above still goes to the old log, and the one below follows the
        // switch, so both record the change.
        m_app.Log().Close();
        // The file name is joined on directly, so this relies on kmNormalizePath ending the folder
        // with a separator.
        m_app.Log().CreateLogFile(kmNormalizePath(folder) + L"kmVoxBench2", L"kmVoxBench2");
        m_app.LogInfo(L"Options: log folder [%ls]", folder.c_str());
    }
}

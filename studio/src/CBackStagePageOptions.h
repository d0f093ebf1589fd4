// The "Options" page of the ribbon's backstage view: the program's version
// information with the maker's web site, the user-interface language, the log
// folder and the profile folder. Each of the three choices has its own "Apply"
// button, enabled only while that choice is changed and not yet applied.
//
// A language takes effect after a restart: Apply stores the language id under
// the user's "Settings", asks to restart and, on OK, starts the program's own
// executable with the argument "restart" and closes the main window. A folder
// takes effect at once: Apply writes it to the local machine's
// "SOFTWARE\KELMARINE\kmCore\Devices" and, when that succeeded, to the user's
// "Settings" (so that the studio and the editor keep it at their next start),
// creates it and makes it the studio's folder (the log moves into it).
#pragma once

#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>

class CkmVoxBenchApp;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CBackStagePageOptions : public QWidget {
    Q_OBJECT
public:
    enum Choice { Language, LogFolder, ProfileFolder, ChoiceCount };

    // Starts `program` with the argument vector `args` in `folder`, detached
    // from this process; true when it started.
    using Launcher =
        std::function<bool(const QString& program, const QStringList& args, const QString& folder)>;
    // Asks `text` with OK and Cancel; true for OK.
    using Question = std::function<bool(QWidget* parent, const QString& text)>;

    explicit CBackStagePageOptions(CkmVoxBenchApp& app, QWidget* parent = nullptr);

    // The defaults start a real process and show a message box; tests put
    // their own in.
    void SetLauncher(Launcher launcher) { m_launch = std::move(launcher); }
    void SetQuestion(Question question) { m_ask = std::move(question); }

    QComboBox* LanguageBox() const { return m_language; }
    QLineEdit* FolderEdit(Choice choice) const { return m_folders[choice]; }
    QPushButton* BrowseButton(Choice choice) const { return m_browse[choice]; }
    QPushButton* ApplyButton(Choice choice) const { return m_apply[choice]; }
    bool IsChanged(Choice choice) const { return m_changed[choice]; }
    unsigned SelectedLanguage() const { return m_selectedLanguage; }
    QLabel* WebSiteLink() const { return m_webSite; }

    // The maker's web address: the value "WebSite" of the user's "Settings",
    // else the built-in address. Only http and https addresses are shown.
    static QString WebSiteAddress(CkmVoxBenchApp& app);

public slots:
    void ApplyLanguage();
    void ApplyFolder(Choice choice);

private:
    QWidget* MakeVersionBox();
    QWidget* MakeLanguageRow();
    QWidget* MakeFolderRow(Choice choice);
    void FillLanguages();
    void SetChanged(Choice choice, bool changed);
    void OnLanguageChosen(int index);
    void OnBrowse(Choice choice);
    void Restart();

    CkmVoxBenchApp& m_app;
    Launcher m_launch;
    Question m_ask;
    QComboBox* m_language = nullptr;
    QLabel* m_webSite = nullptr;
    std::array<QLineEdit*, ChoiceCount> m_folders{};
    std::array<QPushButton*, ChoiceCount> m_browse{};
    std::array<QPushButton*, ChoiceCount> m_apply{};
    std::array<bool, ChoiceCount> m_changed{};
    unsigned m_selectedLanguage = 0;
};

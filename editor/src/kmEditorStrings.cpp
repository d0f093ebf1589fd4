#include "kmEditor/kmEditorStrings.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTranslator>

#include <map>

#include "kmEditor/kmUserRegistry.h"
#include "kmEditorCore/CProfileApplyFlow.h"
#include "kmEditorCore/kmEditorSettings.h"

namespace {

constexpr const char* kContext = "DspTuner1";

struct TextEntry {
    int id;
    const char* english;
};

// clang-format off
constexpr TextEntry kTexts[] = {
    {160, "Profile\nProfile list"},
    {161, "Save profile\nSave"},
    {162, "Save profile as\nSave as"},
    {163, "Rename profile\nRename"},
    {164, "Remove profile\nRemove"},
    {165, "Apply profile\nApply"},
    {166, "Reset device\nReset"},
    {400, " DSP Volume\\ALC "},
    {401, " LPF\\HPF 1\\HPF 2 "},
    {402, " Equalizer"},
    {403, " Beam\\Zoom\\Direction volume "},
    {404, " Output analog volume "},
    {405, " Power Out Loop "},
    {1178, "Select Profile"},
    {1181, "Apply selected profile"},
    {1182, "Apply profile status:"},
    {1183, "Close"},
    {3270, "Profile name:"},
    {3687, "Reset hardware settings to default ?"},
    {3688, "Wait for reset and restart device ..."},
    {3689, "Apply data selected profile ?"},
    {3690, "Device %s was removed"},
};
// clang-format on

// Every text by id: the table above and the four texts of each apply step.
const std::map<int, QString>& EnglishTexts() {
    static const std::map<int, QString> texts = [] {
        std::map<int, QString> m;
        for (const TextEntry& e : kTexts)
            m[e.id] = QString::fromUtf8(e.english);
        for (const kmApplyStep& step : kmApplySteps()) {
            const wchar_t* english[4] = {step.startText, step.successText, step.errorText, step.retryText};
            for (size_t k = 0; k < 4; ++k)
                m[step.textIds[k]] = QString::fromWCharArray(english[k]);
        }
        return m;
    }();
    return texts;
}

} // namespace

QString kmEditorText(int id) {
    const auto& texts = EnglishTexts();
    const auto it = texts.find(id);
    if (it == texts.end())
        return {};
    return QCoreApplication::translate(kContext, it->second.toUtf8().constData());
}

QString kmEditorTextPart(int id, int part) {
    return kmEditorText(id).split(QLatin1Char('\n')).value(part);
}

QString kmEditorLiteral(const char* english) {
    return QCoreApplication::translate(kContext, english);
}

QString kmLoadEditorLanguage(QTranslator& translator) {
    const auto index = kmReadUserDword(KM_SETTINGS_KEY, L"UILanguage");
    const auto names = kmReadUserStrings(KM_SETTINGS_KEY, L"Translations");
    if (!index || !names || *index >= names->size())
        return QStringLiteral("en");
    const QString name = QString::fromStdWString((*names)[*index]);
    // Only a plain language name may pick a file: nothing of it can lead out of the folder.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z]{2,3}([_-][A-Za-z0-9]{2,8})?$"));
    if (!plain.match(name).hasMatch())
        return QStringLiteral("en");
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    if (!translator.load(QStringLiteral("DspTuner1_") + name, folder))
        return QStringLiteral("en");
    QCoreApplication::installTranslator(&translator);
    return name;
}

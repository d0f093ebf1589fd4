/*
 * Supplies the editor's texts in the user's language. A text is found by its id in a map of
 * English texts, or given directly as an English literal; either way the English is the key by
 * which QCoreApplication looks up the translation. Until kmLoadEditorLanguage has installed a
 * translator, and for a text that has no translation, the English itself comes back.
 */
#include "kmEditor/kmEditorStrings.h"

#include <QCoreApplication>
#include <QTranslator>

#include <map>

#include <kmUiKit/kmUiLanguage.h>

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
        // The steps come after the table, so a step whose id is also in the table replaces that
        // text.
        for (const kmApplyStep& step : kmApplySteps()) {
            // Position k here is paired with textIds[k], so the order start, success, error, retry
            // must match the one in the step.
            const wchar_t* english[4] = {step.startText, step.successText, step.errorText, step.retryText};
            for (size_t k = 0; k < 4; ++k)
                m[step.textIds[k]] = QString::fromWCharArray(english[k]);
        }
        return m;
    }();
    return texts;
}

} // namespace

const std::map<int, QString>& kmEditorEnglishTexts() {
    return EnglishTexts();
}

QString kmEditorText(int id) {
    const auto& texts = EnglishTexts();
    const auto it = texts.find(id);
    if (it == texts.end())
        return {};
    // The key is the whole English text with its line break: "Save profile\nSave" is translated as
    // one entry and split afterwards.
    return QCoreApplication::translate(kContext, it->second.toUtf8().constData());
}

QString kmEditorTextPart(int id, int part) {
    // Of "Save profile\nSave", part 0 is "Save profile" and part 1 is "Save"; a part that does not
    // exist, or an unknown id, gives an empty string.
    return kmEditorText(id).split(QLatin1Char('\n')).value(part);
}

QString kmEditorLiteral(const char* english) {
    return QCoreApplication::translate(kContext, english);
}

// Returns the name of the language in use, "en_US" when no language is stored, its id is unknown
// or its translation does not load. The application keeps a mere pointer to the translator, so the
// caller must keep it alive as long as texts are needed.
QString kmLoadEditorLanguage(QTranslator& translator) {
    const auto language = kmReadUserDword(KM_SETTINGS_KEY, L"UILanguage");
    const kmUi::LanguageInfo* info = language ? kmUi::LanguageById(*language) : nullptr;
    if (info == nullptr || !kmUi::LoadTranslation(translator, QString::fromLatin1(kContext), info->id))
        return QStringLiteral("en_US");
    QCoreApplication::installTranslator(&translator);
    return QString::fromLatin1(info->name);
}

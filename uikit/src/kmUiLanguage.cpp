/*
 * Keeps the table of offered languages and loads a program's translation for one of them, looking
 * up the id, building the file name from the table and trying each folder in turn.
 */
#include "kmUiKit/kmUiLanguage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTranslator>

#include <iterator>

namespace kmUi {

namespace {

constexpr LanguageInfo kLanguages[] = {
    {kLanguageEnglishUS, "en_US", "English (United States)"},
    {kLanguageGerman, "de", "Deutsch"},
};

} // namespace

const LanguageInfo* Languages(int& count) {
    count = static_cast<int>(std::size(kLanguages));
    return kLanguages;
}

// The pointer refers to the static table, so it stays valid and must not be freed; an unknown id
// gives null.
const LanguageInfo* LanguageById(unsigned id) {
    for (const LanguageInfo& language : kLanguages)
        if (language.id == id)
            return &language;
    return nullptr;
}

QStringList TranslationFolders() {
    QStringList folders;
    // applicationDirPath needs an application object, so without one this folder is left out.
    if (QCoreApplication::instance() != nullptr)
        folders << QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
#ifdef KM_BUILD_TRANSLATIONS_DIR
    folders << QStringLiteral(KM_BUILD_TRANSLATIONS_DIR);
#endif
    return folders;
}

bool LoadTranslation(QTranslator& translator, const QString& program, unsigned id) {
    const LanguageInfo* language = LanguageById(id);
    // English returns false without a search, just as an unknown id does, so false alone does not
    // mean a failure.
    if (language == nullptr || id == kLanguageEnglishUS)
        return false;
    // Program "studio" with German gives "studio_de.qm".
    const QString file =
        program + QLatin1Char('_') + QString::fromLatin1(language->name) + QStringLiteral(".qm");
    // The first folder with a loadable file wins; a file that exists but fails to load does not
    // end the search.
    for (const QString& folder : TranslationFolders()) {
        const QString path = folder + QLatin1Char('/') + file;
        if (QFileInfo::exists(path) && translator.load(path))
            return true;
    }
    return false;
}

} // namespace kmUi

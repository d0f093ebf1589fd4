#pragma once
// The languages the two programs can speak, by Windows language id, and where
// their translations are found. A translation is a Qt translation file
// "<program>_<name>.qm" (for example "kmVoxBench2_de.qm") in the folder
// "translations" beside the program, or in the build tree's translation folder
// (so that tests and programs run from any build folder find them). Only names
// of this table are ever put into a file name.

#include <kmUiKit/kmUiKitExport.h>

#include <QString>
#include <QStringList>

class QTranslator;

namespace kmUi {

inline constexpr unsigned kLanguageEnglishUS = 1033;
inline constexpr unsigned kLanguageGerman = 1031;

struct LanguageInfo {
    unsigned id;             // Windows language id
    const char* name;        // file name part and locale name
    const char* displayName; // as the language names itself
};

// The table of known languages, English (United States) first.
KMUIKIT_API const LanguageInfo* Languages(int& count);
// The entry of a language id, or null for an id the table does not know.
KMUIKIT_API const LanguageInfo* LanguageById(unsigned id);

// The folders searched for translation files, in order.
KMUIKIT_API QStringList TranslationFolders();

// Loads the translation of `program` for language `id` into `translator`;
// false when the language is unknown, built in (English) or has no file.
KMUIKIT_API bool LoadTranslation(QTranslator& translator, const QString& program, unsigned id);

} // namespace kmUi

// The studio's texts by id. The English table is compiled in; a translation is
// a second table for a language id, laid over it (ids it lacks fall back to
// English). The chosen language and the list of translations live in the
// studio's settings ("UILanguage", "Translations").
#pragma once

#include <QString>

#include <map>

class CLangManager {
public:
    static constexpr unsigned kEnglishUS = 1033;

    CLangManager();

    // The text of an id in the current language; `fallback` (else an empty
    // text) for an id no table knows.
    QString Text(unsigned id, const QString& fallback = {}) const;
    bool Has(unsigned id) const;

    unsigned Language() const { return m_language; }
    // Adds (or replaces) a translation of some ids for a language.
    void AddTranslation(unsigned language, std::map<unsigned, QString> texts);
    // Chooses the language; an unknown id keeps English. True when it is known.
    bool SetLanguage(unsigned language);

    // Every id of the English table, in ascending order (for tests and tools).
    std::map<unsigned, QString> English() const { return m_english; }

private:
    std::map<unsigned, QString> m_english;
    std::map<unsigned, std::map<unsigned, QString>> m_translations;
    unsigned m_language = kEnglishUS;
};

// The studio's language manager (one per process).
CLangManager& LangMgr();
// Shortcut: the text of an id in the current language.
QString ResStr(unsigned id, const QString& fallback = {});

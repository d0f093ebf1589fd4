// The studio's texts by id. The English table is compiled in; a translation is
// a second table for a language id, laid over it (ids it lacks fall back to
// English). Translations come from Qt translation files "kmVoxBench2_<name>.qm"
// (kmUi::LoadTranslation), whose source texts are the English texts of this
// table in the context "kmVoxBench2". The chosen language id lives in the
// studio's settings ("UILanguage").
#pragma once

#include <QString>

#include <map>
#include <memory>
#include <vector>

class QTranslator;

// One language the manager can show.
struct kmTranslation {
    unsigned language;
    QString name;
};

class CLangManager {
public:
    static constexpr unsigned kEnglishUS = 1033;

    CLangManager();
    ~CLangManager();
    CLangManager(const CLangManager&) = delete;
    CLangManager& operator=(const CLangManager&) = delete;

    // Loads every translation of the language table that has a file; the
    // number loaded.
    int LoadTranslations();
    // The languages to choose from: English first, then the loaded
    // translations; empty while no translation is loaded.
    std::vector<kmTranslation> Translations() const;
    // A text without an id (the English text as it stands), in the current language.
    QString Literal(const char* english) const;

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
    // The 50 shade names of the colour grid, made of a theme colour's name and
    // "Darker"/"Lighter" in the language of `texts`.
    template <typename Translate>
    static void AddShades(std::map<unsigned, QString>& texts, Translate translate);

    std::map<unsigned, QString> m_english;
    std::map<unsigned, std::map<unsigned, QString>> m_translations;
    std::map<unsigned, std::unique_ptr<QTranslator>> m_translators; // for texts without an id
    unsigned m_language = kEnglishUS;
};

// The studio's language manager (one per process).
CLangManager& LangMgr();
// Shortcut: the text of an id in the current language.
QString ResStr(unsigned id, const QString& fallback = {});

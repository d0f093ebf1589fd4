/*
 * Looks up the studio's texts by number in the chosen language, with a compiled-in English table
 * underneath. The constructor fills the English map; LoadTranslations builds a further map per
 * language by passing each English text through a QTranslator, and keeps the translator for texts
 * that have no number. Text searches the chosen language's map, then English, then the caller's
 * fallback, while Literal asks the translator directly. SetLanguage accepts a language other than
 * English only once its map has been added, so loading comes first.
 */
#include "CLangManager.h"

#include <QTranslator>

#include <kmUiKit/kmUiLanguage.h>

#include "kmColorLists.h"
#include "kmStudioIds.h"

#include <utility>

namespace {

// Used both as the context of each lookup and as the name given to kmUi::LoadTranslation; with
// another word here the existing translations would no longer be found.
constexpr const char* kContext = "kmVoxBench2";

// The text doubles as the lookup key of the translations. Rewording an English text here loses its
// translation until the translation files carry the new wording, and the item shows in English
// until then.
struct kmTextEntry {
    unsigned id;
    const char* text;
};

// The English texts of the studio, by id.
constexpr kmTextEntry kEnglish[] = {
    {3007, "Initializes OLE support for the application it has failed !"},
    {3008, "This application does not support the Classic Theme Windows !"},
    {3010, "&More Colors..."},
    {3011, "More Colors"},
    {3012, "Theme Colors"},
    {3013, "Standard Colors"},
    {3014, "Window function:"},
    {3015, "Spectrum bound:"},
    {3016, "Select wave scale(10 msec by pixel):"},
    {3017, "Rectangular"},
    {3018, "Bartlett"},
    {3019, "Hamming"},
    {3020, "Hanning"},
    {3021, "Blackman"},
    {3022, "Blackman-Harris"},
    {3023, "Welch"},
    {3024, "Gaussian a=2.5"},
    {3025, "Gaussian a=3.5"},
    {3026, "Gaussian a=4.5"},
    {3027, "1 pixel 480"},
    {3028, "2 pixel 240"},
    {3029, "4 pixel 120"},
    {3030, "8 pixel 60"},
    {3031, "20 pixel 24"},
    {3032, "40 pixel 12"},
    {3033, "80 pixel 6"},
    {3034, "160 pixel 3"},
    {3035, "320 pixel 1"},
    {3050, "White, Background 1"},
    {3051, "Black, Text 1"},
    {3052, "Tan, Background 2"},
    {3053, "Dark Blue, Text 2"},
    {3054, "Blue, Accent 1"},
    {3055, "Red, Accent 2"},
    {3056, "Olive Green, Accent 3"},
    {3057, "Purple, Accent 4"},
    {3058, "Aqua, Accent 5"},
    {3059, "Orange, Accent 6"},
    {3060, "Dark Red"},
    {3061, "Red"},
    {3062, "Orange"},
    {3063, "Yellow"},
    {3064, "Light Green"},
    {3065, "Green"},
    {3066, "Light Blue"},
    {3067, "Blue"},
    {3068, "Black"},
    {3069, "Purple"},
    {3314, "To change the language, you need to restart the application!\nRestart the application now?"},
    {3320, "Main"},
    {3321, "Click here to see and change options"},
    {3322, "Options"},
    {3323, "E&xit"},
    {3324, "The version of the installed software %u.%u.%u is less than on the manufacturer's website "
           "%u.%u.%u.\nIt is recommended to update the software. Download the new version of the software ?"},
    {3340, "Apply"},
    {3341, "Version:"},
    {3342, "Description:"},
    {3343, "Copyright:"},
    {3344, "Company:"},
    {3345, "Web site:"},
    {3346, "Select language user inteface:"},
    {3347, "Set folder for save application log files:"},
    {3348, "Set folder for save application profile files:"},
    {4000, "Preview"},
    {4002, "Waveform"},
    {4003, "Spectrum"},
    {4010, "Device"},
    {4012, "Color common"},
    {4013, "Audio monitor"},
    {4014, "Waveform"},
    {4015, "Mode"},
    {4016, "Options"},
    {4017, "Draw mode"},
    {4019, "Transform plugins"},
    {4020, "Color peak"},
    {4021, "Color waveform"},
    {4022, "Spectrum input"},
    {4026, "Waveform direction"},
    {4030, "Plugins"},
    {4031, "Select transform plugin"},
    {4032, "Test"},
    {32900, "Input"},
    {32908, "Spectrum"},
    {32909, "Colour of the input spectrum curve and of its translucent fill."},
    {32912, "Opacity"},
    {32913, "How strongly the area under the input spectrum is filled."},
    {32916, "Color hold"},
    {32917, "Colour of the input spectrum's peak-hold line."},
    {32920, "Show hold"},
    {32930, "Reverse"},
    {32931, "The newest sound enters at the right edge and moves to the left."},
    {32932, "Fast forward"},
    {32933, "The newest sound enters at the left edge and moves to the right."},
    {33001, "Refresh"},
    {33007, "Axis"},
    {33008, "Background"},
    {33011, "Normal"},
    {33012, "Mid"},
    {33013, "Max"},
    {33015, "LPF"},
    {33016, "HPF1"},
    {33017, "HPF2"},
    {33018, "EQ"},
    {33019, "Log"},
    {33020, "Line"},
    {33021, "Lines"},
    {33022, "Bars"},
    {33024, "Device:"},
    {33025, "Preview"},
    {33036, "Show LPF"},
    {33037, "Show HPF1"},
    {33038, "Show HPF2"},
    {33039, "Show EQ"},
    {33040, "Show LPF [V2]"},
    {33041, "Show HPF1 [V2]"},
    {33042, "Show HPF2 [V2]"},
    {33043, "Show EQ [V2]"},
    {33107, "Colour of the grid lines and scales of the waveform and spectrum views."},
    {33108, "Background colour of the waveform and spectrum views."},
    {33109, "Colour of the input waveform."},
    {33111, "Colour of the peak meter below -10 dB."},
    {33112, "Colour of the peak meter from -10 dB to -5 dB."},
    {33113, "Colour of the peak meter above -5 dB."},
    {33114, "Draw the waveform on a logarithmic (meter) scale."},
    {33115, "Draw the waveform on a linear scale."},
    {33116, "Draw the spectrum as a line through every band."},
    {33117, "Draw the spectrum as flat bars, one per band."},
    {33119, "The output device that plays the monitored microphone."},
    {33120, "Play the monitored microphone on the output device."},
    {33134, "HPF\\LPF spectrum label"},
    {33135, "Colour of the low-pass filter marks on the spectrum."},
    {33136, "Colour of the first high-pass filter marks on the spectrum."},
    {33137, "Colour of the second high-pass filter marks on the spectrum."},
    {33138, "Colour of the equaliser band marks on the spectrum."},
    {33140, "Mark the low-pass filter frequencies on the spectrum."},
    {33141, "Mark the first high-pass filter frequencies on the spectrum."},
    {33142, "Mark the second high-pass filter frequencies on the spectrum."},
    {33143, "Mark the equaliser band frequencies on the spectrum."},
    {33144, "Mark the low-pass filter frequencies of second-generation microphones."},
    {33145, "Mark the first high-pass filter frequencies of second-generation microphones."},
    {33146, "Mark the second high-pass filter frequencies of second-generation microphones."},
    {33147, "Mark the equaliser band frequencies of second-generation microphones."},
    {33160, "Record 10 s"},
    {33161, "Play"},
    {33162, "Open folder"},
    {33163, "Room check"},
    {33164, "Record 10 seconds of the monitored microphone into the recordings folder."},
    {33165, "Play the last recording through the chosen output; monitoring pauses meanwhile."},
    {33166, "Open the folder of the recordings."},
    {33167, "Check the room: noise, hum, hiss, level, and what to change on the microphone."},
};

} // namespace

CLangManager::CLangManager() {
    // The table goes in before the shades, because AddShades reads the theme colour names from the
    // same map that it extends.
    for (const kmTextEntry& entry : kEnglish)
        m_english[entry.id] = QString::fromUtf8(entry.text);
    AddShades(m_english, [](const char* english) { return QString::fromUtf8(english); });
}

// Defined here, where QTranslator is a complete type: the header only declares it, and the
// unique_ptr members need the full type to delete it.
CLangManager::~CLangManager() = default;

// Makes the shade names from the theme colour names already in the map, so those must be in place
// first. The translate function supplies the two words in the map's language. The grid is stored
// row by row: row 2, column 3 goes to TextShadeFirst + 23.
template <typename Translate>
void CLangManager::AddShades(std::map<unsigned, QString>& texts, Translate translate) {
    const QString darker = translate("Darker");
    const QString lighter = translate("Lighter");
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 10; ++column) {
            const kmShadeStep step = kmShadeStepOf(row, column);
            const auto theme = texts.find(kmId::TextThemeColorFirst + column);
            // A theme colour without a translation gets no shade entries in this map, so Text
            // falls back to the whole English shade name instead of one with mixed languages.
            if (theme == texts.end())
                continue;
            // The last percent sign of the pattern is printed as it stands: a lighter step of 40
            // on "Blue, Accent 1" reads "Blue, Accent 1, Lighter 40%".
            texts[kmId::TextShadeFirst + row * 10 + column] =
                QStringLiteral("%1, %2 %3%")
                    .arg(theme->second, step.darker ? darker : lighter)
                    .arg(step.percent);
        }
}

// A language whose file cannot be loaded is skipped, and neither map gets an entry for it here.
// Calling this again replaces the table and the translator of each language that loads.
int CLangManager::LoadTranslations() {
    int count = 0;
    const kmUi::LanguageInfo* languages = kmUi::Languages(count);
    int loaded = 0;
    for (int i = 0; i < count; ++i) {
        auto translator = std::make_unique<QTranslator>();
        if (!kmUi::LoadTranslation(*translator, QString::fromLatin1(kContext), languages[i].id))
            continue;
        std::map<unsigned, QString> texts;
        for (const kmTextEntry& entry : kEnglish) {
            const QString text = translator->translate(kContext, entry.text);
            // QTranslator returns an empty string for a text it lacks. Leaving the id out lets
            // Text fall back to English for that id alone; an empty entry would be found and shown
            // as a blank.
            if (!text.isEmpty())
                texts[entry.id] = text;
        }
        const QTranslator& t = *translator;
        AddShades(texts, [&t](const char* english) {
            const QString text = t.translate(kContext, english);
            // Unlike the texts above, a missing "Darker" or "Lighter" is replaced by English at
            // once, since it becomes part of a longer name that would otherwise have a gap.
            return text.isEmpty() ? QString::fromUtf8(english) : text;
        });
        AddTranslation(languages[i].id, std::move(texts));
        // Moved into the member once this round is done with it; Literal needs the translator for
        // as long as the language can be chosen.
        m_translators[languages[i].id] = std::move(translator);
        ++loaded;
    }
    return loaded;
}

std::vector<kmTranslation> CLangManager::Translations() const {
    std::vector<kmTranslation> list;
    if (m_translations.empty())
        return list;
    // English is built in; it stays on the list so that the user can go back to it.
    int count = 0;
    const kmUi::LanguageInfo* languages = kmUi::Languages(count);
    // The order is that of the kmUi language table. A language added through AddTranslation that
    // this table lacks is not listed, although SetLanguage accepts it.
    for (int i = 0; i < count; ++i)
        if (languages[i].id == kEnglishUS || m_translations.count(languages[i].id) != 0)
            list.push_back({languages[i].id, QString::fromUtf8(languages[i].displayName)});
    return list;
}

QString CLangManager::Literal(const char* english) const {
    // A language without a translator, such as one added through AddTranslation alone, gives back
    // the English text.
    if (auto translator = m_translators.find(m_language); translator != m_translators.end()) {
        const QString text = translator->second->translate(kContext, english);
        if (!text.isEmpty())
            return text;
    }
    return QString::fromUtf8(english);
}

QString CLangManager::Text(unsigned id, const QString& fallback) const {
    if (auto language = m_translations.find(m_language); language != m_translations.end())
        if (auto text = language->second.find(id); text != language->second.end())
            return text->second;
    if (auto text = m_english.find(id); text != m_english.end())
        return text->second;
    // The fallback goes through Literal, so it can be translated too if it is an English source
    // text. The temporary UTF-8 array lives until the end of this expression, long enough for the
    // call.
    return fallback.isEmpty() ? fallback : Literal(fallback.toUtf8().constData());
}

// Asks the English map alone: an id that exists only in a translation gives false, though Text
// would find it.
bool CLangManager::Has(unsigned id) const {
    return m_english.count(id) != 0;
}

void CLangManager::AddTranslation(unsigned language, std::map<unsigned, QString> texts) {
    // Replaces the language's whole table; ids of an earlier one are not merged in.
    m_translations[language] = std::move(texts);
}

bool CLangManager::SetLanguage(unsigned language) {
    // English needs no entry in m_translations, because Text reaches its table directly. A refused
    // language leaves the current choice as it was.
    if (language != kEnglishUS && m_translations.count(language) == 0)
        return false;
    m_language = language;
    return true;
}

CLangManager& LangMgr() {
    // Built on the first call, so the English table is ready for whichever caller comes first.
    static CLangManager manager;
    return manager;
}

QString ResStr(unsigned id, const QString& fallback) {
    return LangMgr().Text(id, fallback);
}

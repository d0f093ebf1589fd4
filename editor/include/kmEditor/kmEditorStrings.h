// The editor's texts by resource id, in the language the studio's settings
// choose. The English texts are built in (they are also the source texts of
// the translations, context "DspTuner1"); a translation is a Qt translation
// file "DspTuner1_<name>.qm" found by kmUi::LoadTranslation, where <name> is
// the name of the language id "UILanguage" (REG_DWORD, for example 1031 for
// German) under the studio's settings key.
#pragma once

#include <QString>

#include <map>

class QTranslator;

// Resource ids of the texts the editor shows.
namespace kmText {
inline constexpr int ProfileList = 160; // "Profile\nProfile list"
inline constexpr int SaveProfile = 161;
inline constexpr int SaveProfileAs = 162;
inline constexpr int RenameProfile = 163;
inline constexpr int RemoveProfile = 164;
inline constexpr int ApplyProfile = 165;
inline constexpr int ResetDevice = 166;
inline constexpr int PageLevel = 400; // tab titles 400 to 405, one per page bit
inline constexpr int SelectProfile = 1178;
inline constexpr int ApplyTitle = 1181;
inline constexpr int ApplyStatusLabel = 1182;
inline constexpr int ApplyClose = 1183;
inline constexpr int ProfileName = 3270;
inline constexpr int AskReset = 3687;
inline constexpr int ResetWait = 3688;
inline constexpr int AskApply = 3689;
inline constexpr int DeviceRemoved = 3690;
} // namespace kmText

// The text of a resource id in the chosen language; empty for an unknown id.
QString kmEditorText(int id);
// One part of a text made of parts separated by line feeds (a command's
// description, then its tooltip); empty when the text has no such part.
QString kmEditorTextPart(int id, int part);

// Every resource id with its English text.
const std::map<int, QString>& kmEditorEnglishTexts();

// Texts without a resource id, used as they stand (still translatable).
QString kmEditorLiteral(const char* english);

// Reads the studio's language choice and installs its translation, if there
// is one, through `translator` (which must outlive every text shown). Returns
// the name of the language in use ("en_US" when built in).
QString kmLoadEditorLanguage(QTranslator& translator);

// How the studio starts the editor of a microphone: the program in the studio's
// own folder, named by the product's "editor" entry, with the microphone's
// identity as separate arguments (never through a shell):
//   DspTuner1 /SN:<serial> /API:<n> /FW:<n> /DN:<product> /FN:<friendly name>
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct kmEditorLaunch {
    std::string program;                // full path
    std::vector<std::string> arguments; // without the program
};

// The editor's normal exit code (the low 8 bits of 0xFFAA).
inline constexpr int KM_EDITOR_EXIT_CODE = 0xAA;

// True when `name` is a plain file name: not empty, no '/', not "." or "..",
// no NUL. An editor name from config.xml must not lead out of the program's folder.
bool kmIsPlainFileName(const std::wstring& name);

// The launch of the editor `exe` found in `folder` (with its trailing '/') for a
// microphone; false when the name is not a plain file name.
bool kmBuildEditorLaunch(const std::string& folder, const std::wstring& exe, const std::wstring& serial,
                         uint8_t api, uint8_t fw, const std::wstring& product,
                         const std::wstring& friendlyName, kmEditorLaunch& launch);

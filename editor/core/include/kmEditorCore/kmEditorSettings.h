// The settings the editor shares with the studio: the log and profile folders,
// read from the studio's per-user settings key.
#pragma once

#include <string>

inline constexpr const wchar_t* KM_SETTINGS_KEY = L"Software\\KELMARINE\\kmVoxBench2\\Settings";
inline constexpr const wchar_t* KM_DEVICES_KEY = L"SOFTWARE\\KELMARINE\\kmCore\\Devices";

struct kmEditorFolders {
    std::wstring log;     // "FolderLog", else kmDefaultLogFolder()
    std::wstring profile; // "FolderProfile", else kmDefaultProfileFolder()
};

kmEditorFolders kmReadEditorFolders();

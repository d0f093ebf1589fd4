// One profile file: a named set of a microphone's DSP settings as XML,
//   <?xml version="1.0" encoding="utf-8"?>
//   <Profile>
//   	<Device DirVolume="16" ... />
//   </Profile>
// with one attribute per setting of the model, in record order.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kmEditorCore/DspParams.h"
#include "kmSupport/kmMicProtocol.h"

enum class kmProfileStatus {
    Ok,
    BadName,     // a name that is empty or would leave its folder
    NotFound,    // the file does not exist
    Unreadable,  // the file does not parse or lacks "Profile" / "Device"
    WriteFailed, // the file could not be written, moved or deleted
};

struct kmProfileResult {
    kmProfileStatus status = kmProfileStatus::Ok;
    std::wstring message; // what went wrong, for the user; empty on success

    explicit operator bool() const { return status == kmProfileStatus::Ok; }
    static kmProfileResult Fail(kmProfileStatus status, std::wstring message) {
        return {status, std::move(message)};
    }
};

inline constexpr const wchar_t* KM_PROFILE_EXTENSION = L".profile";

// A profile name (or a friendly name used as a folder name) must stay inside its
// folder: not empty, no '/' or '\', not "." or "..".
kmProfileResult kmCheckProfileName(const std::wstring& name);
// The profile folder of a microphone: the profile-folder setting and the friendly
// name, each with one trailing '/'. Refuses a friendly name that would leave the
// profile folder.
kmProfileResult kmProfileFolder(const std::wstring& profileFolderSetting, const std::wstring& friendlyName,
                                std::wstring& folder);
// "<folder><name>.profile" of a normalised folder; refuses a bad name.
kmProfileResult kmProfilePath(const std::wstring& folder, const std::wstring& name, std::wstring& path);
// The displayed name of a profile: its file name without folder and without ".profile".
std::wstring kmProfileDisplayName(const std::wstring& path);

class CProfile {
public:
    std::wstring path;
    // One text per setting, in record order: the decimal value, or empty when the
    // file lacks the key or the model has no such setting.
    std::array<std::wstring, kmMic::FieldCount> values;

    // Reads the keys of the model from the file at path.
    kmProfileResult Load(const std::wstring& path, int model);
    // Updates the attributes that the file at `path` already has with the values
    // of the model's keys; never adds an attribute. Nothing is written when the
    // file is missing or unreadable.
    kmProfileResult Save(int model) const;
    // Writes a new document with every key of the model, replacing a file of that name.
    kmProfileResult Write(int model) const;

    // Values of the model's settings from a parameter record, as "%d"; the values
    // of settings the model lacks are left as they are.
    void Fill(const DspParams& params, int model);
    // A value as applied: the text read as an integer (empty gives 0), low 8 bits.
    uint8_t Value(kmMic::Field f) const;
    std::wstring DisplayName() const { return kmProfileDisplayName(path); }
};

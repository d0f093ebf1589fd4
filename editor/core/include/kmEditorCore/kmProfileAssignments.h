// Profiles on plug-in: which profile file a microphone gets when it is plugged
// in, by its serial number or by its model, kept in the user's settings
// (Software\KELMARINE\ProfileOnPlugIn\Serial and ...\Model, one string value
// per serial number or product name holding the profile's path). A serial
// number's assignment wins over its model's.
#pragma once

#include <string>
#include <vector>

inline constexpr const wchar_t* KM_ASSIGN_SERIAL_KEY = L"Software\\KELMARINE\\ProfileOnPlugIn\\Serial";
inline constexpr const wchar_t* KM_ASSIGN_MODEL_KEY = L"Software\\KELMARINE\\ProfileOnPlugIn\\Model";

struct kmAssignment {
    bool bySerial = false;
    std::wstring name;    // the serial number, or the model's product name
    std::wstring profile; // the profile file's path
};

// Stores (or, with an empty profile, removes) the assignment of a serial number
// (compared without regard to case) or of a model number. False with `error`
// when the settings cannot be written.
bool kmSetAssignment(bool bySerial, const std::wstring& serialOrProduct, const std::wstring& profile,
                     std::wstring& error);
// Every assignment: the serial numbers', then the models', each in stored order.
std::vector<kmAssignment> kmReadAssignments();
// The profile a microphone gets: its serial number's, else its model's; empty
// for none. `bySerial` tells which one it was.
std::wstring kmAssignedProfile(const std::wstring& serial, int model, bool* bySerial = nullptr);

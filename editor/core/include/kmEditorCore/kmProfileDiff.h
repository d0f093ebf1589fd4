// The settings in which two profile files, or a profile file and a
// microphone, differ, by profile key.
#pragma once

#include <cstdint>
#include <vector>

#include "kmEditorCore/CProfile.h"
#include "kmEditorCore/DspParams.h"

struct kmSettingDiff {
    kmMic::Field field;
    bool aHas = false; // the first side has the setting (a key of the file, a setting of the model)
    bool bHas = false;
    uint8_t a = 0; // the value as applied (profile text read as a number, low 8 bits)
    uint8_t b = 0;
};

// Every key either file holds whose values differ or that only one holds, in record order.
std::vector<kmSettingDiff> kmDiffProfiles(const CProfile& a, const CProfile& b);

// A profile (side a) against a microphone's settings (side b): the settings its
// model's apply sends whose value differs or that the file lacks, and, when
// `withForeignKeys`, the keys of the file that the model does not have (apply
// leaves them out).
std::vector<kmSettingDiff> kmDiffProfileAndMicrophone(const CProfile& profile, const DspParams& params,
                                                      int model, bool withForeignKeys);

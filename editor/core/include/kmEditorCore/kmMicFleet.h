// Many microphones at once: the attached microphones without opening any of
// them, which models a profile file fits, and one profile applied to several
// microphones in parallel, each through its own device link with the editor's
// apply steps (nine tries a step) and restart.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "kmEditorCore/CProfile.h"
#include "kmEditorCore/CProfileApplyFlow.h"

// One attached microphone as the device search would accept it (manufacturer
// "KELMARINE" or "Silicon Laboratories", non-empty serial number and product).
struct kmFleetMic {
    int deviceNumber = -1;
    std::wstring serialNumber;
    std::wstring product;
    int modelIndex = -1; // from the product name
};

// The accepted bridges now attached, in device-number order. Only their strings
// are read: a microphone another program holds is listed without being touched.
std::vector<kmFleetMic> kmAttachedMicrophones();

// A model by its number ("0" to "5") or product name (any letter case); -1 for none.
int kmModelFromText(const std::wstring& text);
// The product name of a model number ("Q3100"); empty for none.
std::wstring kmModelProduct(int model);

// Every key of a profile file, whatever model it was written for (the values of
// keys the file lacks stay empty).
kmProfileResult kmLoadProfileAllKeys(const std::wstring& path, CProfile& profile);
// The models a profile fits: it holds a value for each setting the model's apply
// sends and none for a setting the model lacks.
std::vector<int> kmModelsOfProfile(const CProfile& profile);
bool kmProfileFitsModel(const CProfile& profile, int model);

enum class kmFleetOutcome {
    Applied,   // every step succeeded
    Failed,    // a step failed nine times (or the microphone could not be opened while attached)
    Busy,      // another program holds the microphone: left alone
    Unplugged, // gone before or during the apply
};
const char* kmFleetOutcomeName(kmFleetOutcome outcome); // "applied", "failed", "busy", "unplugged"

struct kmFleetResult {
    kmFleetMic mic;
    kmFleetOutcome outcome = kmFleetOutcome::Failed;
    int stepsDone = 0;
    int stepsTotal = 0;
    std::chrono::milliseconds time{0}; // from its start to its end
    std::wstring detail;               // why it did not succeed; empty when applied
};

struct kmFleetSettings {
    kmApplySettings apply;
    int jobs = 16; // microphones served at once
};

// Applies the profile (loaded with kmLoadProfileAllKeys) to every microphone,
// at most settings.jobs at once, each with the steps of its own model. `done`
// is called once per microphone as it ends, on a worker thread, one call at a
// time. Returns the results in the order of `mics`.
std::vector<kmFleetResult> kmApplyToMicrophones(const std::vector<kmFleetMic>& mics, const CProfile& profile,
                                                const kmFleetSettings& settings,
                                                const std::function<void(const kmFleetResult&)>& done);

// Runs work(0) .. work(count - 1) on at most `jobs` threads at once; returns when all ended.
void kmRunInParallel(size_t count, int jobs, const std::function<void(size_t)>& work);

// A microphone's settings as its device link reads them at start (the reads of
// its model), with the connection closed again. outcome Applied: every read
// succeeded; Failed: the microphone did not answer every read (detail says so).
struct kmFleetRead {
    kmFleetOutcome outcome = kmFleetOutcome::Failed;
    DspParams params;
    std::wstring detail;
};
kmFleetRead kmReadMicrophone(const kmFleetMic& mic);

// Whether the microphone answers its version request now, asked under its lock
// (never while another program holds it: then `busy` is set and false returned).
bool kmMicAnswers(const kmFleetMic& mic, bool& busy);

// One microphone's apply as above, on the calling thread.
kmFleetResult kmApplyToMicrophone(const kmFleetMic& mic, const CProfile& profile,
                                  const kmApplySettings& settings);

// diff and verify: which settings differ between profile files and microphones.
#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <mutex>
#include <string>
#include <vector>

#include "kmEditorCore/kmDspModel.h"
#include "kmSupport/kmConvert.h"
#include "kmEditorCore/kmMicFleet.h"
#include "kmEditorCore/kmProfileDiff.h"
#include "kmdspCommands.h"
#include "kmdspOutput.h"

namespace kmdsp {

namespace {

// Labels for one side of a comparison. The text for a missing value is kept per side because its
// reason differs: a file lacks the key, a microphone's model lacks the setting.
struct Side {
    std::string name;    // the file's path or "microphone SERIAL"
    std::string missing; // what a missing value means on this side
};

std::string SideText(bool has, uint8_t value, kmMic::Field field, const Side& side) {
    if (!has)
        return "-    " + side.missing;
    char number[8];
    // Number and padding take five characters, as does the "-    " above, so the texts line up: 12
    // is followed by three spaces, 200 by two.
    std::snprintf(number, sizeof number, "%-4d ", value);
    return number + Utf8(kmFieldText(field, value));
}

// A missing value is null rather than an object, so it cannot be mistaken for a setting of 0.
std::string SideJson(bool has, uint8_t value, kmMic::Field field) {
    if (!has)
        return "null";
    return "{\"value\": " + std::to_string(value) + ", \"text\": " + Json(kmFieldText(field, value)) + "}";
}

// Without differences the text form still prints its heading and the JSON form an empty list; the
// exit status is left to the caller.
void Print(const std::vector<kmSettingDiff>& diffs, const Side& a, const Side& b, bool json) {
    std::string out;
    if (json) {
        // The names are held in UTF-8 for the text form, while Json is given wide text, hence the
        // conversion.
        out = "{\"a\": " + Json(ConvertUTF8ToUnicode(a.name)) +
              ", \"b\": " + Json(ConvertUTF8ToUnicode(b.name)) + ", \"differences\": [";
        for (size_t i = 0; i < diffs.size(); ++i) {
            const kmSettingDiff& d = diffs[i];
            out += (i ? ",\n  " : "\n  ") + std::string("{\"key\": ") + Json(kmFieldName(d.field)) +
                   ", \"a\": " + SideJson(d.aHas, d.a, d.field) +
                   ", \"b\": " + SideJson(d.bHas, d.b, d.field) + "}";
        }
        Out(out + (diffs.empty() ? "]}\n" : "\n]}\n"));
        return;
    }
    char line[1024];
    std::snprintf(line, sizeof line, "%-14s %-34s %s\n", "KEY", a.name.c_str(), b.name.c_str());
    out = line;
    for (const kmSettingDiff& d : diffs) {
        std::snprintf(line, sizeof line, "%-14s %-34s %s\n", Utf8(kmFieldName(d.field)).c_str(),
                      SideText(d.aHas, d.a, d.field, a).c_str(), SideText(d.bHas, d.b, d.field, b).c_str());
        out += line;
    }
    Out(out);
}

// Takes no model, unlike the loading in Apply: the file may hold keys of any model, and diff has
// to be able to show those a microphone lacks.
int LoadProfile(const std::string& path, CProfile& profile) {
    if (kmProfileResult r = kmLoadProfileAllKeys(ConvertUTF8ToUnicode(path), profile); !r)
        return Fail(kExitFailed, Utf8(r.message));
    return kExitOk;
}

} // namespace

// The first file is always side a. Side b is the microphone when a serial number was given, else
// the second file, whose path main has made sure is there.
int Diff(const Options& o) {
    CProfile a;
    if (int rc = LoadProfile(o.positional[0], a))
        return rc;
    std::vector<kmSettingDiff> diffs;
    Side first{o.positional[0], "not in the file"};
    Side second;
    if (o.hasSerial) {
        const std::vector<kmFleetMic> attached = kmAttachedMicrophones();
        const auto mic = std::find_if(attached.begin(), attached.end(), [&](const kmFleetMic& m) {
            return kmEqualNoCase(m.serialNumber, o.serial);
        });
        if (mic == attached.end())
            return Fail(kExitNotFound,
                        "Device not found: no microphone with serial number " + Shown(o.serial));
        const kmFleetRead read = kmReadMicrophone(*mic);
        // Applied is also the outcome of a successful read, although nothing is written here.
        if (read.outcome != kmFleetOutcome::Applied)
            return Fail(kExitFailed, "the microphone " + Shown(mic->serialNumber) + ": " + Utf8(read.detail));
        second = {"microphone " + Shown(mic->serialNumber), "not a setting of " + Shown(mic->product)};
        // True adds the keys of the file that the microphone's model does not have. Verify passes
        // false, because apply leaves those out and they cannot make a microphone wrong.
        diffs = kmDiffProfileAndMicrophone(a, read.params, mic->modelIndex, true);
    } else {
        CProfile b;
        if (int rc = LoadProfile(o.positional[1], b))
            return rc;
        second = {o.positional[1], "not in the file"};
        diffs = kmDiffProfiles(a, b);
    }
    Print(diffs, first, second, o.json);
    return diffs.empty() ? kExitOk : kExitDiffers;
}

// Reads the chosen microphones in parallel and prints one line for each. With --sn the model is
// not compared with the profile's: settings the file lacks then simply count as differences.
int Verify(const Options& o) {
    CProfile profile;
    if (int rc = LoadProfile(o.positional[0], profile))
        return rc;
    std::vector<kmFleetMic> mics;
    const std::vector<kmFleetMic> attached = kmAttachedMicrophones();
    if (o.hasSerial) {
        for (const kmFleetMic& m : attached)
            if (kmEqualNoCase(m.serialNumber, o.serial))
                mics = {m};
        if (mics.empty())
            return Fail(kExitNotFound,
                        "Device not found: no microphone with serial number " + Shown(o.serial));
    } else {
        std::vector<int> models;
        if (int rc = ProfileModels(o, profile, models))
            return rc;
        for (const kmFleetMic& m : attached)
            if (std::find(models.begin(), models.end(), m.modelIndex) != models.end())
                mics.push_back(m);
        // Nothing to check is an error, not a success, so a script does not take an empty room for
        // one where everything matches.
        if (mics.empty())
            return Fail(kExitNotFound, "no microphone of the profile's model is attached");
    }

    // Both are shared by the parallel jobs and written only under the lock below.
    bool differs = false, unread = false;
    std::mutex report;
    kmRunInParallel(mics.size(), o.jobs, [&](size_t i) {
        const kmFleetMic& mic = mics[i];
        const kmFleetRead read = kmReadMicrophone(mic);
        std::vector<kmSettingDiff> diffs;
        // After a failed read the list stays empty, so the microphone counts as unread and not as
        // differing.
        if (read.outcome == kmFleetOutcome::Applied)
            diffs = kmDiffProfileAndMicrophone(profile, read.params, mic.modelIndex, false);
        const std::string result = read.outcome != kmFleetOutcome::Applied ? kmFleetOutcomeName(read.outcome)
                                   : diffs.empty()                         ? "matches"
                                                                           : "differs";
        std::string keys, line;
        // Builds the list of keys for either form: "A, B" with JSON quotes, or "A B" as plain
        // words.
        for (const kmSettingDiff& d : diffs)
            keys += (keys.empty() ? ""
                     : o.json     ? ", "
                                  : " ") +
                    (o.json ? Json(kmFieldName(d.field)) : Utf8(kmFieldName(d.field)));
        if (o.json) {
            line = "{\"serial\": " + Json(mic.serialNumber) + ", \"product\": " + Json(mic.product) +
                   ", \"model\": " + std::to_string(mic.modelIndex) + ", \"result\": \"" + result +
                   "\", \"keys\": [" + keys + "], \"detail\": " + Json(read.detail) + "}\n";
        } else {
            char head[256];
            // The keys are joined on afterwards and not printed into the fixed buffer, as their
            // number has no small limit.
            std::snprintf(head, sizeof head, "%-16s %-10s %s", Shown(mic.serialNumber).c_str(),
                          Shown(mic.product).c_str(), result.c_str());
            line = head + (keys.empty() ? "" : ": " + keys) +
                   (read.detail.empty() ? "" : ": " + Utf8(read.detail)) + "\n";
        }
        // Taken only after the slow reading, so the microphones do not wait for one another. Lines
        // appear in the order in which the reads end, not in that of the list, and do not mix.
        std::lock_guard<std::mutex> lock(report);
        differs = differs || !diffs.empty();
        unread = unread || read.outcome != kmFleetOutcome::Applied;
        Out(line);
    });
    // A difference outranks a failed read: with one microphone differing and another unread the
    // status is 5, and 1 is returned only when none of those read differs.
    return differs ? kExitDiffers : unread ? kExitFailed : kExitOk;
}

} // namespace kmdsp

// apply --all: one profile to every attached microphone of its model, in parallel.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "kmEditorCore/kmDspModel.h"
#include "kmEditorCore/kmMicFleet.h"
#include "kmdspCommands.h"
#include "kmdspOutput.h"

namespace kmdsp {

namespace {

// One decimal is kept, so 1340 ms becomes "1.3". The JSON line puts this text in without quotes,
// as a number.
std::string Seconds(std::chrono::milliseconds ms) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(ms.count()) / 1000.0);
    return buffer;
}

// The comma goes in front of an entry and only when there is text already, so one model gives no
// comma and two give "A (1), B (2)".
std::string ModelList(const std::vector<int>& models) {
    std::string text;
    for (int m : models)
        text += (text.empty() ? "" : ", ") + Utf8(kmModelProduct(m)) + " (" + std::to_string(m) + ")";
    return text;
}

// The JSON form is one object per line with no array around it, so a reader can parse each line as
// it arrives. Json escapes quotes and control characters, so a serial number cannot break the
// line.
std::string ResultLine(const kmFleetResult& r, bool json) {
    if (json)
        return "{\"serial\": " + Json(r.mic.serialNumber) + ", \"product\": " + Json(r.mic.product) +
               ", \"model\": " + std::to_string(r.mic.modelIndex) + ", \"result\": \"" +
               kmFleetOutcomeName(r.outcome) + "\", \"steps_done\": " + std::to_string(r.stepsDone) +
               ", \"steps_total\": " + std::to_string(r.stepsTotal) + ", \"seconds\": " + Seconds(r.time) +
               ", \"detail\": " + Json(r.detail) + "}\n";
    // The fixed columns are cut at 511 characters. The detail is appended outside the buffer, so
    // its length does not matter.
    char line[512];
    std::snprintf(line, sizeof line, "%-16s %-10s %-9s %2d/%-2d steps %6s s",
                  Shown(r.mic.serialNumber).c_str(), Shown(r.mic.product).c_str(),
                  kmFleetOutcomeName(r.outcome), r.stepsDone, r.stepsTotal, Seconds(r.time).c_str());
    std::string text = line;
    if (!r.detail.empty())
        text += "  " + Utf8(r.detail);
    return text + "\n";
}

} // namespace

// Fills `models` and returns 0 when the caller may go on. With --model that one model is taken
// once the profile has a value for each of its steps; without it the models are worked out from
// the profile's settings.
int ProfileModels(const Options& o, const CProfile& profile, std::vector<int>& models) {
    const std::string file = Utf8(profile.path);
    if (o.hasModel) {
        const int model = kmModelFromText(o.model);
        for (const kmApplyStep& step : kmApplyStepsForModel(model))
            if (profile.values[static_cast<size_t>(step.field)].empty())
                return Fail(kExitFailed, "the profile " + file + " has no " + Utf8(kmFieldName(step.field)) +
                                             ", which model " + std::to_string(model) + " needs");
        models = {model};
        return kExitOk;
    }
    models = kmModelsOfProfile(profile);
    if (models.empty())
        return Fail(kExitFailed, "the settings of the profile " + file +
                                     " are those of no model; name the model with --model MODEL");
    return kExitOk;
}

int ApplyAll(const Options& o) {
    CProfile profile;
    if (kmProfileResult r = kmLoadProfileAllKeys(ConvertUTF8ToUnicode(o.positional[0]), profile); !r)
        return Fail(kExitFailed, Utf8(r.message));
    std::vector<int> models;
    if (int rc = ProfileModels(o, profile, models))
        return rc;

    // The microphones of other models are only counted for the summary; nothing is sent to them.
    std::vector<kmFleetMic> mics, others;
    for (kmFleetMic& m : kmAttachedMicrophones())
        (std::find(models.begin(), models.end(), m.modelIndex) != models.end() ? mics : others)
            .push_back(std::move(m));
    if (mics.empty())
        return Fail(kExitNotFound, "no microphone of model " + ModelList(models) + " is attached");

    kmFleetSettings settings;
    settings.apply = o.apply;
    settings.jobs = o.jobs;
    const auto start = std::chrono::steady_clock::now();
    // Each result is printed when it is reported, and Out flushes, so progress shows while other
    // microphones are still being set.
    const std::vector<kmFleetResult> results = kmApplyToMicrophones(
        mics, profile, settings, [&](const kmFleetResult& r) { Out(ResultLine(r, o.json)); });
    // This is the time of the whole run, which can be shorter than the sum of the times per
    // microphone when several are set at once.
    const auto total =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

    // Indexed by the outcome's numeric value: a kmFleetOutcome beyond 3 would need a larger array.
    int counts[4] = {};
    for (const kmFleetResult& r : results)
        ++counts[static_cast<int>(r.outcome)];
    const int applied = counts[static_cast<int>(kmFleetOutcome::Applied)];
    if (!o.json) {
        std::string summary =
            std::to_string(applied) + " of " + std::to_string(results.size()) + " microphones applied";
        for (kmFleetOutcome k : {kmFleetOutcome::Failed, kmFleetOutcome::Busy, kmFleetOutcome::Unplugged})
            if (counts[static_cast<int>(k)])
                summary += ", " + std::to_string(counts[static_cast<int>(k)]) + " " + kmFleetOutcomeName(k);
        if (!others.empty())
            summary += "; " + std::to_string(others.size()) + " of other models left alone";
        Out(summary + " (" + Seconds(total) + " s)\n");
    }
    // With three microphones, 3 applied gives kExitOk, 1 or 2 give kExitSome and 0 gives
    // kExitFailed.
    if (applied == static_cast<int>(results.size()))
        return kExitOk;
    return applied > 0 ? kExitSome : kExitFailed;
}

} // namespace kmdsp

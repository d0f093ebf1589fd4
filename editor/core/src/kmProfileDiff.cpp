/*
 * Finds the settings in which a profile differs from another profile or from a microphone's
 * current parameters, and returns them in field order. Whether a setting is present is tracked
 * apart from its value, so a missing setting is not mistaken for a zero.
 */
#include "kmEditorCore/kmProfileDiff.h"

#include <algorithm>

#include "kmEditorCore/CProfileApplyFlow.h"

namespace {

bool Has(const CProfile& p, int f) {
    return !p.values[static_cast<size_t>(f)].empty();
}

} // namespace

std::vector<kmSettingDiff> kmDiffProfiles(const CProfile& a, const CProfile& b) {
    std::vector<kmSettingDiff> diffs;
    for (int f = 0; f < kmMic::FieldCount; ++f) {
        const auto field = static_cast<kmMic::Field>(f);
        kmSettingDiff d{field, Has(a, f), Has(b, f), a.Value(field), b.Value(field)};
        // A setting present on one side only is a difference whatever the values are; one missing
        // on both sides is not.
        if (d.aHas != d.bHas || (d.aHas && d.a != d.b))
            diffs.push_back(d);
    }
    return diffs;
}

std::vector<kmSettingDiff> kmDiffProfileAndMicrophone(const CProfile& profile, const DspParams& params,
                                                      int model, bool withForeignKeys) {
    const std::vector<kmApplyStep> steps = kmApplyStepsForModel(model);
    std::vector<kmSettingDiff> diffs;
    for (int f = 0; f < kmMic::FieldCount; ++f) {
        const auto field = static_cast<kmMic::Field>(f);
        const bool applied = std::any_of(steps.begin(), steps.end(),
                                         [field](const kmApplyStep& s) { return s.field == field; });
        kmSettingDiff d{field, Has(profile, f), applied, profile.Value(field), params[field]};
        // For a field the model's apply steps send, a missing profile value counts as a
        // difference. The other fields are reported only on request, and only if the profile sets
        // something the model doesn't have.
        if (applied ? (!d.aHas || d.a != d.b)
                    : (withForeignKeys && d.aHas && !kmMic::ModelHasField(model, field)))
            diffs.push_back(d);
    }
    return diffs;
}

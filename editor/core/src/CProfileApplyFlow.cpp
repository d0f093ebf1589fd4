/*
 * Sends a profile to the microphone one field at a time, in the order of a fixed table filtered by
 * model. Apply walks the steps and stops at the first one that RunStep cannot complete. RunStep
 * sets the value, judges it by the link's last status, and resets that status before trying again.
 * An optional observer receives the texts of each stage, and the calls block the calling thread
 * during their pauses.
 */
#include "kmEditorCore/CProfileApplyFlow.h"

#include <cwchar>
#include <thread>

using namespace kmMic;

namespace {

// clang-format off
#define KM_STEP_TEXTS(name) L"Apply profile " name L" ...", L"Apply profile " name L" sucessfully!", \
                            L"Apply profile " name L" error!", L"Apply profile " name L" try %d ..."

// The order of the rows is the order in which fields are sent. Each retry text serves as a format
// string in RetryText and must hold exactly one %d. HPF_1 is spelled out because its start and
// retry texts say "filter value" while the other two say only "filter", which the macro cannot
// produce. The size 24 is repeated in the return type of kmApplySteps, so a new row means changing
// both.
constexpr std::array<kmApplyStep, 24> kSteps = {{
    {DspVolume,     {3674, 3675, 3676, 3677}, KM_STEP_TEXTS(L"DSP volume")},
    {ALC_RECOVERY,  {3550, 3551, 3552, 3553}, KM_STEP_TEXTS(L"ALC Recovery")},
    {ALC_MODE,      {3554, 3555, 3556, 3557}, KM_STEP_TEXTS(L"ALC Mode")},
    {ALC_REF_VALUE, {3558, 3559, 3600, 3601}, KM_STEP_TEXTS(L"ALC Refernce value")},
    {HPF_1,         {3602, 3603, 3604, 3605}, L"Apply profile HPF 1 filter value ...", L"Apply profile HPF 1 filter sucessfully!",
                                              L"Apply profile HPF 1 filter error!", L"Apply profile HPF 1 filter value try %d ..."},
    {HPF_2,         {3606, 3607, 3608, 3609}, KM_STEP_TEXTS(L"HPF 2 filter")},
    {LPF,           {3610, 3611, 3612, 3613}, KM_STEP_TEXTS(L"LPF filter")},
    {EQ_NOTCH,      {3614, 3615, 3616, 3617}, KM_STEP_TEXTS(L"EQ Notch filter")},
    {EQ_1_GAIN,     {3618, 3619, 3620, 3621}, KM_STEP_TEXTS(L"EQ Band 1 gain")},
    {EQ_2_GAIN,     {3622, 3623, 3624, 3625}, KM_STEP_TEXTS(L"EQ Band 2 gain")},
    {EQ_3_GAIN,     {3626, 3627, 3628, 3629}, KM_STEP_TEXTS(L"EQ Band 3 gain")},
    {EQ_4_GAIN,     {3630, 3631, 3632, 3633}, KM_STEP_TEXTS(L"EQ Band 4 gain")},
    {EQ_5_GAIN,     {3634, 3635, 3636, 3637}, KM_STEP_TEXTS(L"EQ Band 5 gain")},
    {EQ_POWER,      {3638, 3639, 3640, 3641}, KM_STEP_TEXTS(L"EQ power")},
    {EQ_1_BW_MODE,  {3642, 3643, 3644, 3645}, KM_STEP_TEXTS(L"EQ Band width mode 1")},
    {EQ_2_BW_MODE,  {3646, 3647, 3648, 3649}, KM_STEP_TEXTS(L"EQ Band width mode 2")},
    {EQ_3_BW_MODE,  {3650, 3651, 3652, 3653}, KM_STEP_TEXTS(L"EQ Band width mode 3")},
    {EQ_4_BW_MODE,  {3654, 3655, 3656, 3657}, KM_STEP_TEXTS(L"EQ Band width mode 4")},
    {EQ_5_BW_MODE,  {3658, 3659, 3660, 3661}, KM_STEP_TEXTS(L"EQ Band width mode 5")},
    {DirVolume,     {3662, 3663, 3664, 3665}, KM_STEP_TEXTS(L"Direction volume")},
    {DirBeam,       {3666, 3667, 3668, 3669}, KM_STEP_TEXTS(L"Direction beam")},
    {DirZoom,       {3670, 3671, 3672, 3673}, KM_STEP_TEXTS(L"Direction zoom")},
    {OUT_VOLUME,    {3678, 3679, 3680, 3681}, KM_STEP_TEXTS(L"analog output volume")},
    {TPA,           {3682, 3683, 3684, 3685}, KM_STEP_TEXTS(L"Power Out Loop and mode")},
}};
#undef KM_STEP_TEXTS
// clang-format on

void Pause(std::chrono::milliseconds d) {
    // A zero or negative setting skips the sleep altogether.
    if (d.count() > 0)
        std::this_thread::sleep_for(d);
}

std::wstring RetryText(const kmApplyStep& step, int attempt) {
    wchar_t buffer[256];
    std::swprintf(buffer, 256, step.retryText, attempt);
    return buffer;
}

} // namespace

const std::array<kmApplyStep, 24>& kmApplySteps() {
    return kSteps;
}

std::vector<kmApplyStep> kmApplyStepsForModel(int model) {
    std::vector<kmApplyStep> steps;
    for (const kmApplyStep& step : kSteps)
        if (ModelHasField(model, step.field))
            steps.push_back(step);
    return steps;
}

// Works through the caller's link, which must outlive this object.
CProfileApplyFlow::CProfileApplyFlow(IMicLink& link, int model, kmApplySettings settings)
    : m_link(link), m_model(model), m_settings(settings) {}

kmApplyResult CProfileApplyFlow::Apply(const CProfile& profile, IApplyObserver* observer) {
    const std::vector<kmApplyStep> steps = kmApplyStepsForModel(m_model);
    kmApplyResult result;
    result.stepsTotal = static_cast<int>(steps.size());
    for (const kmApplyStep& step : steps) {
        // On failure the result goes back with ok still false and stepsDone counting the completed
        // steps: if the third step fails, stepsDone is 2. Fields sent before that are not rolled
        // back.
        if (!RunStep(step, profile.Value(step.field), observer))
            return result;
        ++result.stepsDone;
    }
    result.ok = true;
    return result;
}

bool CProfileApplyFlow::RunStep(const kmApplyStep& step, uint8_t value, IApplyObserver* observer) {
    Pause(m_settings.stepPause);
    if (observer)
        observer->OnStepStart(step, step.startText);
    // The attempt counter is raised at the end of a failed pass, so the limit counts calls of
    // SetField, the first one included. With a limit of 3, SetField runs at most three times,
    // OnStepError reports attempts 1, 2 and 3, and OnStepRetry announces 2 and 3.
    for (int attempt = 1;;) {
        m_link.SetField(step.field, value); // its own result says nothing: the status reply decides
        if (m_link.GetLastStatus() == S_OK) {
            if (observer)
                observer->OnStepSuccess(step, attempt, step.successText);
            return true;
        }
        if (observer)
            observer->OnStepError(step, attempt, step.errorText);
        // The reset comes before the limit check, so it also follows the last failed attempt. On a
        // closed link it is skipped, yet the remaining attempts are still made.
        if (m_link.IsOpen()) {
            Pause(m_settings.resetStatusPause);
            m_link.ResetStatus();
        }
        if (++attempt > KM_APPLY_MAX_ATTEMPTS)
            return false;
        if (observer)
            observer->OnStepRetry(step, attempt, RetryText(step, attempt));
    }
}

// Pauses both before and after the start, so the call blocks for at least twice restartPause.
void CProfileApplyFlow::Restart(int deviceNumber) {
    Pause(m_settings.restartPause);
    m_link.StartDevice(deviceNumber);
    Pause(m_settings.restartPause);
}

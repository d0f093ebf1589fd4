// Profile apply without its dialog: every value of a profile that the model has
// is sent with its set command, each confirmed by the microphone's status reply
// and tried up to nine times; the first step that fails ends the apply. The
// progress goes to an observer, so the editor's dialog and kmdsp show the same lines.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "kmEditorCore/CProfile.h"
#include "kmEditorCore/IMicLink.h"

struct kmApplyStep {
    kmMic::Field field;
    std::array<int, 4> textIds; // string ids of the start, success, error and retry texts
    const wchar_t* startText;
    const wchar_t* successText;
    const wchar_t* errorText;
    const wchar_t* retryText; // formatted with the attempt number (%d)
};

// Every step in apply order (24; ALC_VOLUME is not applied).
const std::array<kmApplyStep, 24>& kmApplySteps();
// The steps a model gets: the direction steps for models 0 to 2, the output
// volume for 2 to 5, the power out loop for 4 and 5. An unknown model gets none.
std::vector<kmApplyStep> kmApplyStepsForModel(int model);

inline constexpr int KM_APPLY_MAX_ATTEMPTS = 9;

struct kmApplySettings {
    std::chrono::milliseconds stepPause{200};       // before each step
    std::chrono::milliseconds resetStatusPause{10}; // before the status reset after a failed attempt
    std::chrono::milliseconds restartPause{1000};   // before and after the restart of the connection
};

class IApplyObserver {
public:
    virtual ~IApplyObserver() = default;
    // A step begins: its first line with the start text.
    virtual void OnStepStart(const kmApplyStep&, const std::wstring& /*text*/) {}
    // Another attempt (2 to 9) begins: a new line with the retry text.
    virtual void OnStepRetry(const kmApplyStep&, int /*attempt*/, const std::wstring& /*text*/) {}
    // The current line ends with the success text (the step is done) ...
    virtual void OnStepSuccess(const kmApplyStep&, int /*attempt*/, const std::wstring& /*text*/) {}
    // ... or with the error text of its attempt.
    virtual void OnStepError(const kmApplyStep&, int /*attempt*/, const std::wstring& /*text*/) {}
};

struct kmApplyResult {
    bool ok = false;
    int stepsDone = 0;  // steps that succeeded
    int stepsTotal = 0; // steps of the model
};

class CProfileApplyFlow {
public:
    CProfileApplyFlow(IMicLink& link, int model, kmApplySettings settings = {});

    // The worker's part: the profile's values in step order, each in its low 8 bits.
    kmApplyResult Apply(const CProfile& profile, IApplyObserver* observer);
    // After the apply, whatever its outcome: pause, restart the connection on the
    // device number found at start-up, pause.
    void Restart(int deviceNumber);

private:
    bool RunStep(const kmApplyStep& step, uint8_t value, IApplyObserver* observer);

    IMicLink& m_link;
    int m_model;
    kmApplySettings m_settings;
};

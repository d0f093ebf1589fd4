/*
 * Tests how a profile is sent to a microphone step by step, with retries, and how a device is
 * reset and restarted. A scripted microphone logs the commands and decides which status queries
 * succeed, while recorders collect the observer callbacks. The tests compare these logs with the
 * step table or with literal lists. Waiting times are zero throughout, so what is checked is
 * order, counts and texts, not timing.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kmEditorCore/CDeviceResetFlow.h"
#include "kmEditorCore/CProfileApplyFlow.h"

using namespace kmMic;

namespace {

// A microphone that answers by script and records what it was sent.
class ScriptedMic : public IMicLink {
public:
    struct Sent {
        Field field;
        uint8_t value;
    };
    // Holds attempts, not accepted values: a retried step adds one entry per try, and tries on a
    // closed link are recorded as well.
    std::vector<Sent> sets;
    std::vector<std::string> calls;                               // every command in order
    std::function<bool(int)> statusOk = [](int) { return true; }; // by GetLastStatus call number (1-based)
    bool open = true;
    int statusCalls = 0;

    bool IsOpen() override { return open; }
    HRESULT SetField(Field f, uint8_t v) override {
        calls.push_back(std::string("set ") + kFieldNames[f].data());
        sets.push_back({f, v});
        return open ? S_OK : E_NOINTERFACE;
    }
    HRESULT GetLastStatus() override {
        calls.push_back("status");
        // Returns before the counter moves, so the numbers passed to statusOk count only queries
        // made while the link is open.
        if (!open)
            return E_NOINTERFACE;
        return statusOk(++statusCalls) ? S_OK : E_FAIL;
    }
    HRESULT ResetStatus() override {
        calls.push_back("reset status");
        return S_OK;
    }
    HRESULT ResetDefault() override {
        calls.push_back("reset default");
        return open ? S_OK : E_NOINTERFACE;
    }
    void StartDevice(int n) override { calls.push_back("start " + std::to_string(n)); }
};

// The lines a dialog would show: each starts with its start or retry text and
// ends with a success or error text.
class LineRecorder : public IApplyObserver {
public:
    struct Line {
        Field field;
        std::wstring start, end;
    };
    std::vector<Line> lines;

    void OnStepStart(const kmApplyStep& s, const std::wstring& text) override {
        lines.push_back({s.field, text, L""});
    }
    // A retry opens a line of its own, so a step that needs three tries leaves three lines.
    void OnStepRetry(const kmApplyStep& s, int, const std::wstring& text) override {
        lines.push_back({s.field, text, L""});
    }
    // Success and error close the newest line, which relies on a start or retry callback having
    // come first; on an empty list back() would be undefined.
    void OnStepSuccess(const kmApplyStep&, int, const std::wstring& text) override {
        lines.back().end = text;
    }
    void OnStepError(const kmApplyStep&, int, const std::wstring& text) override { lines.back().end = text; }
};

// Zero waits keep the nine-try tests from taking real time.
constexpr kmApplySettings kFast{std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                std::chrono::milliseconds(0)};

// Each field gets its own value, 20 plus its index, so a value sent for the wrong field is
// noticed. LPF, with index 3, gets 23.
CProfile FullProfile() {
    CProfile p;
    for (int f = 0; f < FieldCount; ++f)
        p.values[static_cast<size_t>(f)] = std::to_wstring(20 + f);
    return p;
}

TEST(ApplyFlow, StepCountsAndOrderByModel) {
    // Model -1 has no steps, and an apply with nothing to send still counts as successful.
    struct Case {
        int model;
        int steps;
    } cases[] = {{0, 22}, {1, 22}, {2, 23}, {3, 20}, {4, 21}, {5, 21}, {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ScriptedMic mic;
        LineRecorder lines;
        const kmApplyResult r = CProfileApplyFlow(mic, c.model, kFast).Apply(FullProfile(), &lines);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.stepsTotal, c.steps);
        EXPECT_EQ(r.stepsDone, c.steps);
        ASSERT_EQ(mic.sets.size(), size_t(c.steps));
        ASSERT_EQ(lines.lines.size(), size_t(c.steps));
        // The expected order comes from the same table the flow is built on, so this loop checks
        // that the flow follows the table, not that the table is right. The literal list in the
        // model 2 test covers the latter for one model.
        const std::vector<kmApplyStep> steps = kmApplyStepsForModel(c.model);
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(mic.sets[i].field, steps[i].field);
            EXPECT_EQ(mic.sets[i].value, 20 + steps[i].field);
            EXPECT_EQ(lines.lines[i].start, steps[i].startText);
            EXPECT_EQ(lines.lines[i].end, steps[i].successText);
        }
        for (const auto& s : mic.sets)
            EXPECT_NE(s.field, ALC_VOLUME) << "the applied gain is never sent";
        // One status query per step and no status reset together show that every step passed at
        // its first try.
        EXPECT_EQ(std::count(mic.calls.begin(), mic.calls.end(), "status"), c.steps);
        EXPECT_EQ(std::count(mic.calls.begin(), mic.calls.end(), "reset status"), 0);
    }
}

TEST(ApplyFlow, Model2OrderEndsWithDirectionThenOutput) {
    ScriptedMic mic;
    CProfileApplyFlow(mic, 2, kFast).Apply(FullProfile(), nullptr);
    ASSERT_EQ(mic.sets.size(), 23u);
    // Written out by hand so that a reordered step table fails here instead of changing both sides
    // of the comparison.
    const Field expected[] = {DspVolume,    ALC_RECOVERY, ALC_MODE,     ALC_REF_VALUE, HPF_1,
                              HPF_2,        LPF,          EQ_NOTCH,     EQ_1_GAIN,     EQ_2_GAIN,
                              EQ_3_GAIN,    EQ_4_GAIN,    EQ_5_GAIN,    EQ_POWER,      EQ_1_BW_MODE,
                              EQ_2_BW_MODE, EQ_3_BW_MODE, EQ_4_BW_MODE, EQ_5_BW_MODE,  DirVolume,
                              DirBeam,      DirZoom,      OUT_VOLUME};
    for (size_t i = 0; i < 23; ++i)
        EXPECT_EQ(mic.sets[i].field, expected[i]) << i;
}

TEST(ApplyFlow, ValuesAreSentInTheirLowEightBitsAndEmptyGivesZero) {
    CProfile p = FullProfile();
    p.values[LPF] = L"";
    // Only the low byte is sent: 300 - 256 = 44. Text without a number and empty text are both
    // sent as 0, so the step is not skipped.
    p.values[DspVolume] = L"300";
    p.values[HPF_1] = L"abc";
    ScriptedMic mic;
    CProfileApplyFlow(mic, 3, kFast).Apply(p, nullptr);
    ASSERT_GE(mic.sets.size(), 7u);
    // For model 3 the steps at positions 0, 4 and 6 are DspVolume, HPF_1 and LPF, the three
    // settings changed above.
    EXPECT_EQ(mic.sets[0].value, 44);
    EXPECT_EQ(mic.sets[4].field, HPF_1);
    EXPECT_EQ(mic.sets[4].value, 0);
    EXPECT_EQ(mic.sets[6].field, LPF);
    EXPECT_EQ(mic.sets[6].value, 0);
}

TEST(ApplyFlow, AMicrophoneThatAlwaysFailsGetsNineAttemptsOnTheFirstStep) {
    ScriptedMic mic;
    // No query ever succeeds, so the flow has to use up its tries on the first step and must not
    // go on to the second.
    mic.statusOk = [](int) { return false; };
    LineRecorder lines;
    const kmApplyResult r = CProfileApplyFlow(mic, 0, kFast).Apply(FullProfile(), &lines);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stepsDone, 0);
    EXPECT_EQ(mic.sets.size(), 9u);
    for (const auto& s : mic.sets)
        EXPECT_EQ(s.field, DspVolume);
    std::vector<std::string> expected;
    // Each failed try is a set, a status query and a status reset, the last try included, which
    // makes 27 commands in all.
    for (int i = 0; i < 9; ++i)
        expected.insert(expected.end(), {"set DspVolume", "status", "reset status"});
    EXPECT_EQ(mic.calls, expected);

    ASSERT_EQ(lines.lines.size(), 9u);
    EXPECT_EQ(lines.lines[0].start, L"Apply profile DSP volume ...");
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(lines.lines[i].start, L"Apply profile DSP volume try " + std::to_wstring(i + 1) + L" ...");
    for (const auto& line : lines.lines)
        EXPECT_EQ(line.end, L"Apply profile DSP volume error!");
}

TEST(ApplyFlow, RetriesUntilTheMicrophoneAcceptsThenGoesOn) {
    ScriptedMic mic;
    // Queries 1 and 2 fail and 3 passes, which ends the first step; 4 and 5 fail and 6 passes,
    // which ends the second. From then on every query passes.
    mic.statusOk = [](int call) { return call == 3 || call > 5; }; // step 1: third attempt; step 2: ...
    LineRecorder lines;
    const kmApplyResult r = CProfileApplyFlow(mic, 4, kFast).Apply(FullProfile(), &lines);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.stepsDone, 21);
    // Two failed tries in each of the first two steps, and one status reset after each failure.
    EXPECT_EQ(std::count(mic.calls.begin(), mic.calls.end(), "reset status"), 4);
    ASSERT_GE(lines.lines.size(), 6u);
    EXPECT_EQ(lines.lines[2].start, L"Apply profile DSP volume try 3 ...");
    EXPECT_EQ(lines.lines[2].end, L"Apply profile DSP volume sucessfully!");
    EXPECT_EQ(lines.lines[3].start, L"Apply profile ALC Recovery ...");
    EXPECT_EQ(lines.lines[5].start, L"Apply profile ALC Recovery try 3 ...");
    EXPECT_EQ(lines.lines[5].end, L"Apply profile ALC Recovery sucessfully!");
    // One line for each of the 21 steps, plus one for each of the four retries.
    EXPECT_EQ(lines.lines.size(), 21u + 4u);
}

TEST(ApplyFlow, StopsAtTheFirstFailedStepAndSkipsStatusResetWithoutConnection) {
    ScriptedMic mic;
    mic.open = false;
    const kmApplyResult r = CProfileApplyFlow(mic, 0, kFast).Apply(FullProfile(), nullptr);
    EXPECT_FALSE(r.ok);
    // A closed link doesn't cut the tries short: all nine are made, but none is followed by a
    // status reset.
    EXPECT_EQ(mic.sets.size(), 9u);
    EXPECT_EQ(std::count(mic.calls.begin(), mic.calls.end(), "reset status"), 0);
}

TEST(ApplyFlow, StepTextsFollowTheStringTable) {
    const auto& steps = kmApplySteps();
    EXPECT_EQ(steps[1].textIds, (std::array<int, 4>{3550, 3551, 3552, 3553}));
    EXPECT_STREQ(steps[1].retryText, L"Apply profile ALC Recovery try %d ...");
    EXPECT_EQ(steps[3].textIds, (std::array<int, 4>{3558, 3559, 3600, 3601}));
    EXPECT_STREQ(steps[4].startText, L"Apply profile HPF 1 filter value ...");
    EXPECT_STREQ(steps[4].successText, L"Apply profile HPF 1 filter sucessfully!");
    EXPECT_STREQ(steps[4].errorText, L"Apply profile HPF 1 filter error!");
    EXPECT_STREQ(steps[4].retryText, L"Apply profile HPF 1 filter value try %d ...");
    EXPECT_EQ(steps[0].textIds[2], 3676);
    EXPECT_STREQ(steps[0].errorText, L"Apply profile DSP volume error!");
    // Consecutive ids, one group of four per step, except ALC Refernce value's jump to 3600.
    for (const kmApplyStep& s : steps) {
        // This step's ids run 3558, 3559, 3600, 3601, a span of 43 instead of 3, so it is left out
        // here and checked literally above.
        if (s.field != ALC_REF_VALUE) {
            EXPECT_EQ(s.textIds[3] - s.textIds[0], 3) << kFieldNames[s.field];
        }
    }
}

TEST(ApplyFlow, RestartStartsTheFoundDeviceNumber) {
    ScriptedMic mic;
    CProfileApplyFlow(mic, 0, kFast).Restart(3);
    // Comparing the whole log also proves that a restart sends no setting and no status query.
    EXPECT_EQ(mic.calls, std::vector<std::string>{"start 3"});
}

// Notes the pass numbers and how many commands had been sent when the first pass was reported. The
// mic pointer must be set before the run, because the first callback reads through it.
class ProgressRecorder : public IResetObserver {
public:
    std::vector<int> passes;
    ScriptedMic* mic = nullptr;
    size_t callsAtFirstPass = 0;
    void OnResetProgress(int pass) override {
        if (passes.empty())
            callsAtFirstPass = mic->calls.size();
        passes.push_back(pass);
    }
};

TEST(ResetFlow, ResetWaitsInPassesThenRestarts) {
    ScriptedMic mic;
    ProgressRecorder progress;
    progress.mic = &mic;
    // The 101 passes are numbered from 0, so the last one reported is 100.
    const kmResetSettings fast{std::chrono::milliseconds(0), 101, std::chrono::milliseconds(0),
                               std::chrono::milliseconds(0)};
    EXPECT_EQ(CDeviceResetFlow(mic, fast).Run(2, &progress), S_OK);
    EXPECT_EQ(mic.calls, (std::vector<std::string>{"reset default", "start 2"}));
    ASSERT_EQ(progress.passes.size(), 101u);
    EXPECT_EQ(progress.passes.front(), 0);
    EXPECT_EQ(progress.passes.back(), 100);
    // Only the reset has been logged by then; a count of 2 would mean that the restart came before
    // the waiting.
    EXPECT_EQ(progress.callsAtFirstPass, 1u) << "the passes run between the reset and the restart";

    ScriptedMic closed;
    closed.open = false;
    // The failure of the reset is what Run returns, although the start command still follows it.
    EXPECT_EQ(CDeviceResetFlow(closed, fast).Run(0, nullptr), E_NOINTERFACE);
    EXPECT_EQ(closed.calls, (std::vector<std::string>{"reset default", "start 0"}))
        << "restart happens anyway";
}

} // namespace

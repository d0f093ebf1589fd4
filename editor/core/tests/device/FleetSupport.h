// What the tests of many microphones share: a dozen simulated microphones of
// two models, profile files of known values, kmdsp as a process and the checks
// of a microphone's settings against a profile.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "SimTest.h"
#include "kmTestKit/kmTestWait.h"

class FleetTest : public SimTest {
protected:
    std::vector<std::string> m_mics; // the simulator's --mic values
    // Q01..Q08 (Q3100, model 2) and P01..P04 (P420, model 4).
    void StartDozen();
    // Q01..Q03 and P01 only, where a dozen would only add time.
    void StartFew();
    // The same simulator again after it ended, keeping the registry, logs and wire log.
    void RestartSim();
    // kmdsp as a process, to its end.
    static kmtest::RunResult Run(const std::vector<std::string>& args);
    // "<Root>/<name>.profile" with the test values of every key of the model but
    // the keys left out; returns its path.
    static std::string WriteProfile(const std::string& name, int model,
                                    const std::vector<std::string>& omit = {}, int shift = 0);
    // The test value of a key for a model's profile (`shift` makes a second set).
    static int ProfileValue(int model, const std::string& key, int shift = 0);
    // The keys the microphone's apply sends whose value in the simulator differs
    // from the profile file "<Root>/<name>.profile", separated by blanks.
    std::string Differences(const std::string& serial, int model, const std::string& name) const;
    // Set commands the microphone received so far.
    size_t SetCommands(const std::string& serial) const;

    static std::vector<std::string> Lines(const std::string& text);
    // Output lines by their first word (the serial number).
    static std::map<std::string, std::string> LinesBySerial(const std::string& text);
    // Waits up to 10 s for the condition, checked every 10 ms.
    static bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
        return kmtest::WaitUntil(condition, timeoutMs);
    }
};

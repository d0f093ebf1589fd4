// kmdsp's command line: the command, its options and its positional arguments,
// read before anything is opened. Shared by kmdsp and its fuzz target.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kmEditorCore/CDeviceResetFlow.h"
#include "kmEditorCore/CProfileApplyFlow.h"
#include "kmEditorCore/kmMicFleet.h"

namespace kmdsp {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;   // the microphone failed or refused, or a file could not be used
constexpr int kExitUsage = 2;    // bad command line
constexpr int kExitNotFound = 3; // no microphone with that serial number
constexpr int kExitSome = 4;     // apply --all: some microphones took the profile, not all
constexpr int kExitDiffers = 5;  // diff, verify: a setting differs

struct Options {
    std::string command;
    std::wstring serial;
    bool hasSerial = false;
    bool json = false;
    bool all = false;   // --all: every attached microphone of the model
    std::wstring model; // --model MODEL (number or product name)
    bool hasModel = false;
    bool none = false;        // assign --none
    int jobs = 16;            // apply --all: microphones served at once
    bool applyPresent = true; // watch: the microphones attached at its start count as plugged in
    std::vector<std::string> positional;
    kmApplySettings apply;
    kmResetSettings reset;
};

// Reports a usage error on standard error; returns kExitUsage.
int Usage(const std::string& message);

// A decimal number, or hexadecimal after "0x", from 0 to max; nothing for any
// other text (a sign, a space, trailing characters, out of range).
std::optional<long> ParseNumber(const std::string& text, long max);

// Reads argv[1..argc-1] into o. Returns kExitOk, or kExitUsage after the usage
// error was reported. "-h"/"--help" sets the command "help".
int ParseArguments(int argc, char** argv, Options& o);

} // namespace kmdsp

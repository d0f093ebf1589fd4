// What to change on the microphone for what the room check found, in the
// microphone's own terms: a filter choice or a DSP volume value, each checked
// against the model's table (the model has the setting, the value is one of
// its choices), with the `kmdsp set` line that makes it and the editor page it
// lives on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kmRoom/kmRoomAnalysis.h"
#include "kmSupport/kmMicProtocol.h"

// The microphone as the check found it.
struct kmMicState {
    std::string serial;
    std::string product;
    int model = -1;            // -1: not a known model
    bool settingsRead = false; // the values below were read from the microphone
    uint8_t lpf = 0, hpf1 = 0, hpf2 = 0, dspVolume = 145;
    std::string readError; // why the settings could not be read
};

struct kmRoomSuggestion {
    enum class Kind { Hum, Hiss, DcOffset, LevelUp, LevelDown };
    Kind kind = Kind::Hum;
    kmMic::Field field = kmMic::LPF;
    uint8_t value = 0;     // the new value
    uint8_t current = 0;   // the value read (when read)
    double changeDb = 0;   // LevelUp/LevelDown: the change in dB
    std::string valueText; // "100 Hz", "- 7.9 dB", ...
    std::string text;      // one English sentence
    std::string command;   // "kmdsp set --sn SERIAL HPF_2 2"; empty when it cannot be checked
    std::string page;      // the editor page, "LPF\HPF 1\HPF 2" or "DSP Volume\ALC"
    int pageBit = 0;       // its bit in the model's page mask
};

std::string_view kmSuggestionKindName(kmRoomSuggestion::Kind kind); // "hum", "hiss", "dc", "level"

std::vector<kmRoomSuggestion> kmRoomAdvise(const kmRoomFigures& figures, const kmMicState& mic);

// Whether a value is one the model takes for the field (its table of choices
// or its scale), and the model has the field.
bool kmModelTakes(int model, kmMic::Field field, uint8_t value);

// Reads the microphone's model and its filter and volume settings over its
// control link (HID-to-UART, or the simulator's socket): the state, with
// settingsRead false and readError set when it could not.
kmMicState kmReadMicState(const std::string& serial);

/*
 * Turns measured room figures into setting suggestions for one microphone, and reads the settings
 * those suggestions start from. kmReadMicState fills a kmMicState from the device, then
 * kmRoomAdvise checks hum, hiss, DC offset and level in that order and adds at most one suggestion
 * for each. Make builds every suggestion and attaches a command line only when kmModelTakes
 * accepts the value for the model. The settingsRead flag runs through it all: while it is false,
 * the filters count as off and the level suggestion carries no command.
 */
#include "kmRoom/kmRoomAdvice.h"

#include <algorithm>
#include <cmath>

#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/kmDspModel.h"
#include "kmEditorCore/kmMicList.h"
#include "kmSupport/kmConvert.h"

namespace {

constexpr double kVolumeStepDb = 0.375;
constexpr double kHpfPerHum = 2.0;       // the high-pass corner at least twice the hum's frequency
constexpr double kHighestHpf2Hz = 200.0; // above this the voice itself thins out
constexpr double kHissCornerHz = 5000.0; // the low-pass corner for hiss, at most
constexpr double kLowestLpfHz = 3500.0;  // below this speech loses its consonants
constexpr double kClipBackoffDb = -6.0;  // at least this much down when the sound clips

// Choice 1 is 50 Hz and choice 10 is 500 Hz. Off and out-of-range choices give 0, which lies below
// every real corner, so the comparison in kmRoomAdvise needs no special case.
double Hpf2Hz(uint8_t choice) {
    return choice >= 1 && choice <= 10 ? 50.0 * choice : 0.0;
}
// Corners fall as the choice rises: 1 is 7000 Hz, 5 is 5000 Hz, 8 is 3500 Hz. The 0 for off is not
// a low corner, so a caller comparing corners must handle off itself.
double LpfHz(uint8_t choice) {
    return choice >= 1 && choice <= 10 ? 7000.0 - 500.0 * (choice - 1) : 0.0;
}

struct PageOf {
    kmMic::Field field;
    const char* page;
    int bit;
};
// A field without a row here leaves the page and pageBit of its suggestion at their defaults, so a
// newly suggested field needs a row too.
constexpr PageOf kPages[] = {
    {kmMic::LPF, "LPF\\HPF 1\\HPF 2", KM_PAGE_FILTERS},
    {kmMic::HPF_1, "LPF\\HPF 1\\HPF 2", KM_PAGE_FILTERS},
    {kmMic::HPF_2, "LPF\\HPF 1\\HPF 2", KM_PAGE_FILTERS},
    {kmMic::DspVolume, "DSP Volume\\ALC", KM_PAGE_ALC},
};

std::string Number(double v, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

kmRoomSuggestion Make(kmRoomSuggestion::Kind kind, kmMic::Field field, uint8_t value, const kmMicState& mic,
                      uint8_t current, std::string text) {
    kmRoomSuggestion s;
    s.kind = kind;
    s.field = field;
    s.value = value;
    s.current = current;
    s.valueText = ConvertUnicodeToUTF8(kmFieldText(field, value));
    s.text = std::move(text);
    for (const PageOf& p : kPages)
        if (p.field == field) {
            s.page = p.page;
            s.pageBit = p.bit;
        }
    // The suggestion is kept even when the model cannot take the value; only its command stays
    // empty.
    if (kmModelTakes(mic.model, field, value))
        s.command = "kmdsp set --sn " + mic.serial + " " + std::string(kmMic::kFieldNames[field]) + " " +
                    std::to_string(value);
    return s;
}

} // namespace

std::string_view kmSuggestionKindName(kmRoomSuggestion::Kind kind) {
    switch (kind) {
    case kmRoomSuggestion::Kind::Hum:
        return "hum";
    case kmRoomSuggestion::Kind::Hiss:
        return "hiss";
    case kmRoomSuggestion::Kind::DcOffset:
        return "dc";
    default:
        return "level";
    }
}

// The label tables count choice 0, so the highest valid choice is one less than the table's size.
// Fields outside these four are refused even when the model has them.
bool kmModelTakes(int model, kmMic::Field field, uint8_t value) {
    if (!kmMic::ModelHasField(model, field))
        return false;
    switch (field) {
    case kmMic::LPF:
        return value < kLpfLabels.size();
    case kmMic::HPF_1:
        return value < kHpf1Labels.size();
    case kmMic::HPF_2:
        return value < kHpf2Labels.size();
    case kmMic::DspVolume:
        return value >= KM_LEVEL_A_MIN && value <= KM_LEVEL_A_MAX;
    default:
        return false;
    }
}

std::vector<kmRoomSuggestion> kmRoomAdvise(const kmRoomFigures& f, const kmMicState& mic) {
    using Kind = kmRoomSuggestion::Kind;
    std::vector<kmRoomSuggestion> out;
    // A verdict of None means nothing was judged, so it leads to no suggestion, just as Good does.
    const auto wanting = [](kmVerdict v) { return v == kmVerdict::Fair || v == kmVerdict::Poor; };

    // Hum: the lowest high-pass choice at twice the hum's frequency or above, above the one set.
    if (wanting(f.hum) && f.humHz > 0) {
        const double current = mic.settingsRead ? Hpf2Hz(mic.hpf2) : 0.0;
        // With 60 Hz hum the corner must reach 120 Hz, so choice 3 (150 Hz) is taken. With 50 Hz
        // hum and 100 Hz already set, the next one up, 150 Hz, is taken. Corners rise with the
        // choice, so the first match is the lowest and the loop can stop at the limit.
        for (uint8_t c = 1; c < kHpf2Labels.size(); ++c) {
            const double hz = Hpf2Hz(c);
            if (hz > kHighestHpf2Hz)
                break;
            if (hz >= kHpfPerHum * f.humHz && hz > current) {
                out.push_back(Make(Kind::Hum, kmMic::HPF_2, c, mic, mic.hpf2,
                                   "Set the high-pass filter HPF 2 to " + Number(hz, 0) +
                                       " Hz to take out the " + std::to_string(f.humHz) + " Hz hum."));
                break;
            }
        }
    }
    // Hiss: the highest low-pass choice at 5000 Hz or below, below the one set.
    if (wanting(f.hiss)) {
        // Off or unread counts as a corner above all choices. Passing 0 to LpfHz would give 0 Hz,
        // and then no choice would lie below it.
        const double current = mic.settingsRead && mic.lpf != 0 ? LpfHz(mic.lpf) : 1e9;
        // Corners fall here, so the first match is the highest: choice 5 (5000 Hz) from off, or
        // choice 6 (4500 Hz) when 5 is set. With choice 8 (3500 Hz) set, the loop ends without a
        // suggestion.
        for (uint8_t c = 1; c < kLpfLabels.size(); ++c) {
            const double hz = LpfHz(c);
            if (hz < kLowestLpfHz)
                break;
            if (hz <= kHissCornerHz && hz < current) {
                out.push_back(Make(Kind::Hiss, kmMic::LPF, c, mic, mic.lpf,
                                   "Set the low-pass filter LPF to " + Number(hz, 0) +
                                       " Hz to cut the hiss above the speech band."));
                break;
            }
        }
    }
    // DC offset: the lowest high-pass filter, when no high-pass filter is on.
    if (wanting(f.dc) && !(mic.settingsRead && (mic.hpf1 != 0 || mic.hpf2 != 0)))
        out.push_back(Make(Kind::DcOffset, kmMic::HPF_1, 1, mic, mic.hpf1,
                           "Set the high-pass filter HPF 1 to 3,7 Hz to take out the DC offset."));
    // Level: to the target, and down by at least 6 dB when the sound clips.
    double changeDb = 0;
    // Clipping outranks the speech verdict, so quiet speech cannot raise the volume of a recording
    // that clips. Of the two changes the lower wins: speech 10 dB above the target gives -10 dB,
    // speech 2 dB above it gives -6 dB. Without a speech verdict, speechDb means nothing and the
    // fixed step is used.
    if (wanting(f.clipping))
        changeDb = f.speech != kmVerdict::None ? std::min(kSpeechTargetDb - f.speechDb, kClipBackoffDb)
                                               : kClipBackoffDb;
    else if (wanting(f.speech))
        changeDb = kSpeechTargetDb - f.speechDb;
    // Rounds to the nearest step: 15 dB is 40 steps and -6 dB is -16. A change of less than half a
    // step becomes 0 and gives no suggestion.
    const int steps = int(std::lround(changeDb / kVolumeStepDb));
    if (steps != 0) {
        const int from = mic.dspVolume;
        const int to = std::clamp(from + steps, int(KM_LEVEL_A_MIN), int(KM_LEVEL_A_MAX));
        // A volume already at the end of its range has nowhere to go. If the settings were not
        // read, the starting value is not the microphone's, so this comparison must not suppress
        // the advice.
        if (to != from || !mic.settingsRead) {
            // This is the change left after clamping: from 230, 40 steps up stop at 241, which is
            // 4.125 dB rather than 15. With unread settings, the text and changeDb use the
            // unclamped steps instead.
            const double db = (to - from) * kVolumeStepDb;
            const Kind kind = steps > 0 ? Kind::LevelUp : Kind::LevelDown;
            std::string text =
                std::string(steps > 0 ? "Raise" : "Lower") + " the DSP volume by " +
                Number(std::fabs(mic.settingsRead ? db : steps * kVolumeStepDb), 1) + " dB" +
                (wanting(f.clipping) ? ", so that the loudest sounds stay below full scale."
                                     : ", so that speech sits near " + Number(kSpeechTargetDb, 0) + " dBFS.");
            kmRoomSuggestion s = Make(kind, kmMic::DspVolume, uint8_t(to), mic, mic.dspVolume, text);
            s.changeDb = mic.settingsRead ? db : steps * kVolumeStepDb;
            if (!mic.settingsRead)
                s.command.clear(); // the value depends on the one set, which is not known
            out.push_back(std::move(s));
        }
    }
    return out;
}

// Always returns a state. On failure readError says why and settingsRead keeps its default, so
// callers must check that flag before using the filter and volume values.
kmMicState kmReadMicState(const std::string& serial) {
    kmMicState state;
    state.serial = serial;
    CMicDevice mic;
    mic.serialNumber = ConvertUTF8ToUnicode(serial);
    mic.CreateLog();
    const int number = mic.FindDeviceNumber(mic.serialNumber);
    if (number < 0) {
        state.readError = "no control link to the microphone " + serial;
        mic.FinalRelease();
        return state;
    }
    state.product = ConvertUnicodeToUTF8(kmMicDeviceString(number, HID_UART_GET_PRODUCT_STR));
    // The model is found before the device is opened, so it is filled in even when opening fails
    // below.
    state.model = kmModelFromProduct(ConvertUTF8ToUnicode(state.product)).modelIndex;
    mic.modelIndex = state.model;
    mic.StartDevice(number);
    if (!mic.IsOpen()) {
        state.readError = mic.inUseElsewhere ? "the microphone is in use by another program (the editor?)"
                                             : "cannot open the microphone's control link";
    } else if (mic.startupReadFailures != 0) {
        // One missed answer discards all the settings, since a value that was not read could not
        // be told from a real one. The device is still open here and is stopped below.
        state.readError = "the microphone did not answer every read of its settings";
    } else {
        state.settingsRead = true;
        state.lpf = mic.params[kmMic::LPF];
        state.hpf1 = mic.params[kmMic::HPF_1];
        state.hpf2 = mic.params[kmMic::HPF_2];
        state.dspVolume = mic.params[kmMic::DspVolume];
    }
    if (mic.IsOpen())
        mic.StopDevice();
    mic.FinalRelease();
    return state;
}

/*
 * Translates raw setting bytes into display text and structured values, and structured values back
 * into bytes. kmFieldText is the centre: it chooses the level, choice, band or bit-field decoder
 * that suits the field. The FromByte and ToByte pairs carry the bits they do not interpret in
 * kept, so a byte survives the round trip unchanged. Models and field names are looked up in the
 * kmMic tables.
 */
#include "kmEditorCore/kmDspModel.h"

#include <cwchar>
#include <cwctype>

namespace {

std::wstring Format(const wchar_t* format, double value) {
    wchar_t buffer[64];
    std::swprintf(buffer, 64, format, value);
    return buffer;
}

// "+ x dB" for a gain, "- x dB" for an attenuation, "0 dB" at the 0 dB value.
std::wstring LevelText(int stepsLouder, double stepDb) {
    if (stepsLouder == 0)
        return L"0 dB";
    if (stepsLouder > 0)
        return Format(L"+ %.01lf dB", stepsLouder * stepDb);
    // The minus sign and its blank come from the format, so the number must be made positive: -3
    // steps of 0.5 dB read "- 1.5 dB".
    return Format(L"- %.01lf dB", -stepsLouder * stepDb);
}

std::wstring Number(int v) {
    return std::to_wstring(v);
}

// Value 0 reads "Off" whatever the table holds there, and a value past the table shows as its
// number, so an unknown byte stays visible.
template <size_t N> std::wstring ChoiceText(const std::array<const wchar_t*, N>& labels, uint8_t v) {
    if (v == 0)
        return L"Off";
    if (v < N)
        return labels[v];
    return Number(v);
}

// Bit 0 stands for band 1, so 0x05 reads "band 1, band 3". Bits above the last band are ignored; a
// byte with only those reads "none".
std::wstring BandMask(uint8_t v) {
    std::wstring text;
    for (int band = 1; band <= KM_EQ_BANDS; ++band) {
        if (v & (1u << (band - 1))) {
            if (!text.empty())
                text += L", ";
            text += L"band " + Number(band);
        }
    }
    return text.empty() ? L"none" : text;
}

const wchar_t* OnOff(bool on) {
    return on ? L"on" : L"off";
}

} // namespace

// Larger bytes are louder. The text has one decimal, so one step above normal, 0.375 dB, reads "+
// 0.4 dB", and four steps read "+ 1.5 dB".
std::wstring kmLevelTextA(uint8_t v) {
    return LevelText(int(v) - KM_LEVEL_A_NORMAL, 0.375);
}

// The subtraction is reversed because larger bytes are quieter on this scale: two above normal
// read "- 2.0 dB".
std::wstring kmLevelTextD(uint8_t v) {
    return LevelText(KM_LEVEL_D_NORMAL - int(v), 1.0);
}

std::wstring kmLevelTextO(uint8_t v) {
    return LevelText(KM_LEVEL_O_NORMAL - int(v), 0.5);
}

// Packs the width class into the high four bits and the frequency index, 1 to 9, into the low
// four: 1000 Hz at 200 Hz wide gives 16 * 2 + 3 = 35. A pair off the grid gives 0, which no real
// pair can produce, as the smallest code is 17.
uint8_t kmBandCode(int frequencyHz, int widthHz) {
    if (widthHz != 100 && widthHz != 200 && widthHz != 300)
        return 0;
    if (frequencyHz < 500 || frequencyHz > 2500 || frequencyHz % 250 != 0)
        return 0;
    return static_cast<uint8_t>(16 * (widthHz / 100) + (frequencyHz - 250) / 250);
}

// Undoes kmBandCode: 35 is 0x23, so class 2 gives 200 Hz and index 3 the third table frequency,
// the index counting from 1. On false both outputs keep their old values.
bool kmBandFromCode(uint8_t code, int& frequencyHz, int& widthHz) {
    if (!kmMic::ValidBandCode(code))
        return false;
    const int widthClass = code >> 4;
    const int index = code & 0x0F;
    frequencyHz = kEqFrequencies[static_cast<size_t>(index - 1)];
    widthHz = 100 * widthClass;
    return true;
}

// Class 0 and classes past the table have a limit of 0.
int kmBandGainLimit(int widthClass) {
    if (widthClass < 1 || widthClass >= int(kmMic::kBandGainLimits.size()))
        return 0;
    return kmMic::kBandGainLimits[static_cast<size_t>(widthClass)];
}

// 0x36 splits into on, waiting 1, speed 2 and kept 0x20.
kmAlcRecovery kmAlcRecovery::FromByte(uint8_t v) {
    return {(v & 0x10) != 0, static_cast<uint8_t>((v >> 2) & 3), static_cast<uint8_t>(v & 3),
            static_cast<uint8_t>(v & 0xE0)};
}

// Each part is masked to its own bits, so an oversized value cannot spill into its neighbour; a
// waiting of 5 is stored as 1.
uint8_t kmAlcRecovery::ToByte() const {
    return static_cast<uint8_t>((kept & 0xE0) | (on ? 0x10 : 0) | ((waiting & 3) << 2) | (speed & 3));
}

// 0x2E splits into limiterLevel2 off, on, recoveryGain 3, threshold 2 and kept 0.
kmAlcMode kmAlcMode::FromByte(uint8_t v) {
    return {(v & 0x40) != 0, (v & 0x20) != 0, static_cast<uint8_t>((v >> 2) & 7), static_cast<uint8_t>(v & 3),
            static_cast<uint8_t>(v & 0x80)};
}

uint8_t kmAlcMode::ToByte() const {
    return static_cast<uint8_t>((kept & 0x80) | (limiterLevel2 ? 0x40 : 0) | (on ? 0x20 : 0) |
                                ((recoveryGain & 7) << 2) | (threshold & 3));
}

// 0xA3 splits into loopFilter 2, on and kept 3.
kmTpa kmTpa::FromByte(uint8_t v) {
    return {static_cast<uint8_t>(v >> 6), (v & 0x20) != 0, static_cast<uint8_t>(v & 0x1F)};
}

uint8_t kmTpa::ToByte() const {
    return static_cast<uint8_t>(((loopFilter & 3) << 6) | (on ? 0x20 : 0) | (kept & 0x1F));
}

kmModelInfo kmModelFromProduct(std::wstring_view productName) {
    const int model = kmMic::ModelFromProduct(productName);
    for (const kmMic::Model& m : kmMic::kModels)
        if (m.number == model)
            return {model, m.pageMask};
    return {};
}

std::wstring kmFieldText(kmMic::Field f, uint8_t v) {
    using namespace kmMic;
    switch (f) {
    case DspVolume:
        // Normal and mute are caught before the formula, or the mute byte would read as an
        // ordinary level.
        if (v == KM_LEVEL_A_NORMAL)
            return L"Normal, 0 dB";
        return v == KM_LEVEL_A_MUTE ? L"Mute" : kmLevelTextA(v);
    case ALC_REF_VALUE:
        if (v == KM_LEVEL_A_NORMAL)
            return L"Normal, 0dB";
        return v == KM_LEVEL_A_MUTE ? L"Mute" : kmLevelTextA(v);
    case ALC_VOLUME:
        return kmLevelTextA(v);
    case DirVolume:
        return v == KM_LEVEL_D_NORMAL ? L"Normal, 0 dB" : kmLevelTextD(v);
    case OUT_VOLUME:
        if (v == KM_LEVEL_O_NORMAL)
            return L"Normal, 0 dB";
        return v == KM_LEVEL_O_MUTE ? L"Mute" : kmLevelTextO(v);
    case DirZoom:
    case EQ_1_GAIN:
    case EQ_2_GAIN:
    case EQ_3_GAIN:
    case EQ_4_GAIN:
    case EQ_5_GAIN:
        return Number(v);
    case DirBeam:
        return v < kBeamNames.size() ? kBeamNames[v] : Number(v);
    case LPF:
        return ChoiceText(kLpfLabels, v);
    case HPF_1:
        return ChoiceText(kHpf1Labels, v);
    case HPF_2:
        return ChoiceText(kHpf2Labels, v);
    case EQ_NOTCH:
        return L"notch on " + BandMask(v);
    case EQ_POWER:
        return L"active " + BandMask(v);
    case EQ_1_BW_MODE:
    case EQ_2_BW_MODE:
    case EQ_3_BW_MODE:
    case EQ_4_BW_MODE:
    case EQ_5_BW_MODE: {
        int frequency = 0, width = 0;
        if (!kmBandFromCode(v, frequency, width))
            return L"undetermined";
        // Dividing the width by 100 gives back the width class, which is the label index.
        return Number(frequency) + L" Hz, " + kEqWidthLabels[static_cast<size_t>(width / 100)];
    }
    case ALC_RECOVERY: {
        const kmAlcRecovery r = kmAlcRecovery::FromByte(v);
        // FromByte limits waiting and speed to 0..3, so both label tables need four entries.
        return std::wstring(L"ALC Recovery ") + OnOff(r.on) + L", ALC Recovery Waiting " +
               kAlcRecoveryWaitingLabels[r.waiting] + L", ALC Recovery Speed " +
               kAlcRecoverySpeedLabels[r.speed];
    }
    case ALC_MODE: {
        const kmAlcMode m = kmAlcMode::FromByte(v);
        return std::wstring(L"ALC Mode ") + OnOff(m.on) + L", ALC Recovery Gain " +
               kAlcRecoveryGainLabels[m.recoveryGain] + L", " +
               kAlcLimiterRangeLabels[m.limiterLevel2 ? 1 : 0] + L", " +
               kAlcLimiterThresholdLabels[m.limiterLevel2 ? 1 : 0][m.threshold];
    }
    case TPA: {
        const kmTpa t = kmTpa::FromByte(v);
        return std::wstring(L"Power Out Loop ") + OnOff(t.on) + L", " + kTpaLoopFilterLabels[t.loopFilter];
    }
    default:
        return Number(v);
    }
}

// Finds a field by name without regard to case. Lengths must match first, so a prefix is never
// accepted, and f is written only on success. The cast through unsigned char keeps a negative char
// from reaching towlower.
bool kmFieldFromName(std::wstring_view name, kmMic::Field& f) {
    for (int i = 0; i < kmMic::FieldCount; ++i) {
        const std::string_view key = kmMic::kFieldNames[static_cast<size_t>(i)];
        if (key.size() != name.size())
            continue;
        bool same = true;
        for (size_t k = 0; k < key.size() && same; ++k)
            same = std::towlower(static_cast<wint_t>(static_cast<unsigned char>(key[k]))) ==
                   std::towlower(static_cast<wint_t>(name[k]));
        if (same) {
            f = static_cast<kmMic::Field>(i);
            return true;
        }
    }
    return false;
}

std::wstring kmFieldName(kmMic::Field f) {
    if (f < 0 || f >= kmMic::FieldCount)
        return {};
    const std::string_view key = kmMic::kFieldNames[static_cast<size_t>(f)];
    return std::wstring(key.begin(), key.end());
}

// What each DSP byte means and how the editor shows it: the level scales, the
// equaliser band codes, the choice and bit-field tables with their labels, and
// the models with their pages.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kmSupport/kmMicProtocol.h"

// ---- level scales -------------------------------------------------------------
// Scale A (DspVolume, ALC_REF_VALUE, ALC_VOLUME): 0 dB at 145, 0.375 dB a step, larger is louder.
std::wstring kmLevelTextA(uint8_t v);
// Scale D (DirVolume): 0 dB at 16, 1 dB a step, larger is quieter.
std::wstring kmLevelTextD(uint8_t v);
// Scale O (OUT_VOLUME): 0 dB at 24, 0.5 dB a step, larger is quieter.
std::wstring kmLevelTextO(uint8_t v);

// The 0 dB values and the limits come from the protocol table (the set
// commands' ranges): mute is the lowest value of scale A and the highest of scale O.
inline constexpr uint8_t KM_LEVEL_A_NORMAL = kmMic::kLevelA0dB; // 145, 0x91
inline constexpr uint8_t KM_LEVEL_A_MUTE = kmMic::FindSetCommand(kmMic::DspVolume)->min;
inline constexpr uint8_t KM_LEVEL_A_MIN = KM_LEVEL_A_MUTE + 1;
inline constexpr uint8_t KM_LEVEL_A_MAX = kmMic::FindSetCommand(kmMic::DspVolume)->max;
inline constexpr uint8_t KM_LEVEL_D_NORMAL = kmMic::kLevelD0dB;
inline constexpr uint8_t KM_LEVEL_D_MAX = kmMic::FindSetCommand(kmMic::DirVolume)->max;
inline constexpr uint8_t KM_LEVEL_O_NORMAL = kmMic::kLevelO0dB;
inline constexpr uint8_t KM_LEVEL_O_MUTE = kmMic::FindSetCommand(kmMic::OUT_VOLUME)->max;
inline constexpr uint8_t KM_LEVEL_O_MAX = KM_LEVEL_O_MUTE - 1;

// ---- equaliser bands ------------------------------------------------------------
inline constexpr int KM_EQ_BANDS = kmMic::kBands;
// Centre frequencies of the frequency indices 1 to 9.
inline constexpr std::array<int, 9> kEqFrequencies = {500, 750, 1000, 1250, 1500, 1750, 2000, 2250, 2500};
// Width class labels of classes 1 to 3 (index 0 unused).
inline constexpr std::array<const wchar_t*, 4> kEqWidthLabels = {nullptr, L"Width. 100 Hz", L"Width, 200 Hz",
                                                                 L"Width, 300 Hz"};

// EQ_k_BW_MODE of a centre frequency and a width class, both in Hz:
// 16 x (width / 100) + (frequency - 250) / 250; 0 for any frequency or width
// outside the tables.
uint8_t kmBandCode(int frequencyHz, int widthHz);
// Frequency and width (Hz) of a band code; false (outputs untouched) for a code
// outside 0x11-0x19, 0x21-0x29, 0x31-0x39.
bool kmBandFromCode(uint8_t code, int& frequencyHz, int& widthHz);
// Upper limit of a band's gain for width class 1, 2 or 3 (53, 103, 157); 0 otherwise.
int kmBandGainLimit(int widthClass);
inline constexpr int KM_EQ_GAIN_MIN_LOADED = 5; // lower gain limit of a band loaded from the microphone

// ---- choice fields (index = value; value 0 means the filter is off) ------------
inline constexpr std::array<const wchar_t*, 11> kLpfLabels = {nullptr,    L"7000 Hz", L"6500 Hz", L"6000 Hz",
                                                              L"5500 Hz", L"5000 Hz", L"4500 Hz", L"4000 Hz",
                                                              L"3500 Hz", L"3000 Hz", L"2500 Hz"};
inline constexpr std::array<const wchar_t*, 5> kHpf1Labels = {nullptr, L"3,7 Hz", L"14,8 Hz", L"118,11 Hz",
                                                              L"236,8 Hz"};
inline constexpr std::array<const wchar_t*, 11> kHpf2Labels = {nullptr,   L"50 Hz",  L"100 Hz", L"150 Hz",
                                                               L"200 Hz", L"250 Hz", L"300 Hz", L"350 Hz",
                                                               L"400 Hz", L"450 Hz", L"500 Hz"};
// Beam patterns (string resources 2250 to 2256).
inline constexpr std::array<const wchar_t*, 7> kBeamNames = {
    L"All direction",        L"Left cardioida",   L"Right cardioida",  L"Left hypercardioida",
    L"Right hypercardioida", L"Left bidirection", L"Right bidirection"};

// ---- bit fields: each keeps the bits the editor does not edit -------------------
// ALC_RECOVERY: bit 4 on, bits 3-2 waiting, bits 1-0 speed, bits 7-5 kept.
struct kmAlcRecovery {
    bool on = false;
    uint8_t waiting = 0; // 0..3
    uint8_t speed = 0;   // 0..3
    uint8_t kept = 0;    // bits 7-5 as read

    static kmAlcRecovery FromByte(uint8_t v);
    uint8_t ToByte() const;
};
inline constexpr std::array<const wchar_t*, 4> kAlcRecoveryWaitingLabels = {L"2,7 ms", L"5,3 ms", L"10,7 ms",
                                                                            L"21,3 ms"};
inline constexpr std::array<const wchar_t*, 4> kAlcRecoverySpeedLabels = {L"0,0032 dB", L"0,0042 dB",
                                                                          L"0,0064 dB", L"0,0172 dB"};

// ALC_MODE: bit 6 limiter range, bit 5 on, bits 4-2 recovery gain, bits 1-0
// threshold within the range, bit 7 kept.
struct kmAlcMode {
    bool limiterLevel2 = false;
    bool on = false;
    uint8_t recoveryGain = 0; // 0..7
    uint8_t threshold = 0;    // 0..3
    uint8_t kept = 0;         // bit 7 as read

    static kmAlcMode FromByte(uint8_t v);
    uint8_t ToByte() const;
    // Choosing a range resets the threshold.
    void SetLimiterLevel2(bool level2) {
        limiterLevel2 = level2;
        threshold = 0;
    }
};
inline constexpr std::array<const wchar_t*, 8> kAlcRecoveryGainLabels = {
    L"20.8 us (by step 0.00424 dB)",  L"20.8 us (by step 0.00212 dB)", L"20.8 us (by step 0.00106 dB)",
    L"41.6 us (by step 0.00106 dB)",  L"83.3 us (by step 0.00106 dB)", L"166.6 us (by step 0.00106 dB)",
    L"333.3 us (by step 0.00106 dB)", L"666.6 us (by step 0.00106 dB)"};
inline constexpr std::array<const wchar_t*, 2> kAlcLimiterRangeLabels = {L"Limiter detection level 1",
                                                                         L"Limiter detection level 2"};
inline constexpr std::array<const wchar_t*, 2> kAlcLimiterRangeHeadings = {L"-2.5 dBFS ... - 6.0 dBFS",
                                                                           L"-6.0 dBFS ... - 12.0 dBFS"};
inline constexpr std::array<std::array<const wchar_t*, 4>, 2> kAlcLimiterThresholdLabels = {{
    {L"-2.5 dBFS > ... >= -4.1 dBFS", L"-2.5 dBFS > ... >= -3.3 dBFS", L"-4.1 dBFS > ... >= -6.0 dBFS",
     L"-4.1 dBFS > ... >= -5.0 dBFS"},
    {L"-6.0 dBFS > ... >= -8.5 dBFS", L"-6.0 dBFS > ... >= -7.2 dBFS", L"\"-8.5 dBFS > ... >= -12.0 dBFS",
     L"-8.5 dBFS > ... >= -10.0 dBFS"},
}};

// TPA ("Power Out Loop"): bits 7-6 loop filter, bit 5 on, bits 4-0 kept.
struct kmTpa {
    uint8_t loopFilter = 0; // 0..3
    bool on = false;
    uint8_t kept = 0; // bits 4-0 as read

    static kmTpa FromByte(uint8_t v);
    uint8_t ToByte() const;
};
inline constexpr std::array<const wchar_t*, 4> kTpaLoopFilterLabels = {L"7000 Hz", L"6500 Hz", L"6000 Hz",
                                                                       L"5500 Hz"};

// ---- models and pages -----------------------------------------------------------
inline constexpr uint32_t KM_PAGE_ALC = 1;
inline constexpr uint32_t KM_PAGE_FILTERS = 2;
inline constexpr uint32_t KM_PAGE_EQ = 4;
inline constexpr uint32_t KM_PAGE_DIRECTION = 8;
inline constexpr uint32_t KM_PAGE_OUT_VOLUME = 16;
inline constexpr uint32_t KM_PAGE_POWER_OUT = 32;

struct kmModelInfo {
    int modelIndex = -1;   // -1 for a product outside the table
    uint32_t pageMask = 0; // 0: no pages
};
// The model of a product name, compared without regard to case.
kmModelInfo kmModelFromProduct(std::wstring_view productName);

// ---- display -------------------------------------------------------------------
// The text a page shows for the value of a field ("Normal, 0 dB", "- 25.0 dB",
// "1750 Hz, Width, 200 Hz", ...).
std::wstring kmFieldText(kmMic::Field f, uint8_t v);
// Field of a profile key name, compared without regard to case; false when there is none.
bool kmFieldFromName(std::wstring_view name, kmMic::Field& f);
std::wstring kmFieldName(kmMic::Field f);

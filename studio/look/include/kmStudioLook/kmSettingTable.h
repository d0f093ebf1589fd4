// The studio's stored settings: every value of "Settings" with its name, type,
// default and reading phase, in reading order.
#pragma once

#include <array>
#include <cstddef>

// The values, in the order of the settings table.
enum class kmSetting : int {
    ModeWave,
    ModeSpectrum,
    SpectrumLabel,
    OpacitySpectrumIn,
    ShowHoldIn,
    ShowHoldOut,
    Preview,
    WindowFunc,
    SpectrumBound,
    WaveScale,
    FolderLog,
    FolderProfile,
    ColorAxis,
    ColorBkg,
    ColorPeakMin,
    ColorPeakMid,
    ColorPeakMax,
    ColorWaveIn,
    ColorWaveOut,
    ColorSpectrumIn,
    ColorSpectrumOut,
    ColorSpectrumHoldIn,
    ColorSpectrumHoldOut,
    ColorSpectrum_LPF,
    ColorSpectrum_HPF_1,
    ColorSpectrum_HPF_2,
    ColorSpectrum_EQ,
    WaveDirection,
    VolumeOutput,
    OutputID,
    Count
};

enum class kmSettingType { Integer, Color, Double, String };

// One row of the settings table.
struct kmSettingDef {
    kmSetting id;
    const wchar_t* name;
    kmSettingType type;
    double numberDefault;       // integers, colours, doubles
    const wchar_t* textDefault; // strings: empty means the suite's default folder
    int phase;                  // 1: read before the folders are made, 2: after
};

// The table, in reading order.
const std::array<kmSettingDef, static_cast<size_t>(kmSetting::Count)>& kmSettingTable();
const kmSettingDef& kmSettingDefOf(kmSetting id);

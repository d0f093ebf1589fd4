/*
 * Keeps the name, type, default and reading phase of each stored setting in one constant array and
 * hands it out by reference, whole or one row at a time. The lookup of a single row uses the enum
 * value as the array index, so the rows must stand in the enum's order; a row moved in only one of
 * the two would give a setting another one's name and default. A row forgotten at the end still
 * compiles, because the array fills missing elements with zeros and null names.
 */
#include "kmStudioLook/kmSettingTable.h"

namespace {

using T = kmSettingType;

// name, type, default, reading phase. Colours are 0x00BBGGRR.
const std::array<kmSettingDef, static_cast<size_t>(kmSetting::Count)> kTable{{
    {kmSetting::ModeWave, L"ModeWave", T::Integer, 1, nullptr, 1},
    {kmSetting::ModeSpectrum, L"ModeSpectrum", T::Integer, 0, nullptr, 1},
    {kmSetting::SpectrumLabel, L"SpectrumLabel", T::Integer, 0, nullptr, 1},
    {kmSetting::OpacitySpectrumIn, L"OpacitySpectrumIn", T::Integer, 50, nullptr, 1},
    {kmSetting::ShowHoldIn, L"ShowHoldIn", T::Integer, 1, nullptr, 1},
    {kmSetting::ShowHoldOut, L"ShowHoldOut", T::Integer, 1, nullptr, 1},
    {kmSetting::Preview, L"Preview", T::Integer, 1, nullptr, 1},
    {kmSetting::WindowFunc, L"WindowFunc", T::Integer, 4, nullptr, 1},
    {kmSetting::SpectrumBound, L"SpectrumBound", T::Integer, 80, nullptr, 1},
    {kmSetting::WaveScale, L"WaveScale", T::Integer, 480, nullptr, 1},
    {kmSetting::FolderLog, L"FolderLog", T::String, 0, L"", 1},
    {kmSetting::FolderProfile, L"FolderProfile", T::String, 0, L"", 1},
    {kmSetting::ColorAxis, L"ColorAxis", T::Color, 0x808080, nullptr, 2},
    {kmSetting::ColorBkg, L"ColorBkg", T::Color, 0x363636, nullptr, 2},
    {kmSetting::ColorPeakMin, L"ColorPeakMin", T::Color, 0xEDDAC3, nullptr, 2},
    {kmSetting::ColorPeakMid, L"ColorPeakMid", T::Color, 0x00FFFF, nullptr, 2},
    {kmSetting::ColorPeakMax, L"ColorPeakMax", T::Color, 0x0000FF, nullptr, 2},
    {kmSetting::ColorWaveIn, L"ColorWaveIn", T::Color, 0xEDDAC3, nullptr, 2},
    {kmSetting::ColorWaveOut, L"ColorWaveOut", T::Color, 0xEDDAC3, nullptr, 2},
    {kmSetting::ColorSpectrumIn, L"ColorSpectrumIn", T::Color, 0xEDDAC3, nullptr, 2},
    {kmSetting::ColorSpectrumOut, L"ColorSpectrumOut", T::Color, 0xEDDAC3, nullptr, 2},
    {kmSetting::ColorSpectrumHoldIn, L"ColorSpectrumHoldIn", T::Color, 0x3232C8, nullptr, 2},
    {kmSetting::ColorSpectrumHoldOut, L"ColorSpectrumHoldOut", T::Color, 0x3232C8, nullptr, 2},
    {kmSetting::ColorSpectrum_LPF, L"ColorSpectrum_LPF", T::Color, 0x00FFFF, nullptr, 2},
    {kmSetting::ColorSpectrum_HPF_1, L"ColorSpectrum_HPF_1", T::Color, 0xFF00FF, nullptr, 2},
    {kmSetting::ColorSpectrum_HPF_2, L"ColorSpectrum_HPF_2", T::Color, 0xFFFF00, nullptr, 2},
    {kmSetting::ColorSpectrum_EQ, L"ColorSpectrum_EQ", T::Color, 0x0080FF, nullptr, 2},
    {kmSetting::WaveDirection, L"WaveDirection", T::Integer, 1, nullptr, 2},
    {kmSetting::VolumeOutput, L"VolumeOutput", T::Double, 0.5, nullptr, 2},
    {kmSetting::OutputID, L"OutputID", T::Integer, 0, nullptr, 2},
}};

} // namespace

// The array lives as long as the program, so callers may keep the reference. Walking it from the
// front gives all phase 1 rows before the first phase 2 row.
const std::array<kmSettingDef, static_cast<size_t>(kmSetting::Count)>& kmSettingTable() {
    return kTable;
}

// The id must be below kmSetting::Count, as the index is not checked. WindowFunc, for example, has
// the enum value 7 and gets the eighth row, with the default 4.
const kmSettingDef& kmSettingDefOf(kmSetting id) {
    return kTable[static_cast<size_t>(id)];
}

// Command, text and element ids of the studio. Commands and texts share their
// numbers: a command's label is the text of the same id.
#pragma once

namespace kmId {

// Device pane and its context menu.
inline constexpr unsigned Refresh = 33001;
inline constexpr unsigned StartPlayback = 4027;
inline constexpr unsigned StopPlayback = 4028;
inline constexpr unsigned EditDevice = 4029;
inline constexpr unsigned Plugins = 4030; // the plugin menu; the command itself does nothing
inline constexpr unsigned PaneDevice = 318;

// Frame.
inline constexpr unsigned AppExit = 57665;

// Ribbon: Preview.
inline constexpr unsigned OutputVolume = 33023;
inline constexpr unsigned OutputDevice = 33024;
inline constexpr unsigned Preview = 33025;
inline constexpr unsigned ColorAxis = 33007;
inline constexpr unsigned ColorBkg = 33008;
inline constexpr unsigned ColorPeakMin = 33011;
inline constexpr unsigned ColorPeakMid = 33012;
inline constexpr unsigned ColorPeakMax = 33013;
// Ribbon: Preview, the "Test" group (texts: labels at the ids, descriptions at id + 4).
inline constexpr unsigned TestRecord = 33160;
inline constexpr unsigned TestPlay = 33161;
inline constexpr unsigned TestOpenFolder = 33162;
inline constexpr unsigned TestRoomCheck = 33163;
inline constexpr unsigned TextTest = 4032;
// Ribbon: Waveform.
inline constexpr unsigned WaveScale = 33026;
inline constexpr unsigned ModeWaveLog = 33019;
inline constexpr unsigned ModeWaveLine = 33020;
inline constexpr unsigned ColorWaveIn = 32900;
inline constexpr unsigned WaveReverse = 32930;
inline constexpr unsigned WaveForward = 32932;
// Ribbon: Spectrum.
inline constexpr unsigned WindowFunc = 33027;
inline constexpr unsigned SpectrumBound = 33028;
inline constexpr unsigned ModeSpectrumLines = 33021;
inline constexpr unsigned ModeSpectrumBars = 33022;
inline constexpr unsigned ColorSpectrumIn = 32908;
inline constexpr unsigned OpacitySpectrumIn = 32912;
inline constexpr unsigned ColorSpectrumHoldIn = 32916;
inline constexpr unsigned ShowHoldIn = 32920;
inline constexpr unsigned ColorLabelLPF = 33015;
inline constexpr unsigned ColorLabelHPF1 = 33016;
inline constexpr unsigned ColorLabelHPF2 = 33017;
inline constexpr unsigned ColorLabelEQ = 33018;
inline constexpr unsigned ShowLabelFirst = 33036; // 33036..33043: bits 0-3, then 8-11
inline constexpr unsigned ShowLabelLast = 33043;

// Texts without a command.
inline constexpr unsigned TextOleFailed = 3007;
inline constexpr unsigned TextClassicTheme = 3008;
inline constexpr unsigned TextMoreColorsMenu = 3010;
inline constexpr unsigned TextMoreColors = 3011;
inline constexpr unsigned TextThemeColors = 3012;
inline constexpr unsigned TextStandardColors = 3013;
inline constexpr unsigned TextWindowFunction = 3014;
inline constexpr unsigned TextSpectrumBound = 3015;
inline constexpr unsigned TextWaveScale = 3016;
inline constexpr unsigned TextWindowFuncFirst = 3017; // 3017..3026
inline constexpr unsigned TextWaveScaleFirst = 3027;  // 3027..3035
inline constexpr unsigned TextThemeColorFirst = 3050; // 3050..3059
inline constexpr unsigned TextStdColorFirst = 3060;   // 3060..3069
inline constexpr unsigned TextShadeFirst = 3070;      // 3070..3119
inline constexpr unsigned TextMain = 3320;
inline constexpr unsigned TextMainDesc = 3321;
inline constexpr unsigned TextOptions = 3322;
inline constexpr unsigned TextExit = 3323;
inline constexpr unsigned TextDevice = 4010;

// Transform plugins: the ribbon's "Plugins" menu (command 4030, which does
// nothing itself) lists the engine's plugins as commands 4501 upwards.
inline constexpr unsigned TextTransformPlugins = 4019;
inline constexpr unsigned TextSelectPlugin = 4031;
inline constexpr unsigned PluginFirst = 4501;
inline constexpr unsigned PluginLast = 4599;

// The update check's question.
inline constexpr unsigned TextUpdatePrompt = 3324;

} // namespace kmId

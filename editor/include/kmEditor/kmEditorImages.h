// The editor's pictures by resource number, all SVG in the program's Qt
// resources: the slider parts, the toolbar, the tabs, the apply status marks
// and the program's icon.
#pragma once

#include <QString>

namespace kmImage {
inline constexpr int AppIcon = 128;
inline constexpr int SliderGainChannel = 2019; // the equaliser bands' gain sliders
inline constexpr int SliderChannel = 2022;     // the pages' sliders
inline constexpr int SliderThumb = 2023;
inline constexpr int SliderThumbHot = 2024;
// The pages' switches: a toggle for on/off settings, a round mark for a choice.
inline constexpr int ToggleOn = 2030;
inline constexpr int ToggleOff = 2031;
inline constexpr int ChoiceOn = 2032;
inline constexpr int ChoiceOff = 2033;
// The direction page's beam picture: the polar grid, then the patterns 0 to 6
// (2041 to 2047) in the order of the DirBeam values.
inline constexpr int BeamBackground = 2040;
inline constexpr int BeamPattern0 = 2041;
// Toolbar images share the numbers of their commands (161 to 166), tab icons
// those of the tab titles (400 to 405).
inline constexpr int StatusSuccess = 3000;
inline constexpr int StatusError = 3001;
inline constexpr int StatusStarted = 3002;
inline constexpr int StatusSpinner = 3003; // turned into the eleven animation frames
} // namespace kmImage

// The resource path of a picture (":/editor/...svg"); empty for an unknown number.
QString kmEditorImagePath(int id);

// The editor's pictures by resource number, all SVG in the program's Qt
// resources: the slider parts, the toolbar, the tabs, the apply status marks
// and the program's icon.
#pragma once

#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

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

// Rendered pictures, kept for the process (user-interface thread only): the
// pages draw the same few pictures at a few sizes, and an SVG drawn anew at
// every paint costs milliseconds there. Each file is read once; each
// rendering is kept per size in device pixels (QPixmapCache, so a window that
// is resized many times does not grow it without end).
// True when the picture's file is a picture that can be drawn.
bool kmEditorPictureValid(const QString& path);
// The bounds of a named part of the picture in the picture's own units;
// empty when it has none of that name.
QRectF kmEditorPictureBounds(const QString& path, const QString& element);
// The picture (or its part `element`, when not empty) rendered to fill
// `size` logical pixels at `ratio` device pixels to one (the pixmap carries
// the ratio); a null pixmap for a picture that cannot be drawn.
QPixmap kmEditorPicture(const QString& path, const QString& element, const QSizeF& size, qreal ratio);
// Draws the picture (or part) into target as rendering it there would.
void kmEditorDrawPicture(QPainter& painter, const QString& path, const QString& element,
                         const QRectF& target);

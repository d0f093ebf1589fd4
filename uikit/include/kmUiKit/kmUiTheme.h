#pragma once
// The suite's dark look, shared by the studio and the editor: one palette, one style
// sheet and the named colour roles that custom-drawn widgets use, so that both programs
// and every hand-drawn control agree.

#include <kmUiKit/kmUiKitExport.h>

#include <QColor>

class QApplication;

namespace kmUi {

// Colour roles of the suite. Custom painting takes its colours from here, never from
// literals, so a change of the look is one change.
struct KMUIKIT_API ThemeColors {
    QColor window;      // frame, ribbon and dialog background (37, 37, 37)
    QColor panel;       // lists, panes, page backgrounds (30, 30, 30)
    QColor raised;      // buttons, tab headers, ribbon panels (48, 48, 48)
    QColor border;      // one-pixel outlines between areas (62, 62, 62)
    QColor text;        // normal text (222, 222, 222)
    QColor textDim;     // secondary text, captions (160, 160, 160)
    QColor textDisabled; // disabled text (110, 110, 110)
    QColor accent;      // selection, focus, checked tools (61, 143, 214)
    QColor accentText;  // text on the accent colour (255, 255, 255)
    QColor hover;       // a control under the mouse (58, 58, 58)
    QColor warning;     // (230, 170, 60)
    QColor error;       // (220, 80, 70)
};

// The colours of the suite's dark theme.
KMUIKIT_API const ThemeColors& Colors();

// Sets the Fusion style, the dark palette and the suite's style sheet on the application.
// Call once, after the QApplication exists and before the first window is shown.
KMUIKIT_API void ApplyDarkTheme(QApplication& app);

// The style sheet alone (for tests and for dialogs created before the theme applies).
KMUIKIT_API QString StyleSheet();

} // namespace kmUi

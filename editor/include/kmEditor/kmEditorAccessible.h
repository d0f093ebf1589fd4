// What assistive technology sees of the editor's own controls: the one place
// that registers their accessible interfaces with Qt.
//
// - CSwitch: a check box (toggle) or a radio button (choice of a group) with its
//   label or accessible name, its checked state and the press/toggle action.
// - CMediaSlider (and CImageSlider): a slider named by its accessible name or
//   the title of the group it sits in; its value is the text the page shows
//   (ValueText), its numbers are the position and range, its step the key step.
// - CBeamWnd: a picture named "Beam pattern", described by the pattern it shows.
// - CEQBandExWnd: a group named by its band and centre frequency.
// - CStaticImage: a picture with its accessible name.
#pragma once

// Installs the factory once per process; every control calls it when made.
void kmEditorInstallAccessible();

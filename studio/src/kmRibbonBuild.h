// Builds the studio's ribbon from the ribbon table in one loop: categories,
// panels and elements, each element wired to emit its command id.
#pragma once

class CRibbonBar;

// Returns false when an element of the table could not be made.
bool kmBuildRibbon(CRibbonBar& ribbon);

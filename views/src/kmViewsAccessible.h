// What assistive technology sees of the analyzer views: each view is a
// picture with its accessible name and, as its description, its current
// reading (CKMCoreWnd::CurrentReading). The one place that registers this.
#pragma once

// Installs the factory once per process; every view calls it when made.
void kmViewsInstallAccessible();

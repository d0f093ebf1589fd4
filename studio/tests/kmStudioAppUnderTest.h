// Starting and ending the studio inside a test program, as the studio's own
// main does: the application object stays in `app` whatever InitInstance
// answers, so a test can look at what a failed start left behind.
#pragma once

#include <QStringList>

#include <memory>

#include "CMainFrame.h"
#include "CkmVoxBenchApp.h"

inline bool StartStudioApp(std::unique_ptr<CkmVoxBenchApp>& app,
                           const QStringList& args = {QStringLiteral("test")}) {
    app = std::make_unique<CkmVoxBenchApp>();
    return app->InitInstance(args);
}

// Closes the main window and ends the application, if one runs.
inline void StopStudioApp(std::unique_ptr<CkmVoxBenchApp>& app) {
    if (!app)
        return;
    if (app->MainFrame())
        app->MainFrame()->close();
    app->ExitInstance();
    app.reset();
}

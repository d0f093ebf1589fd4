// Starting and ending the studio inside a test program, as the studio's own
// main does: the application object stays in `app` whatever InitInstance
// answers, so a test can look at what a failed start left behind.
#pragma once

#include <QModelIndex>
#include <QStringList>

#include <memory>

#include "CDeviceListModel.h"
#include "CMainFrame.h"
#include "CStudioSettings.h"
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

// The row of a microphone in the device list (below its product's group) by
// serial number; invalid when the list does not show it.
inline QModelIndex DeviceRow(const CDeviceListModel* model, const QString& serial) {
    for (int g = 0; g < model->rowCount(); ++g)
        for (int d = 0; d < model->rowCount(model->index(g, 0)); ++d) {
            const QModelIndex index = model->index(d, 0, model->index(g, 0));
            if (index.data(CDeviceListModel::SerialRole).toString() == serial)
                return index;
        }
    return {};
}

// Opens the studio's settings key (HKCU\Software\KELMARINE\kmVoxBench2\Settings)
// for writing, made when missing; false when it cannot be.
inline bool OpenStudioSettingsKey(CRegistryKey& key) {
    CStudioSettings store;
    return store.Store()
        .CreateKey(kmRegHive::CurrentUser, L"Software\\KELMARINE\\kmVoxBench2\\Settings", KEY_ALL_ACCESS, key)
        .ok();
}

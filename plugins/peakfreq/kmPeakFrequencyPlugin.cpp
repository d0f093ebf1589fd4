// The plugin's two exports. kmOpenPlugin shows the one peak-frequency window
// of the studio's main window, creating it on first use.
#include <QMainWindow>
#include <QVariant>

#include <cstring>

#include "CPeakFrequencyWindow.h"
#include "kmAudioEngine/kmPlugin.h"

KM_PLUGIN_EXPORT int32_t kmGetPluginInfo(_KM_PLUGIN_INFO* info) {
    // The description is ours to lay out: a UTF-8 name, NUL-terminated.
    static const char kName[] = "Peak frequency";
    std::memset(info->description, 0, sizeof(info->description));
    std::memcpy(info->description, kName, sizeof(kName));
    return 1;
}

KM_PLUGIN_EXPORT int32_t kmOpenPlugin(void* mainWindow) {
    auto* window = static_cast<QMainWindow*>(mainWindow);
    if (window == nullptr)
        return 0;
    auto* view = window->findChild<CPeakFrequencyWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (view == nullptr) {
        const auto* host =
            static_cast<const _KM_PLUGIN_HOST*>(window->property(KM_PLUGIN_HOST_PROPERTY).value<void*>());
        view = new CPeakFrequencyWindow(host, window);
    }
    view->show();
    view->raise();
    view->activateWindow();
    return 1;
}

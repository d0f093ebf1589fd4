// A test plugin that counts its opens on the window it is given (property
// "kmTestPluginOpens"), so a test sees each kmOpenPlugin call and its pointer.
#include <QMainWindow>
#include <QVariant>

#include "kmAudioEngine/kmPlugin.h"

KM_PLUGIN_EXPORT int32_t kmGetPluginInfo(_KM_PLUGIN_INFO*) {
    return 1;
}

KM_PLUGIN_EXPORT int32_t kmOpenPlugin(void* mainWindow) {
    auto* window = static_cast<QMainWindow*>(mainWindow);
    window->setProperty("kmTestPluginOpens", window->property("kmTestPluginOpens").toInt() + 1);
    return 1;
}

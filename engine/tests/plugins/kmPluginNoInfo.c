/* A library with the plugin's file name but without kmGetPluginInfo. */
#include "kmAudioEngine/kmPlugin.h"

KM_PLUGIN_EXPORT int32_t kmOpenPlugin(void* mainWindow) {
    (void)mainWindow;
    return 1;
}

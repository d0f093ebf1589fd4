/* A test plugin that refuses: it describes itself and answers 0. */
#include <string.h>

#include "kmAudioEngine/kmPlugin.h"

KM_PLUGIN_EXPORT int32_t kmGetPluginInfo(_KM_PLUGIN_INFO* info) {
    memcpy(info->description, "refuse", 7);
    return 0;
}

KM_PLUGIN_EXPORT int32_t kmOpenPlugin(void* mainWindow) {
    (void)mainWindow;
    return 1;
}

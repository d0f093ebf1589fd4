/* A test plugin that describes itself but has no kmOpenPlugin. */
#include "kmAudioEngine/kmPlugin.h"

KM_PLUGIN_EXPORT int32_t kmGetPluginInfo(_KM_PLUGIN_INFO* info) {
    (void)info;
    return 1;
}

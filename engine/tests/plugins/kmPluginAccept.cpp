// A test plugin that accepts: it writes its description over the whole record,
// the engine's path part included, and answers 2.
#include <cstring>

#include "kmAudioEngine/kmPlugin.h"

KM_PLUGIN_EXPORT int32_t kmGetPluginInfo(_KM_PLUGIN_INFO* info) {
    std::memset(info, 0xAB, sizeof(*info));
    std::memcpy(info->description, "accept", 7);
    return 2;
}

KM_PLUGIN_EXPORT int32_t kmOpenPlugin(void*) {
    return 1;
}

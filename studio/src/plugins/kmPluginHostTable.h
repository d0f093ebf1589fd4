// The studio's table of functions for plugins (_KM_PLUGIN_HOST of kmPlugin.h):
// the live analysis of the monitored microphone, read from the application's
// engine. For the user-interface thread.
#pragma once

#include "kmAudioEngine/kmPlugin.h"

const _KM_PLUGIN_HOST& kmPluginHostTable();

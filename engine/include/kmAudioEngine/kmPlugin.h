/* The transform plugin interface: what a plugin library for the studio offers.
 *
 * A plugin is a shared library named "kmPlugin_<name>.so" (the extension in any
 * letter case) placed directly in the folder of the studio's executable. It
 * exports, with C linkage:
 *
 *   int32_t kmGetPluginInfo(_KM_PLUGIN_INFO* info);
 *       Fills the description part of the record (the plugin's own layout; the
 *       suite never reads it). Non-zero accepts the plugin, zero refuses it.
 *       The engine calls it once at start-up and unloads the library right after.
 *
 *   int32_t kmOpenPlugin(void* mainWindow);
 *       Called by the studio when the user opens the plugin; mainWindow is the
 *       studio's main window object (a QMainWindow*). The result is not used.
 *
 * The record layout is fixed: plugins are compiled against it. This header is
 * plain C and C++ and needs nothing else of the suite.
 */
#ifndef KM_AUDIO_ENGINE_KM_PLUGIN_H
#define KM_AUDIO_ENGINE_KM_PLUGIN_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#include <uchar.h>
#endif

#define KM_PLUGIN_DESCRIPTION_BYTES 524
#define KM_PLUGIN_PATH_UNITS 260

/* One plugin: 1044 bytes. */
typedef struct _KM_PLUGIN_INFO {
    /* written by the plugin */
    unsigned char description[KM_PLUGIN_DESCRIPTION_BYTES];
    /* written by the engine: full path of the library, UTF-16, NUL-terminated */
    char16_t path[KM_PLUGIN_PATH_UNITS];
} _KM_PLUGIN_INFO;

#ifdef __cplusplus
static_assert(sizeof(_KM_PLUGIN_INFO) == 1044, "_KM_PLUGIN_INFO is 1044 bytes");
static_assert(offsetof(_KM_PLUGIN_INFO, path) == 524, "the path starts at offset 524");
static_assert(sizeof(char16_t) == 2, "the path is UTF-16");
#else
_Static_assert(sizeof(_KM_PLUGIN_INFO) == 1044, "_KM_PLUGIN_INFO is 1044 bytes");
_Static_assert(offsetof(_KM_PLUGIN_INFO, path) == 524, "the path starts at offset 524");
_Static_assert(sizeof(char16_t) == 2, "the path is UTF-16");
#endif

typedef int32_t (*KM_GET_PLUGIN_INFO)(_KM_PLUGIN_INFO* info);
typedef int32_t (*KM_OPEN_PLUGIN)(void* mainWindow);

#define KM_PLUGIN_FILE_PREFIX "kmPlugin_"
#define KM_PLUGIN_FILE_EXTENSION ".so"
#define KM_PLUGIN_GET_INFO_EXPORT "kmGetPluginInfo"
#define KM_PLUGIN_OPEN_EXPORT "kmOpenPlugin"

/* Put in front of the two exports of a plugin. */
#ifdef __cplusplus
#define KM_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define KM_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#endif /* KM_AUDIO_ENGINE_KM_PLUGIN_H */

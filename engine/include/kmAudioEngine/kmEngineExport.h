// Symbol visibility of the kmAudioEngine shared library.
#pragma once

#if defined(KMENGINE_BUILD)
#define KMENGINE_API __attribute__((visibility("default")))
#else
#define KMENGINE_API
#endif

/*
 * Gives marked symbols default visibility when KMUIKIT_BUILD is defined, otherwise nothing.
 */
#pragma once

#if defined(KMUIKIT_BUILD)
#define KMUIKIT_API __attribute__((visibility("default")))
#else
#define KMUIKIT_API
#endif

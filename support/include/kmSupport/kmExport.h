// Symbol visibility of the kmSupport shared library.
#pragma once

#if defined(KMSUPPORT_BUILD)
#define KMSUPPORT_API __attribute__((visibility("default")))
#else
#define KMSUPPORT_API
#endif

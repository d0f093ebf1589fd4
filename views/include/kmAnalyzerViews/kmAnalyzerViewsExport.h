// Export macro of the analyzer views library.
#pragma once

#if defined(KMVIEWS_BUILD)
#define KMVIEWS_API __attribute__((visibility("default")))
#else
#define KMVIEWS_API
#endif

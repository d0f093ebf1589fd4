/*
 * Reports a broken thread rule with its source position, then aborts the process.
 */
#include "kmSupport/kmThreadCheck.h"

#include <cstdio>
#include <cstdlib>

void kmThreadRuleBroken(const char* file, int line, const char* rule) {
    std::fprintf(stderr, "%s:%d: thread rule broken: %s\n", file, line, rule);
    std::fflush(stderr);
    std::abort();
}

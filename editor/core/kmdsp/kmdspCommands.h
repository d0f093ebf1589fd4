// The kmdsp commands that work on many microphones or on the assignments of
// profiles, each in its own file: apply --all, diff and verify
// (kmdspFleet.cpp); assign, assignments and watch (kmdspWatch.cpp).
#pragma once

#include "kmdspArguments.h"

namespace kmdsp {

int ApplyAll(const Options& o);
int Diff(const Options& o);
int Verify(const Options& o);
int Assign(const Options& o);
int Assignments(const Options& o);
int Watch(const Options& o);

} // namespace kmdsp

// The kmdsp commands that work on many microphones or on the assignments of
// profiles, each in its own file: apply --all, diff and verify
// (kmdspFleet.cpp); assign, assignments and watch (kmdspWatch.cpp).
#pragma once

#include <vector>

#include "kmEditorCore/CProfile.h"
#include "kmdspArguments.h"

namespace kmdsp {

int ApplyAll(const Options& o);
// The models a profile goes to: MODEL when given (the file must hold every setting
// its apply sends), else the models whose settings are the file's keys. 0 with
// `models` filled, or the exit code after the error was reported.
int ProfileModels(const Options& o, const CProfile& profile, std::vector<int>& models);
int Diff(const Options& o);
int Verify(const Options& o);
int Assign(const Options& o);
int Assignments(const Options& o);
int Watch(const Options& o);

} // namespace kmdsp

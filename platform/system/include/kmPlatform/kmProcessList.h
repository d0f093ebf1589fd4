// Looking at the other programs running on this machine.
#pragma once

#include <string>

// True when a process whose executable file name is exactly `name` (case-sensitive,
// without folder) is running. The kernel keeps only 15 characters of a process
// name, so names of 15 or more characters are confirmed with the process's
// executable or, when that cannot be read, its argv[0]. Zombies do not count.
bool kmIsProcessRunning(const std::string& name);

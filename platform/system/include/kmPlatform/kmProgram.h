// Facts about the running program.
#pragma once

#include <string>

// The folder of the running executable with a trailing '/', from /proc/self/exe
// (config.xml and the plugins live there). Empty when it cannot be read.
std::string kmProgramFolder();

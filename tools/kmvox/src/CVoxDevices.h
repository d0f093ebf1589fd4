// `kmvox devices`: the engine's products, microphones and outputs, read after Init.
#pragma once

#include "kmVox/CVoxDeviceList.h"

class CKMAudioEngine;
class CVoxConsole;

class CVoxDevices {
public:
    // The lists as the engine holds them now (user-interface thread of the engine).
    static CVoxDeviceList Collect(CKMAudioEngine& engine);
    // Prints them as a table or JSON; the exit code.
    static int Run(CKMAudioEngine& engine, CVoxConsole& console, bool json);
};

// The suite's meter scale: a level in dBFS to a deflection in percent.
#pragma once

#include "kmExport.h"

KMSUPPORT_API float PPM2Percent(float dbfs);

#include "kmSupport/kmMeter.h"

#include <cmath>

float PPM2Percent(float x) {
    if (std::isnan(x))
        return 0.1f;
    // Full scale and beyond (a clipping microphone) is full deflection.
    if (x >= 0.0f)
        return 100.0f;
    if (x >= -20.0f)
        return (x + 40.0f) / 0.4f;
    if (x >= -30.0f)
        return (x + 45.0f) * 2.0f;
    if (x >= -40.0f)
        return (x + 50.0f) / 0.6666667f;
    if (x >= -50.0f)
        return (x + 58.75f) / 1.25f;
    if (x > -62.0f)
        return (x + 70.0f) / 2.857143f;
    return 0.1f; // at or below -62
}

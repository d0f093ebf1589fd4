// One product of config.xml, the product configuration beside the programs.
#pragma once

#include <cstdint>
#include <string>

#include "kmEngineExport.h"

struct KMENGINE_API _KM_CONFIG {
    std::wstring device_name;   // the USB product string the microphone's bridge reports
    std::wstring friendly_name; // the product's display name; the studio groups by it
    uint8_t api = 0;            // interface version answered to the version request
    uint8_t fw = 0;             // firmware version answered to the version request
    std::wstring editor;        // the editor program of this product
};

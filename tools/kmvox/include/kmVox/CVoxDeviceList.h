// What `kmvox devices` shows: the products, the microphones with their paired
// capture endpoints, the outputs; as a table or one JSON document. Text is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct kmVoxProduct {
    std::string deviceName;   // the USB product string
    std::string friendlyName; // the display name
    uint8_t api = 0;
    uint8_t fw = 0;
    std::string editor;
};

struct kmVoxMicrophone {
    std::string serial;
    std::string product;
    std::string friendlyName;
    std::string manufacturer;
    uint8_t api = 0;
    uint8_t fw = 0;
    bool hasEndpoint = false; // paired with a capture endpoint
    std::string endpointId;
    std::string endpointName;
};

struct kmVoxOutput {
    int index = 0; // what --output takes
    std::string name;
    std::string endpointId;
};

class CVoxDeviceList {
public:
    std::vector<kmVoxProduct> products;
    std::vector<kmVoxMicrophone> microphones;
    std::vector<kmVoxOutput> outputs;

    // Three titled tables; columns padded to their widest entry (in characters).
    // A microphone without endpoint shows "none" there.
    std::string FormatTable() const;
    // {"products":[{"device_name","friendly_name","api","fw","editor"}...],
    //  "microphones":[{"serial","product","friendly_name","manufacturer","api","fw",
    //                  "endpoint":{"id","name"} or null}...],
    //  "outputs":[{"index","name","id"}...]}
    std::string FormatJson() const;
};

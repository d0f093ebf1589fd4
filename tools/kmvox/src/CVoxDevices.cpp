/*
 * Takes a snapshot of the engine's products, microphones and outputs and prints it. The engine's
 * wide strings are converted to UTF-8 and stored in plain records, so formatting needs no engine
 * object any more. The whole list is collected before anything is written, and the chosen format
 * only decides how the same records are turned into text.
 */
#include "CVoxDevices.h"

#include "CVoxConsole.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmSupport/kmConvert.h"
#include "kmVox/kmVoxExitCodes.h"

namespace {

std::string Utf8(const std::wstring& text) {
    return ConvertUnicodeToUTF8(text);
}

} // namespace

CVoxDeviceList CVoxDevices::Collect(CKMAudioEngine& engine) {
    CVoxDeviceList list;
    for (int i = 0; i < engine.GetProductCount(); ++i) {
        kmVoxProduct p;
        p.deviceName = Utf8(engine.GetProductNameByIndex(i));
        p.friendlyName = Utf8(engine.GetProductFriendlyNameByIndex(i));
        p.api = engine.GetProductAPI(i);
        p.fw = engine.GetProductFW(i);
        // The editor is looked up by the friendly name, not by the device name.
        p.editor = Utf8(engine.GetEditorExeByProduct(engine.GetProductFriendlyNameByIndex(i)));
        list.products.push_back(std::move(p));
    }
    const int microphones = static_cast<int>(engine.GetHidCaptureDeviceCount());
    for (int i = 0; i < microphones; ++i) {
        const CWMAudioDevice* mic = engine.GetHidCaptureDevice(i);
        if (mic == nullptr)
            continue; // removed meanwhile by a notification
        kmVoxMicrophone m;
        m.serial = Utf8(mic->GetSN());
        m.product = Utf8(mic->GetProduct());
        m.friendlyName = Utf8(mic->GetFriendlyName());
        m.manufacturer = Utf8(mic->GetManufacturer());
        m.api = mic->GetVerAPI();
        m.fw = mic->GetVerFW();
        // Without an endpoint the microphone is still listed; the table then shows "none" and the
        // JSON null. The endpoint's name is taken from the microphone, its id from the endpoint.
        if (const kmAudioEndpoint* endpoint = mic->GetDevice()) {
            m.hasEndpoint = true;
            m.endpointId = Utf8(endpoint->GetId());
            m.endpointName = Utf8(mic->GetName());
        }
        list.microphones.push_back(std::move(m));
    }
    const int outputs = static_cast<int>(engine.GetRenderDeviceCount());
    for (int i = 0; i < outputs; ++i) {
        const kmPipelineDevice* output = engine.GetRenderDevice(i);
        if (output == nullptr)
            continue;
        kmVoxOutput o;
        // This is the engine's index, not the position in the list: if entry 1 of 3 is null, the
        // list holds 0 and 2.
        o.index = i;
        o.name = Utf8(output->name);
        o.endpointId = output->endpoint ? Utf8(output->endpoint->GetId()) : std::string();
        list.outputs.push_back(std::move(o));
    }
    return list;
}

int CVoxDevices::Run(CKMAudioEngine& engine, CVoxConsole& console, bool json) {
    const CVoxDeviceList list = Collect(engine);
    console.Print(json ? list.FormatJson() : list.FormatTable());
    return kmVoxExitOk;
}

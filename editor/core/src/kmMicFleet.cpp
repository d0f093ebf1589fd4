/*
 * Lists the attached microphones, applies one profile to many of them in parallel, and reads or
 * probes a single one. kmAttachedMicrophones builds the kmFleetMic records that the other
 * functions take. kmApplyToMicrophones spreads them over threads with kmRunInParallel, and each
 * call of kmApplyToMicrophone works on its own CMicDevice. Device numbers serve to open a
 * microphone, while the serial number decides whether it is still the same one. Failures are
 * sorted into busy, unplugged and failed, with the reason in detail.
 */
#include "kmEditorCore/kmMicFleet.h"

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <mutex>
#include <thread>

#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/kmDspModel.h"
#include "kmEditorCore/kmMicList.h"
#include "kmPlatform/CMicLock.h"
#include "kmPlatform/HidUart.h"
#include "kmSupport/kmConvert.h"

namespace {

// Lists the devices afresh, to tell a microphone that is gone from one that only refused. One
// whose strings cannot be read is missing from the list and counts as gone.
bool StillAttached(const std::wstring& serial) {
    for (const kmFleetMic& m : kmAttachedMicrophones())
        if (kmEqualNoCase(m.serialNumber, serial))
            return true;
    return false;
}

} // namespace

std::vector<kmFleetMic> kmAttachedMicrophones() {
    std::vector<kmFleetMic> list;
    uint32_t count = 0;
    if (HidUart_GetNumDevices(&count, 0, 0) != HID_UART_SUCCESS)
        return list;
    for (uint32_t i = 0; i < count; ++i) {
        const int n = static_cast<int>(i);
        const std::wstring manufacturer = kmMicDeviceString(n, HID_UART_GET_MANUFACTURER_STR);
        if (!kmEqualNoCase(manufacturer, L"KELMARINE") && !kmEqualNoCase(manufacturer, L"Silicon Laboratories"))
            continue;
        kmFleetMic mic;
        mic.deviceNumber = n;
        mic.serialNumber = kmMicDeviceString(n, HID_UART_GET_SERIAL_STR);
        mic.product = kmMicDeviceString(n, HID_UART_GET_PRODUCT_STR);
        // The serial number is needed to find the microphone again and the product to know its
        // model, so a device lacking either is left out.
        if (mic.serialNumber.empty() || mic.product.empty())
            continue;
        // An unknown product stays in the list; kmApplyToMicrophone turns a negative modelIndex
        // away with a reason.
        mic.modelIndex = kmModelFromProduct(mic.product).modelIndex;
        list.push_back(std::move(mic));
    }
    return list;
}

// One digit from 0 to 5 is the model number itself; other text, "6" and "12" included, is looked
// up as a product name.
int kmModelFromText(const std::wstring& text) {
    if (text.size() == 1 && text[0] >= L'0' && text[0] <= L'5')
        return text[0] - L'0';
    return kmModelFromProduct(text).modelIndex;
}

std::wstring kmModelProduct(int model) {
    for (const kmMic::Model& m : kmMic::kModels)
        if (m.number == model)
            return std::wstring(m.productName.begin(), m.productName.end());
    return {};
}

kmProfileResult kmLoadProfileAllKeys(const std::wstring& path, CProfile& profile) {
    // No model has every setting: model 2 has all but the power out loop, model 4 has that one.
    CProfile withTpa;
    // A result that tests false is a failure. If the second load fails, profile already holds the
    // values of the first, so its content must not be used after an error.
    if (kmProfileResult r = profile.Load(path, 2); !r)
        return r;
    if (kmProfileResult r = withTpa.Load(path, 4); !r)
        return r;
    profile.values[kmMic::TPA] = withTpa.values[kmMic::TPA];
    return {};
}

// A profile fits when it has a value for each field the model's steps apply and none for a field
// the model lacks. A field the model has but no step applies may be present or empty.
bool kmProfileFitsModel(const CProfile& profile, int model) {
    if (model < 0)
        return false;
    const std::vector<kmApplyStep> steps = kmApplyStepsForModel(model);
    for (int f = 0; f < kmMic::FieldCount; ++f) {
        const auto field = static_cast<kmMic::Field>(f);
        const bool has = !profile.values[static_cast<size_t>(f)].empty();
        const bool applied = std::any_of(steps.begin(), steps.end(),
                                         [field](const kmApplyStep& s) { return s.field == field; });
        if ((applied && !has) || (has && !kmMic::ModelHasField(model, field)))
            return false;
    }
    return true;
}

std::vector<int> kmModelsOfProfile(const CProfile& profile) {
    std::vector<int> models;
    for (const kmMic::Model& m : kmMic::kModels)
        if (kmProfileFitsModel(profile, m.number))
            models.push_back(m.number);
    return models;
}

const char* kmFleetOutcomeName(kmFleetOutcome outcome) {
    switch (outcome) {
    case kmFleetOutcome::Applied:
        return "applied";
    case kmFleetOutcome::Busy:
        return "busy";
    case kmFleetOutcome::Unplugged:
        return "unplugged";
    case kmFleetOutcome::Failed:
        // Shares the last return, which also covers a value outside the enumeration.
        break;
    }
    return "failed";
}

// Opens the microphone, applies the profile, restarts it and closes it. Branches that set only
// detail leave outcome at the default of kmFleetResult.
kmFleetResult kmApplyToMicrophone(const kmFleetMic& mic, const CProfile& profile,
                                  const kmApplySettings& settings) {
    const auto start = std::chrono::steady_clock::now();
    kmFleetResult result;
    result.mic = mic;
    const std::vector<kmApplyStep> steps = kmApplyStepsForModel(mic.modelIndex);
    result.stepsTotal = static_cast<int>(steps.size());

    CMicDevice device;
    device.serialNumber = mic.serialNumber;
    device.modelIndex = mic.modelIndex;
    device.CreateLog();
    device.LogInfo(L"Apply profile %ls to every microphone: this is %ls", profile.path.c_str(),
                   mic.serialNumber.c_str());
    device.StartDevice(mic.deviceNumber);
    if (!device.IsOpen()) {
        // Checked before the device list, so that a microphone held by another program is reported
        // as busy.
        if (device.inUseElsewhere) {
            result.outcome = kmFleetOutcome::Busy;
            result.detail = L"in use by another program (the editor?); left alone";
        } else if (!StillAttached(mic.serialNumber)) {
            result.outcome = kmFleetOutcome::Unplugged;
            result.detail = L"unplugged before the apply";
        } else {
            result.detail = L"cannot open the microphone";
        }
    } else if (mic.modelIndex < 0) {
        result.detail = L"the product \"" + mic.product + L"\" is not a known model";
    } else {
        CProfileApplyFlow flow(device, mic.modelIndex, settings);
        const kmApplyResult applied = flow.Apply(profile, nullptr);
        result.stepsDone = applied.stepsDone;
        if (applied.ok) {
            flow.Restart(device.deviceIndex >= 0 ? device.deviceIndex : mic.deviceNumber);
            result.outcome = kmFleetOutcome::Applied;
            // The settings have been accepted by now, so a failed reopening adds a note but the
            // outcome stays Applied.
            if (!device.IsOpen())
                result.detail = L"applied, but the microphone could not be opened again";
        } else if (!StillAttached(mic.serialNumber)) {
            result.outcome = kmFleetOutcome::Unplugged;
            result.detail = L"unplugged during the apply";
        } else {
            // stepsDone counts the finished steps and so is also the index of the one that failed:
            // after 3 finished steps it is steps[3]. This relies on the flow running the same list
            // in the same order and on stepsDone staying below its size.
            const kmApplyStep& step = steps[static_cast<size_t>(applied.stepsDone)];
            result.detail = kmFieldName(step.field) + L" = " + std::to_wstring(profile.Value(step.field)) +
                            L" refused " + std::to_wstring(KM_APPLY_MAX_ATTEMPTS) + L" times";
            // A refusal also ends in a restart; an unplugged microphone has nothing to restart.
            flow.Restart(device.deviceIndex >= 0 ? device.deviceIndex : mic.deviceNumber);
        }
    }
    device.LogInfo(L"Apply profile to every microphone: %ls %s, %d of %d steps", mic.serialNumber.c_str(),
                   kmFleetOutcomeName(result.outcome), result.stepsDone, result.stepsTotal);
    // All branches meet here, so the device is released whatever the outcome.
    if (device.IsOpen())
        device.StopDevice();
    device.FinalRelease();
    result.time =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return result;
}

// Runs work once for each index below count. Threads draw the next index from a shared counter, so
// a slow item holds up only its own thread. A count of 3 with 8 jobs starts three threads, and
// jobs of 0 or less count as one. work must not throw, since an exception that leaves a thread
// ends the program.
void kmRunInParallel(size_t count, int jobs, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++)
            work(i);
    };
    const size_t workers = std::min(count, static_cast<size_t>(std::max(jobs, 1)));
    // Declared after next, so the threads are joined before the counter they use is destroyed.
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < workers; ++i)
        threads.emplace_back(worker);
} // the threads are joined as they go

std::vector<kmFleetResult> kmApplyToMicrophones(const std::vector<kmFleetMic>& mics, const CProfile& profile,
                                                const kmFleetSettings& settings,
                                                const std::function<void(const kmFleetResult&)>& done) {
    // Sized in advance, so each result lands at the index of its microphone, whatever order they
    // finish in.
    std::vector<kmFleetResult> results(mics.size());
    std::mutex report;
    kmRunInParallel(mics.size(), settings.jobs, [&](size_t i) {
        kmFleetResult r = kmApplyToMicrophone(mics[i], profile, settings.apply);
        // Taken only after the apply, so the slow part runs in parallel while done is called by
        // one thread at a time. done runs on a worker thread, and a slow one delays the other
        // reports.
        std::lock_guard<std::mutex> lock(report);
        results[i] = std::move(r);
        if (done)
            done(results[i]);
    });
    return results;
}

kmFleetRead kmReadMicrophone(const kmFleetMic& mic) {
    kmFleetRead read;
    CMicDevice device;
    device.serialNumber = mic.serialNumber;
    device.modelIndex = mic.modelIndex;
    device.CreateLog();
    device.StartDevice(mic.deviceNumber);
    if (!device.IsOpen()) {
        if (device.inUseElsewhere) {
            read.outcome = kmFleetOutcome::Busy;
            read.detail = L"in use by another program (the editor?); left alone";
        } else if (!StillAttached(mic.serialNumber)) {
            read.outcome = kmFleetOutcome::Unplugged;
            read.detail = L"unplugged";
        } else {
            read.detail = L"cannot open the microphone";
        }
    } else if (device.startupReadFailures != 0) {
        // One failed read rejects the whole set, so params is never handed over with gaps.
        read.detail = L"the microphone did not answer every read of its settings";
    } else {
        // Applied stands for a complete read here; no profile is involved.
        read.outcome = kmFleetOutcome::Applied;
        read.params = device.params;
    }
    if (device.IsOpen())
        device.StopDevice();
    device.FinalRelease();
    return read;
}

// Probes a microphone directly, without a CMicDevice: lock, open, compare the serial number, set
// up the UART and ask for the version. On false, busy tells a lock held elsewhere from the other
// failures.
bool kmMicAnswers(const kmFleetMic& mic, bool& busy) {
    busy = false;
    CMicLock lock;
    std::string error;
    // With a wait of 0 ms the probe does not queue behind another holder of the lock.
    if (!lock.Acquire(mic.serialNumber, std::chrono::milliseconds(0), error)) {
        busy = lock.Busy();
        return false;
    }
    HID_UART_DEVICE device = nullptr;
    if (HidUart_Open(&device, static_cast<uint32_t>(mic.deviceNumber), 0, 0) != HID_UART_SUCCESS)
        return false;
    bool answered = false;
    char serial[HID_UART_DEVICE_STRLEN] = {};
    // The device number may belong to another microphone by now, so the serial number is compared
    // after opening. The chain stops at the first failure, so no request goes to the wrong device.
    if (HidUart_GetOpenedString(device, serial, HID_UART_GET_SERIAL_STR) == HID_UART_SUCCESS &&
        kmEqualNoCase(ConvertUTF8ToUnicode(serial), mic.serialNumber) &&
        HidUart_SetUartConfig(device, KM_MIC_BAUD_RATE, HID_UART_EIGHT_DATA_BITS, HID_UART_NO_PARITY,
                              HID_UART_SHORT_STOP_BIT, HID_UART_NO_FLOW_CONTROL) == HID_UART_SUCCESS &&
        HidUart_SetTimeouts(device, KM_MIC_TIMEOUT_MS, KM_MIC_TIMEOUT_MS) == HID_UART_SUCCESS) {
        const uint8_t request = kmMic::OP_GET_VERSION;
        uint32_t written = 0;
        uint8_t reply[3] = {};
        uint32_t count = 0;
        if (HidUart_Write(device, &request, 1, &written) == HID_UART_SUCCESS && written == 1) {
            const HID_UART_STATUS status = HidUart_Read(device, reply, sizeof reply, &count);
            // A read that timed out may still have delivered all three bytes, so count decides,
            // and the first byte must repeat the request.
            answered = (status == HID_UART_SUCCESS || status == HID_UART_READ_TIMED_OUT) && count == 3 &&
                       reply[0] == kmMic::OP_GET_VERSION;
        }
    }
    // The checks above set answered instead of returning, so an opened device is closed on each
    // path.
    HidUart_Close(device);
    return answered;
}

#include "CFakeHidTransport.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

class CFakeHidConnection final : public CHidConnection {
public:
    explicit CFakeHidConnection(std::shared_ptr<CFakeHidDevice> device) : device(std::move(device)) {}
    ~CFakeHidConnection() override { device->Disconnect(); }
    CFakeHidConnection(const CFakeHidConnection&) = delete;
    CFakeHidConnection& operator=(const CFakeHidConnection&) = delete;

    int WriteReport(const uint8_t* report, size_t length) override { return device->Write(report, length); }
    int ReadReport(uint8_t* report, size_t capacity, int timeoutMs) override {
        return device->Read(report, capacity, timeoutMs);
    }
    int SetFeature(const uint8_t* report, size_t length) override {
        return device->SetFeature(report, length);
    }
    int GetFeature(uint8_t* report, size_t capacity) override { return device->GetFeature(report, capacity); }

private:
    const std::shared_ptr<CFakeHidDevice> device;
};

int Copy(const std::vector<uint8_t>& from, uint8_t* to, size_t capacity) {
    const size_t n = std::min(from.size(), capacity);
    if (n > 0) // an empty report has no data pointer to copy from
        std::memcpy(to, from.data(), n);
    return int(n);
}

} // namespace

void CFakeHidDevice::QueueInput(std::vector<uint8_t> report) {
    std::lock_guard guard(lock);
    input.push_back({std::move(report), false});
    changed.notify_all();
}

void CFakeHidDevice::QueueData(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> report{uint8_t(bytes.size())};
    report.insert(report.end(), bytes.begin(), bytes.end());
    QueueInput(std::move(report));
}

void CFakeHidDevice::QueueUnplug() {
    std::lock_guard guard(lock);
    input.push_back({{}, true});
    changed.notify_all();
}

void CFakeHidDevice::Unplug() {
    std::lock_guard guard(lock);
    unplugged = true;
    changed.notify_all();
}

void CFakeHidDevice::SetTrickle(std::vector<uint8_t> report, std::chrono::milliseconds interval) {
    std::lock_guard guard(lock);
    trickle = std::move(report);
    trickleInterval = interval;
}

void CFakeHidDevice::SetWriteDelay(std::chrono::milliseconds delay) {
    std::lock_guard guard(lock);
    writeDelay = delay;
}

void CFakeHidDevice::SetFeatureValue(uint8_t reportId, std::vector<uint8_t> data) {
    std::lock_guard guard(lock);
    featureValues[reportId] = std::move(data);
}

void CFakeHidDevice::SetDenyOpen(bool deny) {
    std::lock_guard guard(lock);
    denyOpen = deny;
}

void CFakeHidDevice::SetFailFeatures(bool fail) {
    std::lock_guard guard(lock);
    failFeatures = fail;
}

void CFakeHidDevice::WaitForReader() {
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return waitingReaders > 0; });
}

std::vector<std::vector<uint8_t>> CFakeHidDevice::OutReports() const {
    std::lock_guard guard(lock);
    return outReports;
}

std::vector<std::vector<uint8_t>> CFakeHidDevice::FeatureReports() const {
    std::lock_guard guard(lock);
    return featureReports;
}

int CFakeHidDevice::OpenConnections() const {
    std::lock_guard guard(lock);
    return openConnections;
}

bool CFakeHidDevice::Connect() {
    std::lock_guard guard(lock);
    if (denyOpen || unplugged)
        return false;
    ++openConnections;
    return true;
}

void CFakeHidDevice::Disconnect() {
    std::lock_guard guard(lock);
    --openConnections;
}

int CFakeHidDevice::Write(const uint8_t* report, size_t length) {
    std::chrono::milliseconds delay;
    {
        std::lock_guard guard(lock);
        if (unplugged)
            return -1;
        delay = writeDelay;
    }
    std::this_thread::sleep_for(delay);
    std::lock_guard guard(lock);
    outReports.emplace_back(report, report + length);
    return int(length);
}

int CFakeHidDevice::Read(uint8_t* report, size_t capacity, int timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    std::unique_lock guard(lock);
    ++waitingReaders;
    changed.notify_all();
    struct _LEAVE {
        int& count;
        ~_LEAVE() { --count; }
    } leave{waitingReaders};
    for (;;) {
        if (unplugged)
            return -1;
        if (inputPos < input.size()) {
            const _INPUT& next = input[inputPos++];
            if (next.unplug) {
                unplugged = true;
                return -1;
            }
            return Copy(next.report, report, capacity);
        }
        const bool trickling = !trickle.empty();
        const auto arrival = start + trickleInterval;
        const auto until = trickling ? std::min(deadline, arrival) : deadline;
        if (changed.wait_until(guard, until) == std::cv_status::timeout) {
            if (inputPos < input.size() || unplugged)
                continue;
            if (trickling && std::chrono::steady_clock::now() >= arrival)
                return Copy(trickle, report, capacity);
            if (std::chrono::steady_clock::now() >= deadline)
                return 0;
        }
    }
}

int CFakeHidDevice::SetFeature(const uint8_t* report, size_t length) {
    std::lock_guard guard(lock);
    if (unplugged || failFeatures)
        return -1;
    featureReports.emplace_back(report, report + length);
    return int(length);
}

int CFakeHidDevice::GetFeature(uint8_t* report, size_t capacity) {
    std::lock_guard guard(lock);
    if (unplugged || failFeatures || capacity == 0)
        return -1;
    const auto value = featureValues.find(report[0]);
    if (value == featureValues.end())
        return -1;
    std::vector<uint8_t> whole{report[0]};
    whole.insert(whole.end(), value->second.begin(), value->second.end());
    return Copy(whole, report, capacity);
}

std::shared_ptr<CFakeHidDevice> CFakeHidTransport::Add(_KM_HID_DEVICE_INFO info) {
    auto device = std::make_shared<CFakeHidDevice>(std::move(info));
    std::lock_guard guard(lock);
    devices.push_back(device);
    return device;
}

std::vector<_KM_HID_DEVICE_INFO> CFakeHidTransport::Enumerate(uint16_t vendorId, uint16_t productId) {
    std::vector<_KM_HID_DEVICE_INFO> found;
    std::lock_guard guard(lock);
    for (const auto& d : devices)
        if ((vendorId == 0 || d->info.vendorId == vendorId) &&
            (productId == 0 || d->info.productId == productId))
            found.push_back(d->info);
    return found;
}

std::unique_ptr<CHidConnection> CFakeHidTransport::Open(const std::string& path) {
    std::lock_guard guard(lock);
    for (const auto& d : devices)
        if (d->info.path == path)
            return d->Connect() ? std::make_unique<CFakeHidConnection>(d) : nullptr;
    return nullptr;
}

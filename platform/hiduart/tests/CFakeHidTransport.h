// A HID transport for tests: the devices a test adds, every report the backend
// sends recorded, incoming reports queued by the test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "CHidTransport.h"

// One fake HID device, shared by the transport, its open connections and the test.
class CFakeHidDevice {
public:
    explicit CFakeHidDevice(_KM_HID_DEVICE_INFO info) : info(std::move(info)) {}
    const _KM_HID_DEVICE_INFO info;

    // ---- controls for the test ----
    // One interrupt IN report, report id first.
    void QueueInput(std::vector<uint8_t> report);
    // A UART data report carrying these bytes (id = their count).
    void QueueData(const std::vector<uint8_t>& bytes);
    // The device disappears once the reports queued before have been read.
    void QueueUnplug();
    // The device disappears now; a waiting reader wakes up.
    void Unplug();
    // While no report is queued, every read call receives this report once
    // interval has passed since the call began.
    void SetTrickle(std::vector<uint8_t> report, std::chrono::milliseconds interval);
    // Each interrupt OUT report takes this long.
    void SetWriteDelay(std::chrono::milliseconds delay);
    // The answer to a get of this feature report (data after the id).
    void SetFeatureValue(uint8_t reportId, std::vector<uint8_t> data);
    void SetDenyOpen(bool deny);
    void SetFailFeatures(bool fail);
    // Blocks until a read call waits on the device.
    void WaitForReader();

    std::vector<std::vector<uint8_t>> OutReports() const;
    std::vector<std::vector<uint8_t>> FeatureReports() const;
    int OpenConnections() const;

    // ---- the connection's side ----
    bool Connect();
    void Disconnect();
    int Write(const uint8_t* report, size_t length);
    int Read(uint8_t* report, size_t capacity, int timeoutMs);
    int SetFeature(const uint8_t* report, size_t length);
    int GetFeature(uint8_t* report, size_t capacity);

private:
    struct _INPUT {
        std::vector<uint8_t> report;
        bool unplug = false;
    };
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<_INPUT> input; // front first
    size_t inputPos = 0;
    bool unplugged = false;
    bool denyOpen = false;
    bool failFeatures = false;
    std::vector<uint8_t> trickle;
    std::chrono::milliseconds trickleInterval{0};
    std::chrono::milliseconds writeDelay{0};
    std::map<uint8_t, std::vector<uint8_t>> featureValues;
    std::vector<std::vector<uint8_t>> outReports;
    std::vector<std::vector<uint8_t>> featureReports;
    int openConnections = 0;
    int waitingReaders = 0;
};

class CFakeHidTransport final : public CHidTransport {
public:
    std::shared_ptr<CFakeHidDevice> Add(_KM_HID_DEVICE_INFO info);

    // Like hidapi: vendor or product id 0 matches any.
    std::vector<_KM_HID_DEVICE_INFO> Enumerate(uint16_t vendorId, uint16_t productId) override;
    std::unique_ptr<CHidConnection> Open(const std::string& path) override;

private:
    std::mutex lock;
    std::vector<std::shared_ptr<CFakeHidDevice>> devices;
};

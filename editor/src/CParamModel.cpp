/*
 * Runs device work on the link's thread and brings results back to the UI thread. Each public
 * request wraps its work in a job for Post; the job touches the device and returns a second
 * function, which m_inbox runs later and which alone changes m_values or emits the closing signal.
 * m_pending counts jobs under way, and idle is emitted when it falls to zero. Without a link, most
 * requests answer at once, inside the call.
 */
#include "kmEditor/CParamModel.h"

#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/CMicLinkThread.h"
#include "kmUiKit/kmUiThread.h"

namespace {

// The reset's passes, handed on as they come.
class CPassRelay : public IResetObserver {
public:
    explicit CPassRelay(std::function<void(int)> relay) : m_relay(std::move(relay)) {}
    void OnResetProgress(int pass) override { m_relay(pass); }

private:
    std::function<void(int)> m_relay;
};

} // namespace

CParamModel::CParamModel(CMicLinkThread* link, QObject* parent) : QObject(parent), m_link(link) {}

// An empty returned function is allowed, but Returned still runs, or the count would never reach
// zero. It runs after the result is handed over, so idle follows the last job's own signal.
void CParamModel::Post(std::function<std::function<void()>(CMicDevice&)> job) {
    KM_ASSERT_UI_THREAD();
    ++m_pending;
    m_link->Post([this, job = std::move(job)](CMicDevice& device) {
        std::function<void()> back = job(device);
        m_inbox.Post([this, back = std::move(back)] {
            if (back)
                back();
            Returned();
        });
    });
}

void CParamModel::Returned() {
    KM_ASSERT_UI_THREAD();
    if (--m_pending == 0)
        emit idle();
}

void CParamModel::Send(std::function<HRESULT(CMicDevice&)> command) {
    if (m_link == nullptr) {
        emit commandDone(E_NOINTERFACE);
        return;
    }
    Post([this, command = std::move(command)](CMicDevice& device) -> std::function<void()> {
        // The command's return value is dropped; what is reported is the status the device kept.
        command(device);
        const HRESULT status = device.GetLastStatus();
        if (status != S_OK)
            device.ResetStatus();
        return [this, status] { emit commandDone(status); };
    });
}

void CParamModel::Load(std::vector<Reader> readers, std::function<void()> done) {
    if (m_link == nullptr) {
        emit loaded();
        if (done)
            done();
        return;
    }
    // The readers fill a copy taken when the job is posted, so the worker never touches m_values.
    Post([this, readers = std::move(readers), values = m_values,
          done = std::move(done)](CMicDevice& device) -> std::function<void()> {
        DspParams read = values;
        for (Reader r : readers)
            r(device, read);
        return [this, read, done] {
            m_values = read;
            emit loaded();
            if (done)
                done();
        };
    });
}

void CParamModel::ReadLevel() {
    // One level read at a time: a further call while one is under way is dropped, not queued.
    if (m_link == nullptr || m_levelOnItsWay)
        return;
    m_levelOnItsWay = true;
    Post([this](CMicDevice& device) -> std::function<void()> {
        uint8_t recovery = 0, mode = 0, ref = 0, current = 0;
        const bool read = device.IsOpen() && device.GetStatusALC(recovery, mode, ref, current) == S_OK;
        return [this, read, current] {
            m_levelOnItsWay = false;
            if (!read)
                return; // a failed read keeps the level shown before
            m_values.ALC_VOLUME = current;
            emit levelRead(current);
        };
    });
}

void CParamModel::Reset(int deviceNumber, kmResetSettings settings) {
    if (m_link == nullptr) {
        emit resetDone(E_NOINTERFACE);
        return;
    }
    Post([this, deviceNumber, settings](CMicDevice& device) -> std::function<void()> {
        // Passes are reported from the worker, so each is posted to m_inbox before its signal is
        // emitted.
        CPassRelay relay([this](int pass) { m_inbox.Post([this, pass] { emit resetProgress(pass); }); });
        const HRESULT hr = CDeviceResetFlow(device, settings).Run(deviceNumber, &relay);
        return [this, hr] { emit resetDone(hr); };
    });
}

void CParamModel::Run(std::function<void(CMicDevice&)> job, std::function<void()> done) {
    if (m_link == nullptr) {
        if (done)
            done();
        return;
    }
    Post([job = std::move(job), done = std::move(done)](CMicDevice& device) -> std::function<void()> {
        job(device);
        return done;
    });
}

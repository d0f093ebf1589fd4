// The audio engine: one object per process, used by the studio and, for the
// analysis results, by the analyzer views. Every part of the library reaches it
// through g_pCore and logs through its wrappers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "kmAudioEngine/CWMAudioDevice.h"
#include "kmAudioEngine/IKmNotifyTarget.h"
#include "kmAudioEngine/kmConfig.h"
#include "kmAudioEngine/kmEngineExport.h"
#include "kmAudioEngine/kmEngineSwitches.h"
#include "kmAudioEngine/kmHidUartCalls.h"
#include "kmAudioEngine/kmPipelineDevice.h"
#include "kmAudioEngine/kmPlugin.h"
#include "kmPlatform/kmAudioEnumerator.h"
#include "kmSupport/CKmLog.h"
#include "kmSupport/CSecurityAttributesRW.h"
#include "kmSupport/kmTypes.h"

class CAudioAnalyzer;
class CAudioCapture;
class CAudioRender;
class CMMNotificationClient;

// The event context the engine passes when it changes the monitoring session's
// volume itself, so that the session sink does not report the change back.
extern KMENGINE_API const GUID KM_ENGINE_EVENT_CONTEXT;

class KMENGINE_API CKMAudioEngine {
public:
    // Sets g_pCore to this instance and builds the security attributes.
    CKMAudioEngine();
    // Releases the lists; clears g_pCore when it still points here.
    ~CKMAudioEngine();
    CKMAudioEngine(const CKMAudioEngine&) = delete;
    CKMAudioEngine& operator=(const CKMAudioEngine&) = delete;

    // The log the wrappers write to; never freed by the engine, must outlive it.
    void SetLog(CKmLog* log);

    // ---- engine switches: atomic stores, plain loads from any thread ----
    void SetBypass(bool bypass);
    bool IsBypass() const;
    void SetWaveScale(int scale);
    int GetWaveScale() const;
    void SetWhichFunction(int function);
    int GetWhichFunction() const;
    void SetSpectrumView(uint32_t bits);
    int GetSpectrumView() const;

    // ---- lifecycle (the studio's user-interface thread only) ----
    // Builds the capture and render engines and the analyzer (its thread runs
    // from here), registers for endpoint notifications, loads the products and
    // plugins, opens the first output and the first microphone. Does not start
    // monitoring. The target receives the engine's messages until Shutdown; it
    // must outlive that. A second Init without Shutdown in between does nothing.
    void Init(IKmNotifyTarget* target);
    // True between Init and Shutdown (the notify target is set).
    bool IsInit() const;
    // Stops and frees everything Init built; the engine can be initialised again.
    void Shutdown();
    // (Re)starts monitoring: render first, then capture. Needs the engines.
    void Start();
    // Stops monitoring: render first, then capture. Needs the engines.
    void Stop();
    // Both engines exist and both run their stream thread.
    bool IsStarted() const;
    // Stops monitoring and rediscovers the microphones; monitoring stays stopped.
    void Refresh();
    // Rediscovers the microphones and opens the first one.
    void RebuildCapture();
    // Stops capture and empties the capture engine's device list.
    void DestroyCapture();
    // Lists the outputs again and opens the first ("Default" when there is one).
    void RebuildRender();
    // Stops monitoring output and empties the output list.
    void DestroyRender();

    // ---- devices of the two streams ----
    // Opens that endpoint for capture / monitoring; false on failure or
    // without the engine. Only while monitoring is stopped.
    bool SetCaptureDevice(std::shared_ptr<kmAudioEndpoint> endpoint);
    bool SetRenderDevice(std::shared_ptr<kmAudioEndpoint> endpoint);
    // The capture engine's copies of the microphones and the render engine's
    // outputs. Entries belong to the engine and are valid until the next
    // Refresh, rebuild, device message or Shutdown; null outside 0 .. count-1.
    uint32_t GetCaptureDeviceCount();
    const kmPipelineDevice* GetCaptureDevice(int index);
    uint32_t GetRenderDeviceCount();
    const kmPipelineDevice* GetRenderDevice(int index);

    // ---- reactions to endpoint events (called on the audio layer's thread) ----
    void DoDeviceChange(const wchar_t* endpointId, uint32_t newState);
    void DoDeviceAdded(const wchar_t* endpointId);
    void DoDeviceRemoved(const wchar_t* endpointId);
    void DoRenderChanged(const wchar_t* endpointId);
    void DoCaptureChanged(const wchar_t* endpointId);

    // ---- volumes (linear 0.0 to 1.0) ----
    // The capture stream's volume; nothing / 0.0 without it.
    void SetCaptureVol(float level);
    float GetCaptureVol();
    // The monitoring session's volume, set with KM_ENGINE_EVENT_CONTEXT so the
    // session sink does not report it; nothing / 0.0 without a session sink.
    void SetRenderVol(float level);
    float GetRenderVol();
    void MuteRender(bool mute);
    bool IsRenderMute() const;

    // ---- analysis results: callable from any thread, also during Shutdown ----
    // Meter deflection in percent of the capture / output endpoint (0.0 without
    // the pipeline).
    float GetPeakCapture();
    float GetPeakRender();
    // The meters' linear peaks, 0.0 unless both streams run.
    float GetPeakCaptureDBFS();
    float GetPeakRenderDBFS();
    // Waveform peaks and spectra (see CAudioAnalyzer); 0.0 without the analyzer.
    float GetDataPeakIn(int pos, int shift);
    float GetDataPeakOut(int pos, int shift);
    float GetSpectrumAmpIn(int bin);
    float GetSpectrumAmpOut(int bin);
    float GetSpectrumAmpPeakIn(int bin);
    float GetSpectrumAmpPeakOut(int bin);
    // The same arrays whole, in one call (one hold of the parts lock), for views
    // that draw every entry: entries 0 to count - 1 of the "in" / "out" waveform
    // peak history (count limited to 0 .. 4800), the number copied, 0 without
    // the analyzer; ...
    int CopyDataPeaksIn(float* peaks, int count);
    int CopyDataPeaksOut(float* peaks, int count);
    // ... and the held and peak spectra, 4096 values each as GetSpectrumAmpIn /
    // GetSpectrumAmpPeakIn (and the "out" pair) give them; either pointer may be
    // null. False, with nothing written, without the analyzer.
    bool CopySpectrumIn(float* amp, float* peak);
    bool CopySpectrumOut(float* amp, float* peak);

    // ---- accessors ----
    // The notify target (the studio's main window); null outside Init .. Shutdown.
    IKmNotifyTarget* GetHwnd() const;
    SECURITY_ATTRIBUTES* GetSA();
    // The parts Init builds; null outside Init .. Shutdown or when creating
    // one failed. For the user-interface thread.
    CMMNotificationClient* GetNotifyClient() const { return m_notifyClient.get(); }
    CAudioCapture* GetCaptureEngine() const { return m_capture.get(); }
    CAudioRender* GetRenderEngine() const { return m_render.get(); }
    CAudioAnalyzer* GetAnalyzer() const { return m_analyzer.get(); }

    // ---- log wrappers: printf-style wide formats (%ls for a wide string) ----
    void LogInfo(const wchar_t* format, ...);
    void LogWarning(const wchar_t* format, ...);
    void LogError(const wchar_t* format, ...);

    std::wstring GetDbgTextFIFO() const;

    // ---- product configuration (config.xml) ----
    // Indices are zero-based; outside the list the answer is empty or 0. Names
    // compare without regard to case for A to Z only.
    int GetProductCount() const;
    std::wstring GetProductNameByIndex(int index) const;
    std::wstring GetProductFriendlyNameByIndex(int index) const;
    uint8_t GetProductAPI(int index) const;
    uint8_t GetProductFW(int index) const;
    // Looked up by display name: the first matching entry.
    std::wstring GetEditorExeByProduct(const std::wstring& friendlyName) const;
    // One-based position of the first entry with that display name; 0 for none.
    int GetGroupId(const std::wstring& friendlyName) const;
    // Looked up by USB product string and the two version bytes; empty for none.
    std::wstring FindFriendlyNameDevice(uint8_t api, uint8_t fw, const std::wstring& product) const;

    // ---- microphones (the maker's microphones on the HID-to-UART bridges) ----
    // Adds every supported microphone not listed yet; always true.
    bool FillDevicesKM();
    // Destroys every record except those marked as being edited, which stay in
    // order, and the records removed since the last clear.
    void ClearDeviceKM();
    // The active capture endpoint with that container id, and its friendly name
    // in `name`; null when there is none. The reference belongs to the caller.
    std::shared_ptr<kmAudioEndpoint> FindHidDevice(const GUID& containerId, std::wstring& name);
    // Removes the microphone whose container id the endpoint has, then posts
    // KM_MSG_MIC_LIST_CHANGED with wParam 1. An endpoint of no listed
    // microphone changes nothing and posts nothing.
    void RemoveDevice(const wchar_t* endpointId);
    uint32_t GetHidCaptureDeviceCount();
    // The record at that position, owned by the engine: valid until the list
    // is cleared (Refresh, RebuildCapture, Shutdown), also after a removal
    // message. Null outside 0 .. count-1.
    CWMAudioDevice* GetHidCaptureDevice(int index);

    // ---- transform plugins ----
    int GetPluginCount() const;
    // A copy of the record; zero-filled for an index outside the list.
    _KM_PLUGIN_INFO GetPlugin(int index) const;

private:
    friend class CKMAudioEngineTestAccess;

    // Appends the entries of config.xml in the program's folder to the product list.
    void LoadConfig();
    bool IsDeviceInConfig(const std::wstring& product) const;
    // Describes every kmPlugin_*.so of the program's folder (each loaded and unloaded again).
    void LoadPlugins();

    // The folder of config.xml and the plugins, with its trailing '/': the
    // executable's folder unless a test chose another one.
    std::string ProgramFolder() const;

    void PostNotify(uint32_t message, KM_WPARAM wParam, KM_LPARAM lParam);
    void SendNotify(uint32_t message, KM_WPARAM wParam, KM_LPARAM lParam);
    bool IsListed(const std::wstring& serial) const;                // the engine lock is held
    const CWMAudioDevice* Listed(const std::wstring& serial) const; // engine lock held
    std::shared_ptr<kmAudioEnumerator> CreateEnumerator();

    std::mutex m_lock;                // the engine lock: guards the microphone list; not re-entrant
    mutable std::mutex m_productLock; // guards the product list; never taken while m_lock is held
    std::vector<_KM_CONFIG> m_products;
    std::vector<std::unique_ptr<CWMAudioDevice>> m_microphones;
    // Records RemoveDevice took out of the list; freed by ClearDeviceKM (the
    // user-interface thread) so that a pointer handed out before stays readable.
    std::vector<std::unique_ptr<CWMAudioDevice>> m_retired;
    std::vector<_KM_PLUGIN_INFO> m_plugins;
    // The versions each microphone (by serial number) last answered, for one that
    // another program of the suite is talking to while discovery runs: discovery
    // leaves such a microphone alone (opening it would purge its bridge) and keeps
    // what it knew. Guarded by its own lock, never held with another.
    std::mutex m_versionLock;
    std::map<std::wstring, std::pair<uint8_t, uint8_t>> m_knownVersions;
    std::atomic<IKmNotifyTarget*> m_pNotify{nullptr};
    // Bypass, wave scale, which function, spectrum view: read by the stream and
    // analysis threads, which keep the record's address.
    _KM_ENGINE_SWITCHES m_switches;
    CSecurityAttributesRW m_sa;
    std::atomic<CKmLog*> m_pLog{nullptr};
    std::string m_programFolder; // empty: the executable's folder
    // What discovery talks to: the HID-to-UART calls and the audio layer's enumerator.
    kmHidUartCalls m_hid;
    std::function<HRESULT(std::shared_ptr<kmAudioEnumerator>&)> m_createEnumerator;

    // The parts Init builds. Written only by Init and Shutdown, under an
    // exclusive hold of m_partsLock; the analysis getters, which views call
    // from their own threads, read them under a shared hold. Lock order:
    // m_partsLock before the capture and render engines' own locks.
    mutable std::shared_mutex m_partsLock;
    std::unique_ptr<CAudioCapture> m_capture;
    std::unique_ptr<CAudioRender> m_render;
    std::unique_ptr<CAudioAnalyzer> m_analyzer;
    std::shared_ptr<CMMNotificationClient> m_notifyClient;
};

// The engine instance of this process (set by its constructor).
extern KMENGINE_API CKMAudioEngine* g_pCore;

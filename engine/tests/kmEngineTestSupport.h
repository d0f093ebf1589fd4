// Helpers shared by the engine's tests: access to the engine's private steps
// and a log captured into a string (temporary folders: the test kit's).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmSupport/CKmLog.h"
#include "kmSupport/kmConvert.h"
#include "kmTestKit/kmTestFiles.h"

// The engine's private steps, which Init runs in the product.
class CKMAudioEngineTestAccess {
public:
    static void SetProgramFolder(CKMAudioEngine& e, const std::string& folder) { e.m_programFolder = folder; }
    static void LoadConfig(CKMAudioEngine& e) { e.LoadConfig(); }
    static void LoadPlugins(CKMAudioEngine& e) { e.LoadPlugins(); }
    static bool IsDeviceInConfig(const CKMAudioEngine& e, const std::wstring& product) {
        return e.IsDeviceInConfig(product);
    }
    static void SetNotifyTarget(CKMAudioEngine& e, IKmNotifyTarget* target) { e.m_pNotify.store(target); }
    static void SetHidCalls(CKMAudioEngine& e, const kmHidUartCalls& calls) { e.m_hid = calls; }
    static void SetEnumeratorFactory(CKMAudioEngine& e,
                                     std::function<HRESULT(std::shared_ptr<kmAudioEnumerator>&)> factory) {
        e.m_createEnumerator = std::move(factory);
    }
    // True when no thread holds the engine lock: what every HID call, endpoint
    // walk and message must find.
    static bool EngineLockIsFree(CKMAudioEngine& e) {
        if (!e.m_lock.try_lock())
            return false;
        e.m_lock.unlock();
        return true;
    }
};

// A running log in a temporary folder; Text() closes it and returns what it wrote.
class CKmLogCapture {
public:
    CKmLogCapture() {
        m_log.SetWritePeriod(std::chrono::milliseconds(10));
        m_log.CreateLogFile(ConvertUTF8ToUnicode(m_dir.Path()), L"Engine");
    }
    CKmLog* Log() { return &m_log; }
    std::string Text() {
        m_log.Close();
        return kmtest::ReadFilesIn(m_dir.Path(), "");
    }

private:
    kmtest::CTempDir m_dir{"km_engine"};
    CKmLog m_log;
};

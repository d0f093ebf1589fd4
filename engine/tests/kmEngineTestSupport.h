// Helpers shared by the engine's tests: access to the engine's private steps,
// temporary folders and a log captured into a string.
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

// A temporary folder, removed with everything in it.
class CKmTempDir {
public:
    CKmTempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "km_engine_XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = tmpl;
    }
    ~CKmTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    CKmTempDir(const CKmTempDir&) = delete;
    CKmTempDir& operator=(const CKmTempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The folder with its trailing '/', as the engine's program folder.
    std::string Folder() const { return m_path.string() + "/"; }
    void Write(const std::string& name, const std::string& content) const {
        std::ofstream(m_path / name, std::ios::binary) << content;
    }

private:
    std::filesystem::path m_path;
};

// A running log in a temporary folder; Text() closes it and returns what it wrote.
class CKmLogCapture {
public:
    CKmLogCapture() {
        m_log.SetWritePeriod(std::chrono::milliseconds(10));
        m_log.CreateLogFile(ConvertUTF8ToUnicode(m_dir.Path().string()), L"Engine");
    }
    CKmLog* Log() { return &m_log; }
    std::string Text() {
        m_log.Close();
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            all += ss.str();
        }
        return all;
    }

private:
    CKmTempDir m_dir;
    CKmLog m_log;
};

/*
 * Checks the engine object on its own, without devices or audio: the global pointer that follows
 * its lifetime, the start values of its switches and accessors, and its log wrappers. The log
 * tests attach a capture to the engine, write through the wrappers and search the captured text.
 * What an engine writes before SetLog is lost, so the order of those calls decides what a test can
 * find.
 */
#include <gtest/gtest.h>

#include <string>

#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmEngineTestSupport.h"

namespace {

TEST(EngineObject, ConstructorSetsGlobalAndDestructorClearsIt) {
    // Fails if an engine from elsewhere is still alive, since the global can point to only one.
    ASSERT_EQ(g_pCore, nullptr);
    {
        CKMAudioEngine engine;
        EXPECT_EQ(g_pCore, &engine);
    }
    EXPECT_EQ(g_pCore, nullptr);
}

TEST(EngineObject, SwitchesStartAtTheirInitialValuesAndKeepWhatIsSet) {
    CKMAudioEngine engine;
    EXPECT_TRUE(engine.IsBypass());
    EXPECT_EQ(engine.GetWaveScale(), 480);
    EXPECT_EQ(engine.GetWhichFunction(), 2);
    EXPECT_EQ(engine.GetSpectrumView(), 1);

    engine.SetBypass(false);
    engine.SetWaveScale(960);
    engine.SetWhichFunction(0);
    engine.SetSpectrumView(6);
    EXPECT_FALSE(engine.IsBypass());
    EXPECT_EQ(engine.GetWaveScale(), 960);
    EXPECT_EQ(engine.GetWhichFunction(), 0);
    EXPECT_EQ(engine.GetSpectrumView(), 6);
}

TEST(EngineObject, AccessorsBeforeInit) {
    CKMAudioEngine engine;
    EXPECT_EQ(engine.GetHwnd(), nullptr);
    EXPECT_EQ(engine.GetDbgTextFIFO(), L"");
    SECURITY_ATTRIBUTES* sa = engine.GetSA();
    ASSERT_NE(sa, nullptr);
    ASSERT_NE(sa->lpSecurityDescriptor, nullptr);
    // The mask keeps the permission bits: 0666 lets owner, group and others read and write, with
    // no execute bit.
    EXPECT_EQ(sa->lpSecurityDescriptor->mode & 0777, 0666u);
    EXPECT_EQ(engine.GetProductCount(), 0);
    EXPECT_EQ(engine.GetPluginCount(), 0);
}

// ---- log wrappers ----

TEST(EngineLog, WrappersWriteTheirTypesOnlyOnceALogIsAttached) {
    // Declared before the engine, so the capture is still there when the engine's destructor logs.
    CKmLogCapture capture;
    CKMAudioEngine engine;
    engine.LogInfo(L"before %d", 1);
    engine.SetLog(capture.Log());
    engine.LogInfo(L"CoreAudio: info %d", 7);
    engine.LogWarning(L"CoreAudio: warning %ls", L"w\u00e9");
    engine.LogError(L"CoreAudio: error %x", 0x1f);
    const std::string text = capture.Text();
    EXPECT_EQ(text.find("before"), std::string::npos);
    EXPECT_NE(text.find("<Info> CoreAudio: info 7\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("<Warning> CoreAudio: warning w\xC3\xA9\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("<Error> CoreAudio: error 1f\r\n"), std::string::npos) << text;
    // The log was attached after construction, so the constructor's line cannot appear.
    EXPECT_EQ(text.find("CoreAudio: constructor"), std::string::npos);
}

TEST(EngineLog, MessageOf2048UnitsIsDroppedAndOf2047Kept) {
    CKmLogCapture capture;
    CKMAudioEngine engine;
    engine.SetLog(capture.Log());
    // The two lengths sit on either side of the limit: 2047 characters pass and 2048 are dropped
    // whole, not cut.
    const std::wstring kept(2047, L'k');
    const std::wstring dropped(2048, L'd');
    engine.LogInfo(L"%ls", kept.c_str());
    engine.LogInfo(L"%ls", dropped.c_str());
    engine.LogInfo(L"%ls", L""); // nothing formatted: dropped too
    engine.LogInfo(L"end");
    const std::string text = capture.Text();
    // The log service cuts a file line to 2047 units, prefix included.
    EXPECT_NE(text.find("<Info> " + std::string(2000, 'k')), std::string::npos);
    EXPECT_EQ(text.find("ddd"), std::string::npos);
    EXPECT_EQ(text.find("<Info> \r\n"), std::string::npos);
    EXPECT_NE(text.find("<Info> end\r\n"), std::string::npos);
}

TEST(EngineLog, NothingIsWrittenOnceTheLogStopped) {
    CKmLogCapture capture;
    CKMAudioEngine engine;
    engine.SetLog(capture.Log());
    engine.LogInfo(L"first");
    // The engine still holds the log here, so a call after Close must do nothing rather than fail.
    capture.Log()->Close();
    engine.LogInfo(L"second");
    const std::string text = capture.Text();
    EXPECT_NE(text.find("first"), std::string::npos);
    EXPECT_EQ(text.find("second"), std::string::npos);
}

TEST(EngineLog, DestructorLogsItsLine) {
    CKmLogCapture capture;
    {
        // The inner scope ends the engine before the text is read.
        CKMAudioEngine engine;
        engine.SetLog(capture.Log());
    }
    EXPECT_NE(capture.Text().find("<Info> CoreAudio: destructor\r\n"), std::string::npos);
}

} // namespace

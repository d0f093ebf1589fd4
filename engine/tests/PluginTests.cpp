/*
 * Checks which files in a program folder the engine accepts as plugins, what it records about them
 * and what it logs about some it turns down. The cases put copies of small test plugins into a
 * temporary folder, point an engine at it and then run LoadPlugins through the test access class.
 * The records that come back are compared by path, decoded from UTF-16, and the process's own
 * memory map shows whether a library is still loaded afterwards. A separate case checks the
 * answers of the test plugins themselves, because the discovery cases build on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmAudioEngine/kmPlugin.h"
#include "kmEngineTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Reads up to the first zero or the end of the array, so a path without a terminator is not
// overrun. Surrogate pairs are joined into one wchar_t, which holds a whole code point on this
// platform.
std::string PathOf(const _KM_PLUGIN_INFO& info) {
    std::wstring wide;
    for (size_t i = 0; i < KM_PLUGIN_PATH_UNITS && info.path[i] != 0; ++i) {
        const uint32_t c = info.path[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < KM_PLUGIN_PATH_UNITS) {
            // For U+1F600 the units are D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            wide += wchar_t(0x10000 + ((c - 0xD800) << 10) + (info.path[i + 1] - 0xDC00));
            ++i;
        } else {
            wide += wchar_t(c);
        }
    }
    return ConvertUnicodeToUTF8(wide);
}

// The kernel lists mapped files with their paths here, so a library that was not closed shows up
// under the folder it was loaded from.
bool MapsMention(const std::string& text) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream ss;
    ss << maps.rdbuf();
    return ss.str().find(text) != std::string::npos;
}

// The folder must end in a slash, as the callers pass it. The engine is destroyed on return, so a
// MapsMention check after this call sees what it left loaded; the records are copies and outlive
// it.
std::vector<_KM_PLUGIN_INFO> Discover(const std::string& folder) {
    CKMAudioEngine engine;
    CKMAudioEngineTestAccess::SetProgramFolder(engine, folder);
    CKMAudioEngineTestAccess::LoadPlugins(engine);
    std::vector<_KM_PLUGIN_INFO> plugins;
    for (int i = 0; i < engine.GetPluginCount(); ++i)
        plugins.push_back(engine.GetPlugin(i));
    return plugins;
}

// Guards the cases below: the refusing library does load and answers 0, the
// one without the export does load, the accepting one answers non-zero.
TEST(TestPlugins, AnswerAsTheirNamesSay) {
    const auto answer = [](const char* path) {
        void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << path;
        if (handle == nullptr)
            return -1;
        const auto getInfo = reinterpret_cast<KM_GET_PLUGIN_INFO>(dlsym(handle, KM_PLUGIN_GET_INFO_EXPORT));
        _KM_PLUGIN_INFO info{};
        // -2 stands for a missing export and -1 for a failed load, which keeps both apart from a
        // plugin that answers 0.
        const int result = getInfo ? getInfo(&info) : -2;
        EXPECT_NE(dlsym(handle, KM_PLUGIN_OPEN_EXPORT), nullptr);
        dlclose(handle);
        return result;
    };
    EXPECT_EQ(answer(KM_TEST_PLUGIN_ACCEPT), 2);
    EXPECT_EQ(answer(KM_TEST_PLUGIN_REFUSE), 0);
    EXPECT_EQ(answer(KM_TEST_PLUGIN_NOINFO), -2);
}

TEST(PluginDiscovery, TriesOnlyRegularFilesNamedLikePluginsAndKeepsTheAcceptedOnes) {
    kmtest::CTempDir dir;
    const fs::path d = dir.Path();
    const auto copy = [&d](const char* from, const std::string& name) { fs::copy_file(from, d / name); };
    // Tried and accepted.
    copy(KM_TEST_PLUGIN_ACCEPT, "kmPlugin_accept.so");
    copy(KM_TEST_PLUGIN_ACCEPT, "kmPlugin_Upper.SO");
    copy(KM_TEST_PLUGIN_ACCEPT, "kmPlugin_\xF0\x9F\x98\x80.sO"); // a character outside the BMP
    // Tried and left out.
    copy(KM_TEST_PLUGIN_REFUSE, "kmPlugin_refuse.so");
    copy(KM_TEST_PLUGIN_NOINFO, "kmPlugin_noinfo.so");
    dir.Write("kmPlugin_text.so", "not a library");
    // Not tried, although each would be accepted.
    copy(KM_TEST_PLUGIN_ACCEPT, "KMPLUGIN_caps.so");
    copy(KM_TEST_PLUGIN_ACCEPT, "kmplugin_lower.so");
    copy(KM_TEST_PLUGIN_ACCEPT, "kmPlugin_versioned.so.1");
    copy(KM_TEST_PLUGIN_ACCEPT, "kmPlugin_dll.dll");
    copy(KM_TEST_PLUGIN_ACCEPT, "kmPlugin_\xFF.so"); // a name that is no UTF-8 has no faithful record
    fs::create_directory(d / "kmPlugin_folder.so");
    fs::create_directory(d / "sub");
    copy(KM_TEST_PLUGIN_ACCEPT, "sub/kmPlugin_deep.so");
    // The target is an accepted plugin, so following the link would give a fourth path.
    fs::create_symlink(d / "kmPlugin_accept.so", d / "kmPlugin_link.so");

    const auto plugins = Discover(dir.Folder());

    std::set<std::string> paths;
    for (const _KM_PLUGIN_INFO& info : plugins) {
        paths.insert(PathOf(info));
        EXPECT_STREQ(reinterpret_cast<const char*>(info.description), "accept");
        // The accepting plugin fills the record with 0xAB and then writes 7 bytes, the six letters
        // and their zero. From byte 7 on its filling must still be there, which shows that the
        // description is kept as the plugin left it.
        EXPECT_TRUE(std::all_of(info.description + 7, info.description + KM_PLUGIN_DESCRIPTION_BYTES,
                                [](unsigned char b) { return b == 0xAB; }));
        const auto end = std::find(info.path, info.path + KM_PLUGIN_PATH_UNITS, u'\0');
        // The plugin wrote 0xAB over the path as well, so zeros from the terminator to the end
        // show that none of its bytes are left there.
        EXPECT_TRUE(std::all_of(end, info.path + KM_PLUGIN_PATH_UNITS, [](char16_t c) { return c == 0; }));
    }
    EXPECT_EQ(plugins.size(), 3u);
    const std::string base = dir.Folder();
    EXPECT_EQ(paths, (std::set<std::string>{base + "kmPlugin_accept.so", base + "kmPlugin_Upper.SO",
                                            base + "kmPlugin_\xF0\x9F\x98\x80.sO"}));
    EXPECT_FALSE(MapsMention(d.string())) << "a plugin library stayed loaded";
}

TEST(PluginDiscovery, APathOf259UnitsIsRecordedAndALongerOneLeftOut) {
    kmtest::CTempDir dir;
    const std::string name = "kmPlugin_a.so";
    // With a folder of 20 characters, slash included, this is 20 + 1 + 13 = 34; sub then gets 225
    // characters to reach 259.
    const size_t fixed = dir.Folder().size() + 1 + name.size(); // folder/ + sub + / + name
    // units - fixed is unsigned and would wrap round for a longer folder. The check leaves sub at
    // least 2 characters long.
    if (fixed + 2 > 259)
        GTEST_SKIP() << "temporary folder path too long";
    for (size_t units : {259u, 260u}) {
        const fs::path sub = fs::path(dir.Path()) / std::string(units - fixed, 'x');
        fs::create_directory(sub);
        fs::copy_file(KM_TEST_PLUGIN_ACCEPT, sub / name);
        const auto plugins = Discover(sub.string() + "/");
        ASSERT_EQ(plugins.size(), units == 259 ? 1u : 0u) << units;
        if (!plugins.empty()) {
            EXPECT_EQ(PathOf(plugins[0]), (sub / name).string());
            EXPECT_EQ(PathOf(plugins[0]).size(), 259u);
        }
    }
}

TEST(PluginDiscovery, OnlyFilesAndFoldersNobodyElseMayWriteAreLoaded) {
    kmtest::CTempDir dir;
    const fs::path d = dir.Path();
    fs::copy_file(KM_TEST_PLUGIN_ACCEPT, d / "kmPlugin_mine.so");
    fs::copy_file(KM_TEST_PLUGIN_ACCEPT, d / "kmPlugin_shared.so");
    fs::permissions(d / "kmPlugin_shared.so", fs::perms::group_write, fs::perm_options::add);
    fs::copy_file(KM_TEST_PLUGIN_ACCEPT, d / "kmPlugin_open.so");
    fs::permissions(d / "kmPlugin_open.so", fs::perms::others_write, fs::perm_options::add);
    const bool root = ::geteuid() == 0;
    if (root) { // only root can give a file away
        fs::copy_file(KM_TEST_PLUGIN_ACCEPT, d / "kmPlugin_foreign.so");
        ASSERT_EQ(::chown((d / "kmPlugin_foreign.so").c_str(), 4242, 4242), 0);
    }

    // Declared before the engine, so that it is destroyed after the engine that was given its
    // pointer.
    CKmLogCapture log;
    CKMAudioEngine engine;
    engine.SetLog(log.Log());
    CKMAudioEngineTestAccess::SetProgramFolder(engine, dir.Folder());
    CKMAudioEngineTestAccess::LoadPlugins(engine);
    ASSERT_EQ(engine.GetPluginCount(), 1);
    EXPECT_EQ(PathOf(engine.GetPlugin(0)), dir.Folder() + "kmPlugin_mine.so");
    // Text() closes the log, so it has to come after the load whose messages are checked.
    const std::string text = log.Text();
    for (const char* name : {"kmPlugin_shared.so", "kmPlugin_open.so"})
        EXPECT_NE(text.find(std::string(name) + " not loaded: it is writable by others than its owner"),
                  std::string::npos)
            << text;
    if (root) {
        EXPECT_NE(text.find("kmPlugin_foreign.so not loaded: it is owned by user 4242"), std::string::npos)
            << text;
    }

    // A folder anyone may write into: nothing in it is trusted.
    fs::permissions(d, fs::perms::others_write | fs::perms::others_exec, fs::perm_options::add);
    // kmPlugin_mine.so was accepted a moment ago, so the empty list comes from the folder's new
    // permissions alone.
    EXPECT_TRUE(Discover(dir.Folder()).empty());
    EXPECT_FALSE(MapsMention(d.string())) << "a plugin library stayed loaded";
}

TEST(PluginDiscovery, AFolderThatCannotBeReadGivesNoPlugins) {
    kmtest::CTempDir dir;
    EXPECT_TRUE(Discover(dir.Folder() + "missing/").empty());
    // This folder exists but is empty, unlike the missing one above.
    EXPECT_TRUE(Discover(dir.Folder()).empty());
}

TEST(PluginDiscovery, GetPluginOutsideTheListGivesAZeroFilledRecord) {
    kmtest::CTempDir dir;
    fs::copy_file(KM_TEST_PLUGIN_ACCEPT, dir / "kmPlugin_a.so");
    CKMAudioEngine engine;
    CKMAudioEngineTestAccess::SetProgramFolder(engine, dir.Folder());
    CKMAudioEngineTestAccess::LoadPlugins(engine);
    ASSERT_EQ(engine.GetPluginCount(), 1);
    const _KM_PLUGIN_INFO zero{};
    // The single record has index 0, so -1 lies just before the list and 1 just past it.
    for (int index : {-1, 1}) {
        const _KM_PLUGIN_INFO info = engine.GetPlugin(index);
        EXPECT_EQ(std::memcmp(&info, &zero, sizeof(info)), 0) << index;
    }
}

} // namespace

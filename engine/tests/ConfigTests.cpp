/*
 * Tests the engine's product list from the bytes of config.xml up to the lookups by index, name
 * and version. ConfigTest writes a file into a temporary folder, points its engine there and loads
 * it; because loading appends, each test starts with a fresh engine. The table kFileCases drives
 * the parsing cases through ConfigFileTest, while most lookup tests share the entries of kTable.
 * ShippedConfig sets no folder and so reads the file that comes with the program.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmEngineTestSupport.h"
#include "kmMicSimCore/kmSimMicIdentity.h"
#include "kmSupport/kmMicProtocol.h"

namespace {

struct Entry {
    std::wstring device;
    std::wstring friendly;
    // int rather than uint8_t, so that a failed comparison prints numbers and not characters.
    int api;
    int fw;
    std::wstring editor;
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument type and uses it for failure messages; without it an Entry
// would show as raw bytes.
void PrintTo(const Entry& e, std::ostream* os) {
    *os << "{" << ConvertUnicodeToUTF8(e.device) << "|" << ConvertUnicodeToUTF8(e.friendly) << "|" << e.api
        << "|" << e.fw << "|" << ConvertUnicodeToUTF8(e.editor) << "}";
}

// Reads the list back through the getters by index. The editor stays empty because the engine
// looks it up by display name, which would give a duplicate the editor of the first match.
// Expected entries must therefore leave it empty too.
std::vector<Entry> Products(const CKMAudioEngine& engine) {
    std::vector<Entry> out;
    for (int i = 0; i < engine.GetProductCount(); ++i)
        out.push_back({engine.GetProductNameByIndex(i), engine.GetProductFriendlyNameByIndex(i),
                       engine.GetProductAPI(i), engine.GetProductFW(i), L""});
    return out;
}

class ConfigTest : public ::testing::Test {
protected:
    void Load(const std::string& xml) {
        dir.Write("config.xml", xml);
        // Must come before LoadConfig, which builds the file's path from this folder.
        CKMAudioEngineTestAccess::SetProgramFolder(engine, dir.Folder());
        CKMAudioEngineTestAccess::LoadConfig(engine);
    }
    kmtest::CTempDir dir;
    CKMAudioEngine engine;
};

struct FileCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::string xml;
    std::vector<Entry> expected; // editor not compared here
};

// Writes the byte order mark FF FE, then each unit with its low byte first: U+00C4 becomes C4 00.
std::string Utf16LeWithBom(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

// Defined ahead of kFileCases, whose initialisation uses it; globals of one source file are set up
// in order of definition.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// An empty expected list means the file was rejected: "Config" is not "config", and a mismatched
// closing tag fails the load. Integers keep their low 8 bits, so 258 gives 2 and -1 gives 255,
// while "abc" reads as 0. In the text case the four entries are a, the stray text, the CDATA
// section and b; pugixml's default parsing drops comments and blank text.
const FileCase kFileCases[] = {
    {"RootInOtherCase", kDecl + "<Config><p device_name=\"Q3000\" friendly_name=\"A\"/></Config>", {}},
    {"NoConfigRoot", kDecl + "<products><p device_name=\"Q3000\"/></products>", {}},
    {"Malformed", kDecl + "<config><p device_name=\"Q3000\"></config>", {}},
    {"EmptyFile", "", {}},
    {"MissingAttributesTakeDefaults",
     "<config><p device_name=\"Q3000\"/><p friendly_name=\"Only\"/><p api=\"3\"/></config>",
     {{L"Q3000", L"", 0, 0, L""}, {L"", L"Only", 0, 0, L""}, {L"", L"", 3, 0, L""}}},
    {"IntegersInPugixmlNotationCutTo8Bits",
     "<config><a api=\"0x10\" fw=\"258\"/><b api=\"abc\" fw=\"-1\"/><c api=\" 0X1f\" fw=\"+7\"/></config>",
     {{L"", L"", 16, 2, L""}, {L"", L"", 0, 255, L""}, {L"", L"", 31, 7, L""}}},
    {"NonBlankTextAndCdataAreEntriesBlankTextAndCommentsAreNot",
     "<config>\n  <a device_name=\"X\"/>\n  stray text\n  <!-- note -->\n  <![CDATA[raw]]>\n  "
     "<b/>\n</config>",
     {{L"X", L"", 0, 0, L""}, {L"", L"", 0, 0, L""}, {L"", L"", 0, 0, L""}, {L"", L"", 0, 0, L""}}},
    {"AttributeNamesAreExactCase",
     "<config><p Device_Name=\"Q3000\" API=\"5\"/></config>",
     {{L"", L"", 0, 0, L""}}},
    {"ChildrenOfAnEntryAreIgnoredAndElementNamesAreFree",
     "<config><product device_name=\"P420\"><sub device_name=\"no\"/>text</product><x device_name=\"Q110\"/>"
     "</config>",
     {{L"P420", L"", 0, 0, L""}, {L"Q110", L"", 0, 0, L""}}},
    {"EscapesAndUtf8",
     kDecl + "<config><p device_name=\"A&amp;B\" friendly_name=\"Mikro f\xC3\xBCr &#x263A;\"/></config>",
     {{L"A&B", L"Mikro f\u00fcr \u263a", 0, 0, L""}}},
    {"Utf16FileWithBom",
     Utf16LeWithBom(u"<config><p api=\"9\" device_name=\"\u00c4\"/></config>"),
     {{L"\u00c4", L"", 9, 0, L""}}},
};

// Prints the case name in place of the raw bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

// ConfigTest already derives from testing::Test, so only the parameter interface is added.
class ConfigFileTest : public ConfigTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ConfigFileTest, Entries) {
    Load(GetParam().xml);
    // Compares count, order and fields at once. A rejected file shows as an empty list, since the
    // engine is new for each case.
    EXPECT_EQ(Products(engine), GetParam().expected);
}

// The last argument names each instance after its case instead of its number in the table.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigFileTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each entry sets up a lookup question. The first two share a device name but for case and differ
// in fw; the third has no display name; the fourth repeats the third's device and versions, and
// its "ALPHA" equals the first entry's "Alpha" once folded. The last holds a letter outside A to
// Z.
const std::string kTable =
    "<config>"
    "<p device_name=\"Q3000\" friendly_name=\"Alpha\" api=\"1\" fw=\"16\" editor=\"EdA\"/>"
    "<p device_name=\"q3000\" friendly_name=\"Beta\" api=\"1\" fw=\"17\" editor=\"EdB\"/>"
    "<p device_name=\"P420\" api=\"2\" fw=\"3\" editor=\"EdNone\"/>"
    "<p device_name=\"P420\" friendly_name=\"ALPHA\" api=\"2\" fw=\"3\" editor=\"EdDup\"/>"
    "<p device_name=\"M\u00c4X\" friendly_name=\"\u00c4rger\" editor=\"EdUml\"/>"
    "</config>";

TEST_F(ConfigTest, LookupsByDisplayNameFindTheFirstMatchIgnoringCaseOfAToZ) {
    Load(kTable);
    ASSERT_EQ(engine.GetProductCount(), 5);
    EXPECT_EQ(engine.GetGroupId(L"Alpha"), 1);
    EXPECT_EQ(engine.GetGroupId(L"aLPHA"), 1); // the duplicate "ALPHA" at 4 is never found
    EXPECT_EQ(engine.GetGroupId(L"Beta"), 2);
    // The third entry has no friendly_name attribute, which reads as an empty name and so matches
    // the empty question.
    EXPECT_EQ(engine.GetGroupId(L""), 3);
    EXPECT_EQ(engine.GetGroupId(L"Gamma"), 0);
    EXPECT_EQ(engine.GetEditorExeByProduct(L"ALPHA"), L"EdA");
    EXPECT_EQ(engine.GetEditorExeByProduct(L""), L"EdNone");
    EXPECT_EQ(engine.GetEditorExeByProduct(L"Gamma"), L"");
    // Only A to Z fold: other letters compare exactly.
    EXPECT_EQ(engine.GetEditorExeByProduct(L"\u00c4rger"), L"EdUml");
    EXPECT_EQ(engine.GetEditorExeByProduct(L"\u00e4rger"), L"");
    // Matches because the first letter is identical and "RGER" folds to "rger".
    EXPECT_EQ(engine.GetEditorExeByProduct(L"\u00c4RGER"), L"EdUml");
}

TEST_F(ConfigTest, LookupsByProductStringAndVersions) {
    Load(kTable);
    EXPECT_TRUE(CKMAudioEngineTestAccess::IsDeviceInConfig(engine, L"Q3000"));
    EXPECT_TRUE(CKMAudioEngineTestAccess::IsDeviceInConfig(engine, L"p420"));
    EXPECT_TRUE(CKMAudioEngineTestAccess::IsDeviceInConfig(engine, L"m\u00c4x"));
    EXPECT_FALSE(CKMAudioEngineTestAccess::IsDeviceInConfig(engine, L"m\u00e4x"));
    // Names of different length never match, so a prefix of "Q3000" is not enough.
    EXPECT_FALSE(CKMAudioEngineTestAccess::IsDeviceInConfig(engine, L"Q300"));
    // All five entries have a device name, so the empty one finds nothing.
    EXPECT_FALSE(CKMAudioEngineTestAccess::IsDeviceInConfig(engine, L""));

    EXPECT_EQ(engine.FindFriendlyNameDevice(1, 16, L"Q3000"), L"Alpha");
    // The first entry matches the name but has fw 16, so the search goes on to the second, where
    // "q3000" folds to the same name.
    EXPECT_EQ(engine.FindFriendlyNameDevice(1, 17, L"Q3000"), L"Beta");
    EXPECT_EQ(engine.FindFriendlyNameDevice(1, 18, L"Q3000"), L""); // other firmware
    EXPECT_EQ(engine.FindFriendlyNameDevice(2, 16, L"Q3000"), L""); // other API
    // The search ends at the third entry, so "ALPHA" in the fourth, with the same device and
    // versions, is not reached.
    EXPECT_EQ(engine.FindFriendlyNameDevice(2, 3, L"P420"), L"");   // first match has no display name
}

TEST_F(ConfigTest, IndicesOutsideTheListGiveEmptyAnswers) {
    Load(kTable);
    // With five entries the valid indices are 0 to 4: 5 is the first one past the end, and -1
    // checks the sign test before the cast.
    for (int index : {-1, 5, 1000}) {
        EXPECT_EQ(engine.GetProductNameByIndex(index), L"");
        EXPECT_EQ(engine.GetProductFriendlyNameByIndex(index), L"");
        EXPECT_EQ(engine.GetProductAPI(index), 0);
        EXPECT_EQ(engine.GetProductFW(index), 0);
    }
}

TEST_F(ConfigTest, ASecondLoadAppendsTheEntriesAgain) {
    Load("<config><p device_name=\"Q3000\" friendly_name=\"Alpha\"/><p device_name=\"Q110\"/></config>");
    // Load has already read the file once; this reads the same file again, so two entries become
    // four.
    CKMAudioEngineTestAccess::LoadConfig(engine);
    ASSERT_EQ(engine.GetProductCount(), 4);
    EXPECT_EQ(engine.GetProductNameByIndex(2), L"Q3000");
    EXPECT_EQ(engine.GetProductNameByIndex(3), L"Q110");
    // The second "Alpha" sits at index 2, but the search stops at index 0, so the group number
    // does not move.
    EXPECT_EQ(engine.GetGroupId(L"Alpha"), 1);
}

TEST_F(ConfigTest, AMissingFileLeavesTheListAsItWasAndLogsTheTwoLines) {
    CKmLogCapture capture;
    engine.SetLog(capture.Log());
    Load("<config><p device_name=\"Q3000\"/></config>");
    // Only the file goes; the folder stays set, so the second load still has a path to log and
    // fails at reading.
    std::filesystem::remove(dir / "config.xml");
    CKMAudioEngineTestAccess::LoadConfig(engine);
    EXPECT_EQ(engine.GetProductCount(), 1);
    const std::string text = capture.Text();
    engine.SetLog(nullptr); // the capture goes before the fixture's engine
    // Counts the occurrences of a line, searching on from one character behind each hit.
    const auto count = [&text](const std::string& line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    // Two of each line, one per load: LoadConfig logs both before it tries to read, so the failed
    // load logs them as well. The "<Info> " in front and the line end are not in the text
    // LoadConfig passes; logging adds them.
    EXPECT_EQ(count("<Info> CoreAudio: load config.xml\r\n"), 2u) << text;
    EXPECT_EQ(count("<Info> CoreAudio: config.xml path " + dir.Folder() + "config.xml\r\n"), 2u) << text;
}

// The shipped file: the six products of the model table, the editor of each,
// and the versions the simulated microphones answer by default.
TEST(ShippedConfig, HoldsTheSixModelsWithTheSimulatorsVersions) {
    CKMAudioEngine engine;
    CKMAudioEngineTestAccess::LoadConfig(engine); // beside the test program, as in the product
    // ASSERT, not EXPECT: the loop below uses each model's position as an index into the list.
    ASSERT_EQ(engine.GetProductCount(), int(kmMic::kModels.size()));
    for (size_t i = 0; i < kmMic::kModels.size(); ++i) {
        const std::wstring product = engine.GetProductNameByIndex(int(i));
        // Ties the order of the file to that of kModels: entry i must be model i.
        EXPECT_EQ(kmMic::ModelFromProduct(std::wstring_view(product)), kmMic::kModels[i].number);
        const std::wstring friendly = engine.GetProductFriendlyNameByIndex(int(i));
        // Needed for the last check below, where an empty name would look the same as no match.
        EXPECT_FALSE(friendly.empty());
        // GetGroupId returns the first match, so an entry that repeated an earlier display name
        // would get the smaller number of that one.
        EXPECT_EQ(engine.GetGroupId(friendly), int(i) + 1) << "display names are distinct";
        EXPECT_EQ(engine.GetEditorExeByProduct(friendly), L"DspTuner1");
        EXPECT_EQ(engine.GetProductAPI(int(i)), kmSimMicIdentity::kDefaultApi);
        EXPECT_EQ(engine.GetProductFW(int(i)), kmSimMicIdentity::kDefaultFw);
        // Asks with the versions a simulated microphone gives by default, so an entry with other
        // versions would return an empty name here.
        EXPECT_EQ(engine.FindFriendlyNameDevice(kmSimMicIdentity::kDefaultApi, kmSimMicIdentity::kDefaultFw,
                                                product),
                  friendly);
    }
}

} // namespace

/*
 * Exercises the profile record and the profile list against real files in a temporary folder.
 * Tests build a record with known values, write it through the record or the list, then check the
 * bytes on disk or load them again, sometimes under another model number, because the model
 * decides which fields are read and written. List tests begin with LoadList, which gives the list
 * the folder and model that its later calls work with. Failures are checked twice: by the returned
 * status and by what is left on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kmEditorCore/CProfileData.h"
#include "kmTestKit/kmTestFiles.h"

using namespace kmMic;
namespace fs = std::filesystem;

namespace {

using kmtest::ReadFile;
using kmtest::WriteText;

// Cuts each wide character down to one char, so it is right for ASCII text only.
std::string Narrow(const std::wstring& s) {
    return std::string(s.begin(), s.end());
}

// A record whose every field holds a distinct value.
CProfile Record(int model) {
    DspParams p;
    // Field number f gets 10 + f, so a number found in a file tells which field it came from: 13
    // belongs to field 3, LPF.
    for (int f = 0; f < FieldCount; ++f)
        p[static_cast<Field>(f)] = static_cast<uint8_t>(10 + f);
    CProfile r;
    r.Fill(p, model);
    return r;
}

class Profiles : public ::testing::Test {
protected:
    // Has to stand before folder, whose initializer calls it: members are built in the order of
    // their declaration. GoogleTest makes a new fixture for each test, so no profile carries over
    // from one test to the next.
    kmtest::CTempDir tmp{"kmEditorTest"};
    std::wstring folder = tmp.WFolder();
    std::string Path(const std::string& name) { return tmp.Folder() + name + ".profile"; }
};

// Compares the whole file, which makes attribute order, the tab and the line ends part of the
// format. The values run from 13 to 33: the three direction fields, 10 to 12, are not among model
// 3's keys.
TEST_F(Profiles, NewFileHasTheModelsKeysInOrderWithTabs) {
    CProfileData data;
    data.LoadList(folder, 3);
    ASSERT_TRUE(data.Create(L"Quiet room", Record(3)));
    EXPECT_EQ(
        ReadFile(Path("Quiet room")),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Profile>\n\t<Device LPF=\"13\" HPF_1=\"14\" "
        "HPF_2=\"15\" "
        "DspVolume=\"16\" EQ_NOTCH=\"17\" EQ_1_GAIN=\"18\" EQ_2_GAIN=\"19\" EQ_3_GAIN=\"20\" "
        "EQ_4_GAIN=\"21\" "
        "EQ_5_GAIN=\"22\" EQ_POWER=\"23\" EQ_1_BW_MODE=\"24\" EQ_2_BW_MODE=\"25\" EQ_3_BW_MODE=\"26\" "
        "EQ_4_BW_MODE=\"27\" EQ_5_BW_MODE=\"28\" ALC_RECOVERY=\"29\" ALC_MODE=\"30\" ALC_REF_VALUE=\"31\" "
        "ALC_VOLUME=\"32\" OUT_VOLUME=\"33\" />\n</Profile>\n");
    EXPECT_EQ(data.Count(), 1u);
    // Create selects the entry it has added; LoadList alone leaves the selection at -1.
    EXPECT_EQ(data.SelectedIndex(), 0);
    EXPECT_EQ(data.At(0).DisplayName(), L"Quiet room");
    // Nothing but the profile is left in the folder (no temporary file).
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator()), 1);
}

TEST_F(Profiles, Model4ProfileReadByModel0HasEmptyDirValues) {
    CProfile written = Record(4);
    written.path = folder + L"p4.profile";
    ASSERT_TRUE(written.Write(4));
    const std::string text = ReadFile(Path("p4"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '='), 22 + 2); // 22 keys and the declaration's two
    EXPECT_EQ(text.find("DirVolume"), std::string::npos);

    CProfile read;
    // The file does hold OUT_VOLUME, but a load as model 0 takes that model's fields and leaves
    // the rest as empty text. Empty is kept apart from "0" in values; Value() turns both into the
    // number 0.
    ASSERT_TRUE(read.Load(written.path, 0));
    for (Field f : {DirVolume, DirZoom, DirBeam})
        EXPECT_EQ(read.values[f], L"") << kFieldNames[f];
    EXPECT_EQ(read.values[DspVolume], L"16");
    EXPECT_EQ(read.values[ALC_VOLUME], L"32");
    EXPECT_EQ(read.values[OUT_VOLUME], L"") << "model 0 has no output volume";
    EXPECT_EQ(read.values[TPA], L"");
    EXPECT_EQ(read.Value(DirVolume), 0); // what apply would send for an empty value
}

// A file written for model 3 has no TPA attribute. Loaded as model 4, the record accepts a TPA of
// 96, yet Save changes DspVolume in the file and drops the TPA, so a file keeps the set of keys it
// was created with.
TEST_F(Profiles, SaveUpdatesOnlyAttributesTheFileHas) {
    CProfile p3 = Record(3);
    p3.path = folder + L"q110.profile";
    ASSERT_TRUE(p3.Write(3));

    CProfile edited;
    ASSERT_TRUE(edited.Load(p3.path, 4));
    edited.values[DspVolume] = L"145";
    edited.values[TPA] = L"96";
    ASSERT_TRUE(edited.Save(4));

    const std::string text = ReadFile(Narrow(p3.path));
    EXPECT_EQ(text.find("TPA"), std::string::npos);
    EXPECT_NE(text.find("DspVolume=\"145\""), std::string::npos);
    // With a start position of 0, rfind can match at the very beginning only, so this is a
    // starts-with check.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Profile>\n\t<Device ", 0), 0u);
    CProfile again;
    ASSERT_TRUE(again.Load(p3.path, 4));
    EXPECT_EQ(again.values[TPA], L"");
    EXPECT_EQ(again.values[OUT_VOLUME], L"33");
}

TEST_F(Profiles, SaveKeepsThePermissionsOfTheFile) {
    CProfile p = Record(3);
    p.path = folder + L"private.profile";
    ASSERT_TRUE(p.Write(3));
    // The default option replaces the whole mode, so the file is now readable and writable by its
    // owner and closed to everybody else. Save has to carry that mode over to what it writes.
    fs::permissions(Narrow(p.path), fs::perms::owner_read | fs::perms::owner_write);
    p.values[DspVolume] = L"99";
    ASSERT_TRUE(p.Save(3));
    EXPECT_EQ(fs::status(Narrow(p.path)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(ReadFile(Narrow(p.path)).find("DspVolume=\"99\""), std::string::npos);
}

// The file has a comment, a foreign element and a foreign attribute, and its Device lacks most
// keys. Save may change LPF from 2 to 7, but must keep the rest and must not add the DspVolume
// that was set in memory.
TEST_F(Profiles, SaveKeepsOtherContentAndAddsNothingToAForeignFile) {
    WriteText(Path("hand"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- tuned by hand -->\n"
                            "<Profile><Note text=\"x\"/><Device LPF=\"2\" Extra=\"y\"/></Profile>");
    CProfile p;
    ASSERT_TRUE(p.Load(folder + L"hand.profile", 2));
    EXPECT_EQ(p.values[LPF], L"2");
    EXPECT_EQ(p.values[DspVolume], L"");
    p.values[LPF] = L"7";
    p.values[DspVolume] = L"100";
    ASSERT_TRUE(p.Save(2));
    const std::string text = ReadFile(Path("hand"));
    EXPECT_NE(text.find("LPF=\"7\""), std::string::npos);
    EXPECT_NE(text.find("Extra=\"y\""), std::string::npos);
    // Content survives, spacing does not: the element was read as <Note text="x"/> and comes back
    // with a blank before the slash.
    EXPECT_NE(text.find("<Note text=\"x\" />"), std::string::npos);
    EXPECT_NE(text.find("<!-- tuned by hand -->"), std::string::npos);
    EXPECT_EQ(text.find("DspVolume"), std::string::npos);
}

// Save updates an existing file and never creates one. A file that does not parse is left byte for
// byte as it was, so a damaged profile can still be rescued by hand.
TEST_F(Profiles, SaveOfAMissingOrBrokenFileWritesNothing) {
    CProfile gone = Record(0);
    gone.path = folder + L"gone.profile";
    EXPECT_EQ(gone.Save(0).status, kmProfileStatus::NotFound);
    EXPECT_FALSE(fs::exists(Path("gone")));

    WriteText(Path("broken"), "<Profile><Device LPF=\"1\"");
    CProfile broken = Record(0);
    broken.path = folder + L"broken.profile";
    EXPECT_EQ(broken.Save(0).status, kmProfileStatus::Unreadable);
    EXPECT_EQ(ReadFile(Path("broken")), "<Profile><Device LPF=\"1\"");
}

// Writes b, a, c to show that the list sorts by name, then surrounds them with entries that must
// be skipped: wrong content, wrong extension, a directory and a link.
TEST_F(Profiles, ListTakesRegularProfileFilesThatLoadInNameOrder) {
    for (const char* name : {"b", "a", "c"}) {
        CProfile p = Record(1);
        p.path = folder + std::wstring(name, name + 1) + L".profile";
        ASSERT_TRUE(p.Write(1));
    }
    WriteText(Path("not xml"), "hello");
    WriteText(Path("no device"), "<Profile><Other/></Profile>");
    WriteText(Path("wrong root"), "<Preset><Device LPF=\"1\"/></Preset>");
    WriteText(tmp.Folder() + "d.xml", "<Profile><Device/></Profile>");
    // The extension is compared with regard to case, so .PROFILE does not count.
    WriteText(tmp.Folder() + "e.PROFILE", "<Profile><Device/></Profile>");
    WriteText(tmp.Folder() + "f.profile.tmp.1.2", "<Profile><Device/></Profile>");
    fs::create_directory(Path("dir"));
    // The link points to a profile that loads, so it can be left out only for being a link.
    fs::create_symlink(Path("a"), Path("link"));

    CProfileData data;
    data.LoadList(folder, 1);
    ASSERT_EQ(data.Count(), 3u);
    EXPECT_EQ(data.At(0).DisplayName(), L"a");
    EXPECT_EQ(data.At(1).DisplayName(), L"b");
    EXPECT_EQ(data.At(2).DisplayName(), L"c");
    EXPECT_EQ(data.At(0).values[DirVolume], L"10");
    EXPECT_EQ(data.Find(L"c"), 2);
    EXPECT_EQ(data.Find(L"link"), -1);
    EXPECT_EQ(data.SelectedIndex(), -1);

    CProfileData missing;
    missing.LoadList(folder + L"nowhere/", 1);
    EXPECT_EQ(missing.Count(), 0u);
}

// The list works in a subfolder, so a name such as ../escape would land in the temporary folder,
// where the recursive count below would find it. That count of 1 is the subfolder itself.
TEST_F(Profiles, NamesThatWouldLeaveTheFolderAreRefused) {
    fs::create_directory(tmp.Folder() + "inner");
    CProfileData data;
    data.LoadList(folder + L"inner/", 0);
    for (const wchar_t* name : {L"../escape", L"a/b", L"..", L".", L"", L"a\\b", L"/abs"}) {
        const kmProfileResult r = data.Create(name, Record(0));
        EXPECT_EQ(r.status, kmProfileStatus::BadName) << Narrow(name);
        EXPECT_FALSE(r.message.empty());
    }
    EXPECT_EQ(data.Count(), 0u);
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(tmp.Path()), fs::recursive_directory_iterator()),
              1);

    ASSERT_TRUE(data.Create(L"ok", Record(0)));
    EXPECT_EQ(data.Rename(0, L"../out").status, kmProfileStatus::BadName);
    EXPECT_TRUE(fs::exists(tmp.Folder() + "inner/ok.profile"));
    EXPECT_TRUE(data.Create(L"a..b", Record(0))) << "dots inside a name stay in the folder";

    std::wstring profileFolder;
    EXPECT_EQ(kmProfileFolder(folder, L"../../etc", profileFolder).status, kmProfileStatus::BadName);
    // The result ends in exactly one slash whether or not the base has one, and an empty second
    // part gives the base folder itself.
    ASSERT_TRUE(kmProfileFolder(L"/data/KMProfile", L"Q3100", profileFolder));
    EXPECT_EQ(profileFolder, L"/data/KMProfile/Q3100/");
    ASSERT_TRUE(kmProfileFolder(L"/data/KMProfile/", L"", profileFolder));
    EXPECT_EQ(profileFolder, L"/data/KMProfile/");
}

// Create does not make the folder. The entry joins the list only after a successful write, so list
// and disk stay in step.
TEST_F(Profiles, CreateIntoAMissingFolderWritesNothingAndKeepsTheList) {
    CProfileData data;
    data.LoadList(folder + L"missing/", 0);
    const kmProfileResult r = data.Create(L"x", Record(0));
    EXPECT_EQ(r.status, kmProfileStatus::WriteFailed);
    EXPECT_NE(r.message.find(L"missing"), std::wstring::npos);
    EXPECT_EQ(data.Count(), 0u);
    EXPECT_EQ(data.SelectedIndex(), -1);
}

TEST_F(Profiles, CreateWithAnExistingNameReplacesFileAndListEntry) {
    CProfileData data;
    data.LoadList(folder, 2);
    ASSERT_TRUE(data.Create(L"same", Record(2)));
    CProfile second = Record(2);
    second.values[LPF] = L"1";
    ASSERT_TRUE(data.Create(L"same", second));
    EXPECT_EQ(data.Count(), 1u);
    CProfile read;
    ASSERT_TRUE(read.Load(folder + L"same.profile", 2));
    EXPECT_EQ(read.values[LPF], L"1");
}

// Covers three targets in turn: the entry's own name, a free name and a name in use.
TEST_F(Profiles, RenameMovesTheFileAndKeepsItUnderTheSameName) {
    CProfileData data;
    data.LoadList(folder, 0);
    ASSERT_TRUE(data.Create(L"one", Record(0)));
    ASSERT_TRUE(data.Create(L"two", Record(0)));
    data.Select(1);

    // Renaming to the same name must count as success without treating the file as a rival to be
    // replaced, which would delete it.
    ASSERT_TRUE(data.Rename(1, L"two"));
    EXPECT_TRUE(fs::exists(Path("two")));

    ASSERT_TRUE(data.Rename(1, L"three"));
    EXPECT_FALSE(fs::exists(Path("two")));
    EXPECT_TRUE(fs::exists(Path("three")));
    EXPECT_EQ(data.At(1).DisplayName(), L"three");
    EXPECT_EQ(data.SelectedIndex(), 1);

    // Onto another profile's name: that file is replaced and its entry leaves the list.
    ASSERT_TRUE(data.Rename(1, L"one"));
    // Entry 0 is dropped, the renamed entry moves from 1 to 0, and the selection follows it.
    EXPECT_EQ(data.Count(), 1u);
    EXPECT_EQ(data.At(0).DisplayName(), L"one");
    EXPECT_EQ(data.SelectedIndex(), 0);
    EXPECT_FALSE(fs::exists(Path("three")));
}

TEST_F(Profiles, RemoveTheThirdProfile) {
    CProfileData data;
    data.LoadList(folder, 0);
    for (const wchar_t* name : {L"p1", L"p2", L"p3", L"p4"})
        ASSERT_TRUE(data.Create(name, Record(0)));
    data.Select(2);
    ASSERT_TRUE(data.Remove(2));
    EXPECT_EQ(data.Count(), 3u);
    EXPECT_EQ(data.At(2).DisplayName(), L"p4");
    // Removing the selected entry clears the selection; it does not pass to p4, which has moved
    // from index 3 to 2.
    EXPECT_EQ(data.SelectedIndex(), -1);
    EXPECT_FALSE(fs::exists(Path("p3")));
    EXPECT_TRUE(fs::exists(Path("p4")));
    EXPECT_EQ(data.Remove(7).status, kmProfileStatus::NotFound);
}

TEST_F(Profiles, SaveSelectedWritesTheSelectedFile) {
    CProfileData data;
    data.LoadList(folder, 5);
    // Nothing is selected after LoadList, which is reported as NotFound.
    EXPECT_EQ(data.SaveSelected().status, kmProfileStatus::NotFound);
    ASSERT_TRUE(data.Create(L"sel", Record(5)));
    data.Selected()->values[TPA] = L"224";
    ASSERT_TRUE(data.SaveSelected());
    CProfile read;
    ASSERT_TRUE(read.Load(folder + L"sel.profile", 5));
    EXPECT_EQ(read.values[TPA], L"224");
}

TEST(ProfileNames, DisplayNameDropsFolderAndExtension) {
    EXPECT_EQ(kmProfileDisplayName(L"/a/b/Room.profile"), L"Room");
    // One extension is removed, not all of them.
    EXPECT_EQ(kmProfileDisplayName(L"/a/b/x.profile.profile"), L"x.profile");
    EXPECT_EQ(kmProfileDisplayName(L"plain"), L"plain");
    std::wstring path;
    ASSERT_TRUE(kmProfilePath(L"/f/", L"Room", path));
    EXPECT_EQ(path, L"/f/Room.profile");
}

} // namespace

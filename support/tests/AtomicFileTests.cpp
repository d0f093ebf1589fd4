// Whole-file replacement and what killed writers leave behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "kmSupport/kmAtomicFile.h"
#include "kmTestKit/kmTestFiles.h"

namespace fs = std::filesystem;

namespace {

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.Valid()); }

    void Touch(const std::string& name) const { std::ofstream(folder + "/" + name) << "half"; }
    bool Exists(const std::string& name) const { return fs::exists(fs::symlink_status(folder + "/" + name)); }

    // The process id of a child that has ended and been reaped: no process has it now.
    static pid_t GonePid() {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return child;
    }

    kmtest::CTempDir tmp{"kmAtomicFile"};
    std::string folder = tmp.Path();
};

TEST_F(AtomicFile, ReplacesTheFileAndLeavesNoTemporary) {
    const std::string path = folder + "/profile.km";
    kmAtomicWriteFailure failure;
    ASSERT_TRUE(kmWriteFileAtomic(path, "old", {}, failure));
    ASSERT_TRUE(kmWriteFileAtomic(path, "new", {}, failure));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(AtomicFile, AWriteRemovesOnlyWhatDeadWritersOfThatFileLeft) {
    const std::string dead = std::to_string(GonePid()), self = std::to_string(::getpid());
    struct Leftover {
        std::string name;
        bool removed;
    };
    const Leftover leftovers[] = {
        {"profile.km.tmp." + dead + ".123", true},    // its writer was killed
        {"profile.km.tmp." + self + ".77", false},    // this process may still be writing it
        {"profile.km.tmp.1.5", false},                // a process that runs (init)
        {"other.km.tmp." + dead + ".1", false},       // another file's
        {"profile.km.tmp." + dead, false},            // not a temporary name
        {"profile.km.tmp." + dead + ".12x", false},   // not a temporary name
        {"profile.km.tmp." + dead + ".9.bak", false}, // not a temporary name
        {"xprofile.km.tmp." + dead + ".1", false},    // another file's
    };
    for (const Leftover& l : leftovers)
        Touch(l.name);
    // A link with a temporary's name is no file of a writer: it stays, its target too.
    Touch("target");
    fs::create_symlink(folder + "/target", folder + "/profile.km.tmp." + dead + ".8");

    kmAtomicWriteFailure failure;
    ASSERT_TRUE(kmWriteFileAtomic(folder + "/profile.km", "data", {}, failure));
    for (const Leftover& l : leftovers)
        EXPECT_EQ(Exists(l.name), !l.removed) << l.name;
    EXPECT_TRUE(Exists("profile.km.tmp." + dead + ".8"));
    EXPECT_TRUE(Exists("target"));
    EXPECT_EQ(kmRemoveStaleAtomicTemps(folder + "/profile.km"), 0);
}

} // namespace

// Loading a library by full path, looking up symbols, failures and unloading.
#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <fstream>

#include "kmPlatform/CSharedLibrary.h"
#include "kmPlatform/kmProgram.h"
#include "kmTestKit/kmTestFiles.h"

namespace {

std::string TestLibrary() {
    return kmProgramFolder() + "libkmSystemTestLib" + kmSharedLibraryExtension;
}

bool IsLoaded(const std::string& path) {
    // RTLD_NOLOAD gives a handle only if the library is loaded already. That handle adds a
    // reference, so it must be closed, or the check itself would keep the library loaded.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

TEST(SharedLibraryTest, LoadsLooksUpAndUnloads) {
    {
        CSharedLibrary library;
        ASSERT_TRUE(library.Open(TestLibrary())) << library.Error();
        EXPECT_TRUE(library.IsOpen());
        EXPECT_EQ(library.Path(), TestLibrary());
        EXPECT_TRUE(IsLoaded(TestLibrary()));

        // The pointer is valid only while the library stays loaded, hence its use inside this
        // block.
        const auto twice = library.Function<int (*)(int)>("kmTestTwice");
        ASSERT_NE(twice, nullptr) << library.Error();
        EXPECT_EQ(twice(21), 42);
        const auto* value = static_cast<int*>(library.Symbol("kmTestValue"));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, 42);

        EXPECT_EQ(library.Symbol("kmNoSuchExport"), nullptr);
        // The failed lookup leaves its reason in Error, and the next successful lookup clears it.
        EXPECT_NE(library.Error().find("kmNoSuchExport"), std::string::npos) << library.Error();
        EXPECT_NE(library.Symbol("kmTestTwice"), nullptr);
        EXPECT_TRUE(library.Error().empty());

        // Moving hands the library over; it stays loaded.
        CSharedLibrary moved = std::move(library);
        EXPECT_FALSE(library.IsOpen());
        EXPECT_TRUE(moved.IsOpen());
        EXPECT_TRUE(IsLoaded(TestLibrary()));
    }
    // The block's end destroyed both objects, and the one moved to has given up the last
    // reference.
    EXPECT_FALSE(IsLoaded(TestLibrary()));
}

TEST(SharedLibraryTest, SystemLibraryByFullPath) {
    // libm is one of this process's own libraries; its full path comes from the loader.
    Dl_info info{};
    // The cast picks the double overload of cos, whose address dladdr traces back to the file it
    // was loaded from.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&::cos)), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    CSharedLibrary libm;
    ASSERT_TRUE(libm.Open(info.dli_fname)) << libm.Error();
    const auto cosine = libm.Function<double (*)(double)>("cos");
    ASSERT_NE(cosine, nullptr) << libm.Error();
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
}

TEST(SharedLibraryTest, FailuresCarryTheLoadersText) {
    kmtest::CTempDir temp;
    const std::string notLibrary = temp / "kmPlugin_fake.so";
    std::ofstream(notLibrary) << "not a library\n";
    // Each case pairs a path with text its error must contain. The loader could find "libm.so.6"
    // by its own search, but Open accepts only absolute paths, so the bare, relative and empty
    // ones fail with "absolute".
    struct {
        std::string path;
        std::string inError;
    } const cases[] = {
        {notLibrary, "kmPlugin_fake.so"},
        {temp / "kmPlugin_missing.so", "kmPlugin_missing.so"},
        {"libm.so.6", "absolute"},
        {"./libkmSystemTestLib.so", "absolute"},
        {"", "absolute"},
    };
    for (const auto& c : cases) {
        CSharedLibrary library;
        EXPECT_FALSE(library.Open(c.path)) << c.path;
        EXPECT_FALSE(library.IsOpen());
        EXPECT_NE(library.Error().find(c.inError), std::string::npos) << library.Error();
        // A lookup without an open library returns null.
        EXPECT_EQ(library.Symbol("kmTestTwice"), nullptr);
    }
    // A failed open drops the library held before.
    CSharedLibrary library;
    ASSERT_TRUE(library.Open(TestLibrary())) << library.Error();
    // The file exists but is no library, so the failure comes from loading it, after a good
    // library was held.
    EXPECT_FALSE(library.Open(notLibrary));
    EXPECT_FALSE(library.IsOpen());
}

} // namespace

/*
 * Walks a CSecurityAttributesRW through Create, a repeated Create and Close, then applies its
 * attributes to a real file and reads the mode back. Before Create and after Close the descriptor
 * pointer is null; Create fills it with mode 0666.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

#include "kmSupport/CSecurityAttributesRW.h"

namespace {

TEST(SecurityAttributes, LifeCycle) {
    CSecurityAttributesRW sa;
    EXPECT_EQ(sa.GetSecurityAttributes()->lpSecurityDescriptor, nullptr);
    ASSERT_EQ(sa.Create(), 1);
    SECURITY_ATTRIBUTES* a = sa.GetSecurityAttributes();
    EXPECT_EQ(a->nLength, sizeof(SECURITY_ATTRIBUTES));
    ASSERT_NE(a->lpSecurityDescriptor, nullptr);
    EXPECT_EQ(a->lpSecurityDescriptor->mode, 0666u);
    EXPECT_EQ(a->bInheritHandle, 0);
    ASSERT_EQ(sa.Create(), 1); // a second Create releases the first set
    sa.Close();
    EXPECT_EQ(sa.GetSecurityAttributes()->lpSecurityDescriptor, nullptr);
    EXPECT_EQ(sa.GetSecurityAttributes()->nLength, 0u);
    sa.Close(); // twice is harmless
}

TEST(SecurityAttributes, AppliedToAFileLetsEveryoneReadAndWrite) {
    const auto path = std::filesystem::temp_directory_path() / ("km_sa_" + std::to_string(getpid()));
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Starts from owner-only rights, so that 0666 at the end can come only from the call below,
    // whatever the umask was.
    chmod(path.c_str(), 0600);

    EXPECT_EQ(kmApplySecurityAttributes(nullptr, path.c_str()), 0); // nothing to apply
    CSecurityAttributesRW sa;
    ASSERT_EQ(sa.Create(), 1);
    EXPECT_EQ(kmApplySecurityAttributes(sa.GetSecurityAttributes(), path.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    EXPECT_NE(kmApplySecurityAttributes(sa.GetSecurityAttributes(), "/nonexistent/km"), 0);
    std::filesystem::remove(path);
}

} // namespace

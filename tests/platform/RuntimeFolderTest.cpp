#include "platform/RuntimeFolder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const fs::path& folder)
{
    struct stat info { };
    return ::lstat(folder.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The private folder holds the program's sockets: only this user may get into it, a folder
// that was open to others is not taken over, and a link planted in its place must not lead
// somewhere else.
TEST(RuntimeFolder, PrivateFolderIsThisUsersOnly)
{
    TTempFolder root("runtime");
    std::string error;

    const fs::path fresh = root.Path() / "fresh";
    ASSERT_TRUE(MakePrivateFolder(fresh, error)) << error;
    EXPECT_EQ(ModeOf(fresh), 0700u);

    const fs::path open = root.Path() / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    EXPECT_FALSE(MakePrivateFolder(open, error));
    EXPECT_NE(error.find("0700"), std::string::npos) << error;
    EXPECT_EQ(ModeOf(open), 0777u);

    const fs::path planted = root.Path() / "planted";
    fs::create_directory_symlink(open, planted);
    EXPECT_FALSE(MakePrivateFolder(planted, error));
    EXPECT_NE(error.find("planted"), std::string::npos) << error;

    root.Write("file", "x");
    EXPECT_FALSE(MakePrivateFolder(root.Path() / "file", error));
}

}  // namespace

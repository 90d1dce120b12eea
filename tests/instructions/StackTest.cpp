/*
 * Tests TStack, which runs INI-style script sections as a stack of frames; each frame is a file
 * and a section, read line by line with Next. Push opens a section and reports the folder of the
 * opened file through the folder notification. Pop returns to the caller's frame, reads the
 * caller's file again and continues after the lines already taken. The tests cover a call and
 * return, a bottom frame that cannot be popped, failed pushes and missing sections. They also
 * cover path spelling, huge sections and Clear.
 */
#include "instructions/Stack.h"
#include "tests/support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using TLine = std::pair<std::string, std::string>;

// MAIN calls SUB through its Xs line. SUB repeats the key a so the tests can see which operand a
// repeated key gets.
const char* const MainScript = "[MAIN]\r\n"
                               "#p1=start\r\n"
                               "Xs=SUB\r\n"
                               "#p2=after the call\r\n"
                               "[SUB]\r\n"
                               "a=first a\r\n"
                               "b=b\r\n"
                               "a=second a\r\n";

class Stack : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(folder_ / "script.ini", MainScript);
        // Each reported folder is stored so tests can check which folders were opened and in what
        // order.
        stack_.SetFolderNotification([this](const std::string& folder) { folders_.push_back(folder); });
    }

    static void WriteFile(const fs::path& file, const std::string& content)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    std::string MainFile() const { return (folder_ / "script.ini").string(); }
    // Reported folders end in a slash, so the expected text adds one.
    std::string Folder() const { return folder_.string() + "/"; }

    // Every line left in the top section.
    std::vector<TLine> Drain()
    {
        std::vector<TLine> lines;
        std::string key;
        std::string operand;
        while (stack_.Next(key, operand)) {
            lines.emplace_back(key, operand);
        }
        return lines;
    }

    TTempFolder temp_{"stack-test"};
    const fs::path folder_ = temp_.Path();
    TStack stack_;
    std::vector<std::string> folders_;
};

TEST_F(Stack, CallsASectionAndContinuesAfterTheCallLine)
{
    ASSERT_TRUE(stack_.Push(MainFile(), "MAIN"));
    std::string key;
    std::string operand;
    ASSERT_TRUE(stack_.Next(key, operand));
    EXPECT_EQ(TLine(key, operand), TLine("#p1", "start"));
    ASSERT_TRUE(stack_.Next(key, operand));
    EXPECT_EQ(TLine(key, operand), TLine("Xs", "SUB"));

    // The operand of the Xs line names the section to call, in the file that is currently running.
    ASSERT_TRUE(stack_.Push(stack_.CurrentFile(), operand));
    EXPECT_EQ(stack_.Depth(), 2);
    EXPECT_EQ(stack_.CurrentSection(), "SUB");
    // The first of the two a keys gives the operand of both a lines.
    EXPECT_THAT(Drain(), ElementsAre(TLine("a", "first a"), TLine("b", "b"), TLine("a", "first a")));

    ASSERT_TRUE(stack_.Pop());
    EXPECT_EQ(stack_.CurrentSection(), "MAIN");
    EXPECT_THAT(Drain(), ElementsAre(TLine("#p2", "after the call")));
    // There is one entry per successful Push, and both are the script's own folder.
    EXPECT_THAT(folders_, ElementsAre(Folder(), Folder()));
}

TEST_F(Stack, NeverPopsTheBottomFrame)
{
    ASSERT_TRUE(stack_.Push(MainFile(), "MAIN"));
    EXPECT_FALSE(stack_.Pop());
    EXPECT_EQ(stack_.Depth(), 1);
    EXPECT_EQ(stack_.CurrentFile(), MainFile());
    EXPECT_EQ(stack_.CurrentSection(), "MAIN");
    // Drain still yields all three MAIN lines, because the refused Pop left the read position at
    // the start.
    EXPECT_EQ(Drain().size(), 3u);
}

TEST_F(Stack, PushingAMissingFileChangesNothing)
{
    ASSERT_TRUE(stack_.Push(MainFile(), "MAIN"));
    std::string key;
    std::string operand;
    ASSERT_TRUE(stack_.Next(key, operand));

    // Neither a missing file nor a folder path opens. The frame and its read position stay as they
    // were, and no folder is reported.
    EXPECT_FALSE(stack_.Push((folder_ / "missing.ini").string(), "MAIN"));
    EXPECT_FALSE(stack_.Push(folder_.string(), "MAIN"));
    EXPECT_EQ(stack_.Depth(), 1);
    EXPECT_EQ(stack_.CurrentFile(), MainFile());
    EXPECT_THAT(folders_, ElementsAre(Folder()));
    ASSERT_TRUE(stack_.Next(key, operand));
    EXPECT_EQ(key, "Xs");
}

TEST_F(Stack, ASectionMissingFromTheFileHasNoLines)
{
    ASSERT_TRUE(stack_.Push(MainFile(), "MAIN"));
    // A section absent from the file still pushes a frame, but that frame has no lines.
    ASSERT_TRUE(stack_.Push(MainFile(), "NOSUCH"));
    EXPECT_THAT(Drain(), IsEmpty());
    ASSERT_TRUE(stack_.Pop());
    EXPECT_EQ(Drain().size(), 3u);
}

TEST_F(Stack, OpensFilesNamedWithBackslashesAndAnotherLetterCase)
{
    WriteFile(folder_ / "Rev1" / "Script.INI", "[main]\r\nKey=operand\r\n");
    ASSERT_TRUE(stack_.Push(MainFile(), "MAIN"));
    // The backslashes and lower-case names still find Rev1/Script.INI. CurrentFile gives the name
    // as it is on disk, and the section [main] matches MAIN.
    ASSERT_TRUE(stack_.Push(folder_.string() + "\\rev1\\script.ini", "MAIN"));
    EXPECT_EQ(stack_.CurrentFile(), (folder_ / "Rev1" / "Script.INI").string());
    EXPECT_THAT(folders_, ElementsAre(Folder(), Folder() + "Rev1/"));
    EXPECT_THAT(Drain(), ElementsAre(TLine("Key", "operand")));
}

TEST_F(Stack, ReadsTheCallersFileAgainOnReturn)
{
    ASSERT_TRUE(stack_.Push(MainFile(), "MAIN"));
    std::string key;
    std::string operand;
    ASSERT_TRUE(stack_.Next(key, operand));
    ASSERT_TRUE(stack_.Next(key, operand));
    ASSERT_TRUE(stack_.Push(MainFile(), "SUB"));
    // The file is rewritten while SUB runs. MAIN had already given two lines, so after Pop the
    // third and later lines of the new content come out.
    WriteFile(folder_ / "script.ini", "[MAIN]\r\n#p1=start\r\nXs=SUB\r\n#p2=edited\r\n#p3=added\r\n");
    ASSERT_TRUE(stack_.Pop());
    EXPECT_THAT(Drain(), ElementsAre(TLine("#p2", "edited"), TLine("#p3", "added")));
}

// No cap on the size of a section: every line runs, the last one included, and a key of 1 MB
// is a line like any other. Values keep their 2047-character cut.
TEST_F(Stack, TakesEveryLineOfAHugeSection)
{
    constexpr int Lines = 100000;
    std::string script = "[MAIN]\r\n" + std::string(1 << 20, 'K') + "=first\r\n";
    for (int i = 1; i <= Lines; ++i) {
        script += "#p" + std::to_string(i) + "=line " + std::to_string(i) + "\r\n";
    }
    script += "#p7=" + std::string(3000, 'v') + "\r\nXu=last\r\n[NEXT]\r\nZ=no\r\n";
    WriteFile(folder_ / "huge.ini", script);

    ASSERT_TRUE(stack_.Push((folder_ / "huge.ini").string(), "main"));
    const auto lines = Drain();
    // The count is one 1 MB key line, 100000 numbered lines, the long #p7 and Xu, which makes
    // Lines + 3. The lines of the [NEXT] section are not included.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Lines) + 3);
    EXPECT_EQ(lines.front(), TLine(std::string(1 << 20, 'K'), "first"));
    // Index 0 holds the 1 MB key, so index i holds the line #pi.
    EXPECT_EQ(lines[7], TLine("#p7", "line 7"));
    EXPECT_EQ(lines[Lines], TLine("#p100000", "line 100000"));
    // A later line of key #p7 runs with the first #p7's operand.
    EXPECT_EQ(lines[Lines + 1], TLine("#p7", "line 7"));
    EXPECT_EQ(lines.back(), TLine("Xu", "last"));

    WriteFile(folder_ / "long.ini", "[s]\r\nk=\"" + std::string(3000, 'v') + "\"\r\n");
    ASSERT_TRUE(stack_.Push((folder_ / "long.ini").string(), "S"));
    // The quotes around the value are removed, and the 3000 characters are cut to 2047. The
    // section [s] is found under the name S.
    EXPECT_THAT(Drain(), ElementsAre(TLine("k", std::string(2047, 'v'))));
}

TEST_F(Stack, ClearForgetsFramesAndTheFolderNotification)
{
    ASSERT_TRUE(stack_.Push(MainFile(), "MAIN"));
    stack_.Clear();
    EXPECT_EQ(stack_.Depth(), 0);
    EXPECT_EQ(stack_.CurrentFile(), "");
    EXPECT_THAT(Drain(), IsEmpty());
    ASSERT_TRUE(stack_.Push(MainFile(), "SUB"));
    // After Clear, pushing SUB reports no folder, because the notification was dropped.
    EXPECT_THAT(folders_, ElementsAre(Folder()));
    EXPECT_EQ(Drain().size(), 3u);
}

}  // namespace

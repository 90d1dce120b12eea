// The station file: what a good one gives, and the message a bad one gets.

#include "tests/support/TempFolder.h"
#include "tools/updater-station/StationFile.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;

namespace {

class StationFileTest : public ::testing::Test {
protected:
    StationFileTest() { fs::create_directories(folder_.Path() / "product"); }

    bool Load(const std::string& text)
    {
        folder_.Write("Station.ini", text);
        return LoadStationFile(folder_.Path() / "Station.ini", settings_, error_);
    }

    TTempFolder folder_{"station-file"};
    TStationSettings settings_;
    std::string error_;
};

std::string ManyBays(int count)
{
    std::string text = "[Station]\nProduct=product\n";
    for (int i = 1; i <= count; ++i) {
        text += "[Bay" + std::to_string(i) + "]\nDevice=/dev/ttyUSB" + std::to_string(i) + "\n";
    }
    return text;
}

TEST_F(StationFileTest, PathsAreTakenBesideTheFile)
{
    folder_.Write("left.ini", "[Config]\nConType=3\n");
    folder_.Write("main.ini", "");
    ASSERT_TRUE(Load("[Station]\nProduct=product\nScript=main.ini\nRecords=runs.sqlite\nProgramOnConnect=1\n"
                     "ReplyTimeout=2.5\n[Bay1]\nName=Left\nConfig=left.ini\n[bay2]\nDevice=/dev/serial/by-id/usb-x\n"
                     "[Other]\nName=not a bay\n"))
        << error_;
    EXPECT_EQ(settings_.Product, folder_.Path() / "product");
    EXPECT_EQ(settings_.Script, folder_.Path() / "main.ini");
    EXPECT_EQ(settings_.Records, (folder_.Path() / "runs.sqlite").string());
    EXPECT_TRUE(settings_.ProgramOnConnect);
    EXPECT_EQ(settings_.ReplyTimeout, "2.5");
    ASSERT_EQ(settings_.Bays.size(), 2U);
    EXPECT_EQ(settings_.Bays[0].Name, "Left");
    EXPECT_EQ(settings_.Bays[0].Config, folder_.Path() / "left.ini");
    EXPECT_EQ(settings_.Bays[1].Name, "bay2");  // a bay without a name shows its section
    EXPECT_EQ(settings_.Bays[1].Device, "/dev/serial/by-id/usb-x");
}

// Rounds with nobody at the station: a board that never answers must not hold its bay for ever.
TEST_F(StationFileTest, UnattendedRunsWaitForTheBoardForABoundedTime)
{
    const struct {
        const char* line;
        const char* bound;
    } cases[] = {{"", UnattendedReplyTimeout}, {"ReplyTimeout=2.5\n", "2.5"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Load(std::string("[Station]\nProduct=product\n") + c.line + "[Bay1]\nDevice=/dev/x\n")) << error_;
        BoundUnattendedRuns(settings_);
        EXPECT_EQ(settings_.ReplyTimeout, c.bound) << c.line;
    }
}

TEST_F(StationFileTest, ADatabaseUrlIsKeptAsWritten)
{
    ASSERT_TRUE(
        Load("[Station]\nProduct=product\nRecords=postgresql://station@127.0.0.1/runs\n[Bay1]\nDevice=/dev/x\n"))
        << error_;
    EXPECT_EQ(settings_.Records, "postgresql://station@127.0.0.1/runs");
    EXPECT_TRUE(Load(ManyBays(32))) << error_;
}

TEST_F(StationFileTest, TheExampleStationLoads)
{
    const fs::path example = fs::path(UPDATER_SOURCE_DIR) / "examples" / "station";
    ASSERT_TRUE(LoadStationFile(example / "Station.ini", settings_, error_)) << error_;
    EXPECT_EQ(settings_.Product, example.parent_path() / "demo-product");
    ASSERT_EQ(settings_.Bays.size(), 2U);
    EXPECT_EQ(settings_.Bays[1].Config, example / "right.ini");
}

TEST_F(StationFileTest, ABadFileIsRefusedWithTheKeyAtFault)
{
    const struct {
        const char* name;
        std::string text;
        const char* message;  // after the file's name
    } cases[] = {
        {"no station section", "[Bay1]\nDevice=/dev/x\n", ": no section [Station]"},
        {"no product", "[Station]\n[Bay1]\nDevice=/dev/x\n", ": [Station] Product=: the product folder is missing"},
        {"missing product folder", "[Station]\nProduct=gone\n[Bay1]\nDevice=/dev/x\n",
         ": [Station] Product=: no folder "},
        {"missing script", "[Station]\nProduct=product\nScript=gone.ini\n[Bay1]\nDevice=/dev/x\n",
         ": [Station] Script=: no file "},
        {"reply time-out not a number", "[Station]\nProduct=product\nReplyTimeout=soon\n[Bay1]\nDevice=/dev/x\n",
         ": [Station] ReplyTimeout=: a number of seconds above 0, not 'soon'"},
        {"no bay", "[Station]\nProduct=product\n", ": no bay: add a section [Bay1]"},
        {"33 bays", ManyBays(33), ": [Bay33]: more than 32 bays"},
        {"bay with neither", "[Station]\nProduct=product\n[Bay1]\nName=Left\n",
         ": [Bay1] Config=: a bay needs Config= or Device="},
        {"bay with both", "[Station]\nProduct=product\n[Bay1]\nConfig=a.ini\nDevice=/dev/x\n",
         ": [Bay1] Device=: a bay takes Config= or Device=, not both"},
        {"missing link settings file", "[Station]\nProduct=product\n[Bay1]\nConfig=gone.ini\n",
         ": [Bay1] Config=: no file "},
    };
    const std::string file = (folder_.Path() / "Station.ini").string();
    for (const auto& c : cases) {
        EXPECT_FALSE(Load(c.text)) << c.name;
        EXPECT_TRUE(error_.starts_with(file + c.message)) << c.name << ": " << error_;
    }
    EXPECT_FALSE(LoadStationFile(folder_.Path() / "none.ini", settings_, error_));
    EXPECT_NE(error_.find("none.ini"), std::string::npos) << error_;
}

}  // namespace

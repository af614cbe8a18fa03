// The settings file through the real writer and the POSIX file operations, in a
// scratch directory.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "attitude_state.h"
#include "counting_new.h"
#include "scratch_dir.h"
#include "settings.h"
#include "settings_writer.h"

namespace fs = std::filesystem;

namespace {

// Each test works in its own folder under the process's scratch folder, made the current
// directory, so bare file names land there; the window position starts at 0,0 because the expected
// texts depend on it.
class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = ScratchDir() + "settings";
        fs::create_directories(dir);
        previous = fs::current_path();
        fs::current_path(dir);
        attitudeState.windowX = 0;
        attitudeState.windowY = 0;
    }
    void TearDown() override {
        // The old directory is restored before remove_all, so the folder being removed is no
        // longer the current directory.
        fs::current_path(previous);
        fs::remove_all(dir);
    }
    static std::string Read(const char* name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir, previous;
};

TEST_F(SettingsFile, WindowNeverMovedGivesTheFiftyThreeBytes) {
    SaveSettings();
    const std::string want = "[system]\r\nlight = 0\r\nPosWindowX = 0\r\nPosWindowY = 0\r\n";
    // 10 bytes for the group line, 11 for light, 16 for each position line, every line ending in
    // CR LF: 10 + 11 + 16 + 16 = 53.
    EXPECT_EQ(want.size(), 53u);
    EXPECT_EQ(Read("Corvelle.ini"), want);
}

TEST_F(SettingsFile, PositionsAreWrittenWithPercentI) {
    const struct {
        int32_t x, y;
        const char* text;
    } cases[] = {
        {-8, -31, "[system]\r\nlight = 0\r\nPosWindowX = -8\r\nPosWindowY = -31\r\n"},
        {1920, 7, "[system]\r\nlight = 0\r\nPosWindowX = 1920\r\nPosWindowY = 7\r\n"},
        {INT32_MIN, INT32_MAX,
         "[system]\r\nlight = 0\r\nPosWindowX = -2147483648\r\nPosWindowY = 2147483647\r\n"},
    };
    for (const auto& c : cases) {
        attitudeState.windowX = c.x;
        attitudeState.windowY = c.y;
        SaveSettings();
        EXPECT_EQ(Read("Corvelle.ini"), c.text);
    }
}

TEST_F(SettingsFile, OldContentIsReplacedWhole) {
    {
        std::ofstream old("Corvelle.ini", std::ios::binary);
        // Comments, other groups, a light of 1, an extra key and 4096 bytes of filler: the
        // expected text keeps none of them, so the file is written from the current state alone.
        old << "; written by hand\r\n[display]\r\nzoom = 3\r\n[system]\r\nlight = 1\r\n"
               "PosWindowX = 99999\r\nextra = yes\r\n"
            << std::string(4096, 'x');
    }
    attitudeState.windowX = 5;
    SaveSettings();
    EXPECT_EQ(Read("Corvelle.ini"),
              "[system]\r\nlight = 0\r\nPosWindowX = 5\r\nPosWindowY = 0\r\n");
}

TEST_F(SettingsFile, FileIsEmptyFromCreateUntilClose) {
    { std::ofstream("Corvelle.ini") << "previous"; }
    SettingsCreate("Corvelle.ini");
    // Create already empties the file, and a write leaves it empty; entries stay in memory until
    // the close writes them out.
    EXPECT_EQ(fs::file_size("Corvelle.ini"), 0u);
    SettingsSelectGroup("system");
    SettingsWriteInt("light", 0);
    EXPECT_EQ(fs::file_size("Corvelle.ini"), 0u);
    SettingsClose();
    EXPECT_EQ(Read("Corvelle.ini"), "[system]\r\nlight = 0\r\n");
}

TEST_F(SettingsFile, WriterGroupsAndKeys) {
    SettingsCreate("w.ini");
    SettingsSelectGroup("a");
    SettingsWriteInt("one", 1);
    SettingsSelectGroup("b");
    SettingsWriteInt("two", 2);
    SettingsSelectGroup("a");
    SettingsWriteInt("three", 3); // after the last entry of group a, not at the end
    SettingsWriteInt("ONE", -1);  // same key without regard to case: replaced in place
    SettingsClose();
    // The replaced key keeps the spelling of its first write, "one", with the new value.
    EXPECT_EQ(Read("w.ini"), "[a]\r\none = -1\r\nthree = 3\r\n[b]\r\ntwo = 2\r\n");
}

// The writer's storage is fixed: what does not fit is refused, and then the
// close writes nothing at all rather than a part of the settings.
TEST_F(SettingsFile, WhatDoesNotFitLeavesTheFileEmpty) {
    // kSettingsMaxName characters is the longest name accepted; one more is refused.
    const std::string longest(kSettingsMaxName, 'k'), tooLong(kSettingsMaxName + 1, 'k');
    const struct {
        const char* name;
        std::string group;
        int keys;
        std::string lastKey;
        bool written;
    } cases[] = {
        {"names of the longest length", longest, 1, longest, true},
        {"a key name too long", "system", 1, tooLong, false},
        {"a group name too long", tooLong, 1, "light", false},
        {"as many entries as fit", "system", int(kSettingsMaxEntries) - 2, "last", true},
        {"one entry too many", "system", int(kSettingsMaxEntries) - 1, "last", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        { std::ofstream("w.ini") << "previous"; }
        SettingsCreate("w.ini");
        SettingsSelectGroup(c.group.c_str());
        // With the last key, kSettingsMaxEntries - 1 keys in one group are written;
        // kSettingsMaxEntries keys are refused.
        for (int i = 0; i < c.keys; ++i)
            SettingsWriteInt(("key" + std::to_string(i)).c_str(), i);
        // The widest value goes last, so a written file must hold the whole -2147483648.
        SettingsWriteInt(c.lastKey.c_str(), -2147483647 - 1);
        SettingsClose();
        const std::string text = Read("w.ini");
        if (c.written) {
            // rfind at position 0 checks that the file begins with the group line.
            EXPECT_EQ(text.rfind("[" + c.group + "]\r\n", 0), 0u) << text;
            EXPECT_NE(text.find(c.lastKey + " = -2147483648\r\n"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, "");
        }
    }
}

// Nothing on the way to the file allocates, so running out of memory at exit
// cannot keep the settings from being written or the program from ending.
TEST_F(SettingsFile, IsWrittenWithoutAllocating) {
    // INT32_MIN makes the number formatting as long as it gets inside the counted call.
    attitudeState.windowX = -2147483647 - 1;
    EXPECT_EQ(AllocationsOf([] { SaveSettings(); }), 0);
    EXPECT_EQ(Read("Corvelle.ini"),
              "[system]\r\nlight = 0\r\nPosWindowX = -2147483648\r\nPosWindowY = 0\r\n");
}

TEST_F(SettingsFile, UncreatableFileIsSilentAndLaterCallsDoNothing) {
    // A directory under the file's name makes creation fail; SaveSettings must still return and
    // leave the directory as it was.
    fs::create_directory("Corvelle.ini"); // a directory where the file should be
    SaveSettings();
    EXPECT_TRUE(fs::is_directory("Corvelle.ini"));
    char buffer[64];
    // Composing into a 64-byte buffer gives 0 bytes: the writes after the failed create kept
    // nothing.
    EXPECT_EQ(SettingsComposeForTest(buffer, sizeof buffer), 0u) << "no entries were kept";
}

} // namespace

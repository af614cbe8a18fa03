// The gauge-side loader against real shared libraries: the engine itself,
// stand-ins missing an export or reporting another interface version, a file
// that is no library, and a path that does not exist. Also the recording
// build's call log, loaded the way the gauge loads an engine.
#include <gtest/gtest.h>

#include "scratch_dir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine_api.h"
#include "system_message.h"

namespace {

// True only when the version export and every entry named by ENGINE3D_FUNCTIONS are null. The
// macro expands once per listed name, so a function added to that list is checked here with no
// edit.
bool TableIsEmpty() {
    bool empty = engine3d.Engine3DInterfaceVersion == nullptr;
#define ENGINE3D_CHECK_NULL(name) empty = empty && engine3d.name == nullptr;
    ENGINE3D_FUNCTIONS(ENGINE3D_CHECK_NULL)
#undef ENGINE3D_CHECK_NULL
    return empty;
}

// The opposite check: a single null entry, the version export included, makes the result false.
bool TableIsFull() {
    bool full = engine3d.Engine3DInterfaceVersion != nullptr;
#define ENGINE3D_CHECK_SET(name) full = full && engine3d.name != nullptr;
    ENGINE3D_FUNCTIONS(ENGINE3D_CHECK_SET)
#undef ENGINE3D_CHECK_SET
    return full;
}

class EngineLoader : public ::testing::Test {
  protected:
    // Unloading after every test, whatever its outcome, keeps one test's engine and table out of
    // the next.
    void TearDown() override { UnloadEngine(); }
};

TEST_F(EngineLoader, LoadsTheEngineAndCallsThroughTheTable) {
    ASSERT_TRUE(LoadEngine(ENGINE_LIBRARY)) << EngineLoadError();
    EXPECT_TRUE(EngineLoaded());
    EXPECT_STREQ(EngineLoadError(), "");
    EXPECT_TRUE(TableIsFull());
    EXPECT_EQ(engine3d.Engine3DInterfaceVersion(), ENGINE3D_INTERFACE_VERSION);
    // Rendering before InitEngine3D must be refused with E3D_ERR_NOT_INITIALISED rather than run.
    EXPECT_EQ(engine3d.RenderWorld(), E3D_ERR_NOT_INITIALISED);
    ASSERT_EQ(engine3d.InitEngine3D(), E3D_OK);
    // Closing when no screen is open is expected to succeed.
    EXPECT_EQ(engine3d.CloseScreen(), E3D_OK);
    // Only once a screen is open may RenderWorld return E3D_OK.
    ASSERT_EQ(engine3d.OpenScreen(8, 8, 32, "", 0, nullptr, 0, 1), E3D_OK);
    EXPECT_EQ(engine3d.RenderWorld(), E3D_OK);
    EXPECT_EQ(engine3d.Engine3DShutdown(), E3D_OK);
    UnloadEngine();
    EXPECT_FALSE(EngineLoaded());
    EXPECT_TRUE(TableIsEmpty());
}

// One refused load: the path handed to LoadEngine, and text that must appear in EngineLoadError()
// afterwards.
struct Refusal {
    const char* path;
    const char* reason; // expected within EngineLoadError()
};

class RefusedLibrary : public EngineLoader, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedLibrary, LeavesNoEngineAndSaysWhy) {
    // Even after a good load, a refused one leaves nothing behind.
    ASSERT_TRUE(LoadEngine(ENGINE_LIBRARY));
    // The good engine is loaded first, so this also checks that a refused load drops the engine
    // that was already there.
    EXPECT_FALSE(LoadEngine(GetParam().path));
    EXPECT_FALSE(EngineLoaded());
    EXPECT_TRUE(TableIsEmpty());
    const std::string reason = EngineLoadError();
    EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
    // The message must name the refused path as well as the reason.
    EXPECT_NE(reason.find(GetParam().path), std::string::npos) << reason;
    // And a good load afterwards works again.
    EXPECT_TRUE(LoadEngine(ENGINE_LIBRARY));
    EXPECT_STREQ(EngineLoadError(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLibrary,
    ::testing::Values(Refusal{ENGINE_MISSING_EXPORT_LIBRARY, "missing export \"RotateNode\""},
                      Refusal{ENGINE_WRONG_VERSION_LIBRARY,
                              "incompatible interface version 999 (expected 1)"},
                      Refusal{"/nonexistent/Engine3D.so", "file not found"},
                      Refusal{ENGINE_NOT_A_LIBRARY, "cannot be loaded"}));

// Any engine with the operations the gauge draws with loads; our extras are
// taken when there and left null when not, and only an engine with the version
// export counts as ours.
TEST_F(EngineLoader, TakesTheDrawingOperationsAndOurExtrasWhenThere) {
    // Expectations per library. ours goes with the version export. lastError goes with
    // Engine3DLastError. frame covers both Engine3DCopyFrame and Engine3DShutdown, which must be
    // present or absent together.
    const struct {
        const char* path;
        bool ours;
        bool lastError;
        bool frame;
    } cases[] = {
        {ENGINE_DRAWING_ONLY_LIBRARY, false, false, false},
        {ENGINE_WITHOUT_LAST_ERROR_LIBRARY, true, false, true},
        {ENGINE_LIBRARY, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(LoadEngine(c.path)) << EngineLoadError();
        EXPECT_STREQ(EngineLoadError(), "");
        EXPECT_EQ(EngineIsOurs(), c.ours);
        EXPECT_EQ(engine3d.Engine3DInterfaceVersion != nullptr, c.ours);
        EXPECT_EQ(engine3d.Engine3DLastError != nullptr, c.lastError);
        EXPECT_EQ(engine3d.Engine3DCopyFrame != nullptr, c.frame);
        EXPECT_EQ(engine3d.Engine3DShutdown != nullptr, c.frame);
        // The drawing operations must be taken from every one of these libraries.
        EXPECT_NE(engine3d.InitEngine3D, nullptr);
        EXPECT_NE(engine3d.FlipBuffers, nullptr);
        UnloadEngine();
        // Unloading resets EngineIsOurs, so a drawing-only engine loaded next is not taken for
        // ours.
        EXPECT_FALSE(EngineIsOurs());
    }
}

// System texts read without arguments keep their inserts; shown to a person
// they name the file instead, and end the line cleanly.
TEST(SystemMessage, FillsInsertsAndTrimsTheEnd) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Bad EXE format for %1.\r\n", "Bad EXE format for Engine3D.dll"},
        {"%1 is not a valid Win32 application. \r\n",
         "Engine3D.dll is not a valid Win32 application"},
        {"File %1!s! and %2 and %12.", "File Engine3D.dll and ? and ?"},
        {"100% sure %0 %", "100% sure %0 %"},
        {"Unclosed %1!s", "Unclosed Engine3D.dll!s"},
        {"", ""},
    };
    for (const auto& c : cases) {
        char out[64];
        // The return value is compared with strlen of the expected text, so it counts the
        // characters written without the terminator. In these cases %1 and %1!s! become the file
        // name and other numbered inserts become "?". %0 and a lone % stay as written, and a final
        // period, space or CR LF is dropped.
        const size_t length = FillSystemMessage(c.message, "Engine3D.dll", out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.message;
        EXPECT_EQ(length, std::strlen(c.shown));
    }
    char small[8];
    // Eight bytes hold seven characters plus the terminator, and "Bad EXE" is exactly seven.
    FillSystemMessage("Bad EXE format for %1", "Engine3D.dll", small, sizeof small);
    EXPECT_STREQ(small, "Bad EXE") << "cut to the buffer, still terminated";
}

TEST_F(EngineLoader, RefusesAnEmptyPath) {
    // An empty path and a null path are both refused, and each leaves a non-empty error text.
    EXPECT_FALSE(LoadEngine(""));
    EXPECT_FALSE(LoadEngine(nullptr));
    EXPECT_TRUE(TableIsEmpty());
    EXPECT_STRNE(EngineLoadError(), "");
}

// Reads the file one line per entry, with newlines removed. A missing file gives an empty vector,
// so the size assertion fails instead of indexing past the end.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(EngineLoader, RecordingBuildLogsEveryCallWithItsArguments) {
    const std::string log = ScratchDir() + "engine_loader_test_calls.log";
    // The log and its folder go with the test, whatever its outcome.
    struct Cleanup {
        // The destructor also runs when an ASSERT returns early, so the variable never leaks into
        // later tests.
        ~Cleanup() {
            unsetenv("HORIZON_ENGINE_LOG");
            std::filesystem::remove_all(ScratchDir());
        }
    } cleanup;
    // Any log left by an earlier run is removed first, so its lines cannot be counted here.
    std::remove(log.c_str());
    ASSERT_EQ(setenv("HORIZON_ENGINE_LOG", log.c_str(), 1), 0);
    ASSERT_TRUE(LoadEngine(ENGINE_RECORDING_LIBRARY)) << EngineLoadError();
    ASSERT_EQ(engine3d.InitEngine3D(), E3D_OK);
    engine3d.OpenScreen(16, 16, 32, "", 0, nullptr, 0, 1);
    engine3d.OpenWindow3D(0, 0, 0, 400, 400, "3d", 0);
    engine3d.CreateCamera(0, 0.0f, 0.0f, 100.0f, 100.0f);
    // The log is expected to show this float with nine significant digits (-0.838190317), enough
    // to tell any two floats apart.
    engine3d.RotateNode(0, -0.8381903171539307f, 0.0f, 0.0f);
    engine3d.MoveCamera2(0, 0.0f, 0.0f, -1.0f, 1);
    engine3d.RenderWorld();
    engine3d.FlipBuffers();
    engine3d.Engine3DShutdown();
    const std::vector<std::string> lines = Lines(log);
    const char* expected[] = {
        "InitEngine3D",
        "OpenScreen 16 16 32 \"\" 0 0 0 1",
        "OpenWindow3D 0 0 0 400 400 \"3d\" 0",
        "CreateCamera 0 0 0 100 100",
        "RotateNode 0 -0.838190317 0 0",
        "MoveCamera2 0 0 0 -1 1",
        "RenderWorld",
        "FlipBuffers",
        "Engine3DShutdown",
    };
    ASSERT_EQ(lines.size(), std::size(expected));
    long long previous = 0;
    // Each line is "<micros> <call>". Reading the number with >> leaves the separating space at
    // the front of the rest, hence the " " prefix. micros stays -1 when no number is read, which
    // fails the check against previous, which starts at 0. Timestamps may repeat but never go
    // down.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        long long micros = -1;
        in >> micros;
        std::string rest;
        std::getline(in, rest);
        EXPECT_EQ(rest, std::string(" ") + expected[i]);
        EXPECT_GE(micros, previous);
        previous = micros;
    }
}

} // namespace

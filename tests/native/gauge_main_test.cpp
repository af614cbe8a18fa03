// The gauge program from start-up to shutdown over the faked platform, the fake
// IPC OS and the fake engine, all logging into one sequence of calls: the
// orders that only show between modules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attitude_state.h"
#include "engine_api.h"
#include "event_queue.h"
#include "fake_desktop.h"
#include "fake_engine.h"
#include "fake_ipc_os.h"
#include "gauge_main.h"
#include "ipc_client.h"
#include "link_workers.h"
#include "main_loop.h"
#include "window.h"

namespace {

class GaugeMainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetFakeDesktop();
        ResetFakeIpc();
        fakeEngine = FakeEngineKind{};
        fakeEngine.path = kEngineLibrary;
        engineCalls.clear();
        // Engine calls and library loads join the platform's sequence.
        engineCallHook = [](const std::string& call) {
            fakeDesktop.calls.push_back("engine " + call.substr(0, call.find('(')));
        };
        attitudeState.pitchRaw = attitudeState.bankRaw = 0;
        attitudeState.linkUp = 0;
        attitudeState.windowX = attitudeState.windowY = 0;
        drawnPitch = drawnBank = 0;
        pollWorkerThread = connectWorkerThread = 0;
        linkStopping = false;
    }
    void TearDown() override {
        engineCallHook = nullptr;
        UnloadEngine();
        IpcClose();
    }

    // Runs the program through one pass of its loop, which takes a close.
    int RunUntilFirstPassCloses() {
        QueueWindowEvent({kCloseEvent, nullptr, 0, 0});
        return GaugeMain();
    }

    // Empty when the calls named appear in this order (each after the one before).
    static std::string InOrder(const std::vector<std::string>& names) {
        size_t at = 0;
        for (const std::string& name : names) {
            const size_t found = FindCall(name, at);
            if (found == fakeDesktop.calls.size()) {
                std::string all;
                for (const std::string& c : fakeDesktop.calls)
                    all += "  " + c + "\n";
                return "\"" + name + "\" not found after call " + std::to_string(at) + " in:\n" +
                       all;
            }
            at = found + 1;
        }
        return "";
    }
};

// Start-up: the lock and the connect worker come before the engine and the
// box, so that the link can come up while the user reads it.
TEST_F(GaugeMainTest, StartsUpInItsOrder) {
    EXPECT_EQ(RunUntilFirstPassCloses(), 0);
    EXPECT_EQ(
        InOrder({"PlatformInit", "CreateLinkLock", "StartThread ConnectWorker",
                 "engine LoadLibrary", "engine InitEngine3D", "OpenKeyboard",
                 "ShowMessageBox Pour Tester la jauge :", "engine Add3DArchive", "OpenGaugeWindow",
                 "engine CloseScreen", "OpenRenderSurface", "engine OpenScreen",
                 "engine AntialiasingMode", "engine FlipBuffers", "FetchEvent"}),
        "");
}

// Shutdown: the settings while the window is still there; the workers stopped
// and the session closed (under the lock) before anything else goes; then the
// render screen, the keyboard, the window, and the engine library last.
TEST_F(GaugeMainTest, ShutsDownInItsOrderAndClosesTheSession) {
    IpcResult result;
    ASSERT_TRUE(IpcOpen(0, &result)) << "the link is up, as the connect worker would leave it";
    attitudeState.linkUp = 1;
    attitudeState.windowX = -25;
    EXPECT_EQ(RunUntilFirstPassCloses(), 0);
    const size_t loopEnd = FindCall("Delay 10");
    EXPECT_EQ(InOrder({"Delay 10", "SettingsFileCreate Corvelle.ini", "SettingsFileWriteAll",
                       "SettingsFileClose", "WakeDelays", "WaitThreadsEnd 3000", "LockLink",
                       "UnlockLink", "engine CloseScreen", "CloseRenderSurface", "ReleaseKeyboard",
                       "DestroyGaugeWindow", "engine FreeLibrary"}),
              "");
    EXPECT_EQ(FindCall("engine CloseScreen", loopEnd + 1) + 1, FindCall("CloseRenderSurface"))
        << "no engine call but CloseScreen at shutdown";
    EXPECT_EQ(fakeDesktop.settingsText,
              "[system]\r\nlight = 0\r\nPosWindowX = -25\r\nPosWindowY = 0\r\n");
    EXPECT_EQ(ipcSession.block, nullptr);
    EXPECT_TRUE(fakeIpc->liveAtoms.empty()) << "the session's global atom outlives the gauge";
    EXPECT_EQ(attitudeState.linkUp, 0);
}

// A worker held in a hung simulator's exchange keeps the lock: the shutdown does
// not wait for it, takes no lock and releases nothing it uses.
TEST_F(GaugeMainTest, ShutdownLeavesAWorkerThatDoesNotEndToTheProcessEnd) {
    IpcResult result;
    ASSERT_TRUE(IpcOpen(0, &result));
    attitudeState.linkUp = 1;
    fakeDesktop.threadsEnd = false;
    EXPECT_EQ(RunUntilFirstPassCloses(), 0);
    EXPECT_EQ(InOrder({"SettingsFileClose", "WaitThreadsEnd 3000", "engine CloseScreen",
                       "DestroyGaugeWindow", "engine FreeLibrary"}),
              "");
    EXPECT_EQ(FindCall("LockLink"), fakeDesktop.calls.size()) << "the main thread took the lock";
    EXPECT_NE(ipcSession.block, nullptr);
    EXPECT_EQ(fakeIpc->liveAtoms.size(), 1u);
}

// Which engines the gauge takes: any that offers the drawing operations; only
// ours is held to its interface version and to InitEngine3D's result.
TEST_F(GaugeMainTest, TakesAnyEngineWithTheOperationsAndHoldsOnlyOursToItsResults) {
    struct Case {
        const char* name;
        bool ours;
        int initResult;
        const char* missing;
        const char* refusal; // in the box's text; null when the gauge runs
    };
    const Case cases[] = {
        {"ours", true, 0, "", nullptr},
        {"another maker's, answering 1 to InitEngine3D", false, 1, "", nullptr},
        {"ours without Engine3DLastError", true, 0, "Engine3DLastError", nullptr},
        {"ours failing to start", true, -5, "", "did not start (no screen today)"},
        {"without RotateNode", false, 0, "RotateNode", "missing export \"RotateNode\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fakeEngine.ours = c.ours;
        fakeEngine.initResult = c.initResult;
        fakeEngine.missing = c.missing;
        fakeEngine.lastError = "no screen today";
        EXPECT_EQ(RunUntilFirstPassCloses(), 0);
        if (!c.refusal) {
            EXPECT_EQ(InOrder({"ShowMessageBox Pour Tester la jauge :", "engine FlipBuffers",
                               "FetchEvent", "SettingsFileClose", "engine FreeLibrary"}),
                      "");
            continue;
        }
        // Said in a box, then nothing more of the engine; the workers stopped.
        EXPECT_EQ(InOrder({"ShowMessageBox Horizon - Engine3D.dll", "WaitThreadsEnd"}), "");
        EXPECT_NE(fakeDesktop.messageText.find(c.refusal), std::string::npos)
            << fakeDesktop.messageText;
        EXPECT_EQ(FindCall("ShowMessageBox Pour"), fakeDesktop.calls.size());
        EXPECT_EQ(FindCall("OpenKeyboard"), fakeDesktop.calls.size());
        EXPECT_EQ(FindCall("OpenGaugeWindow"), fakeDesktop.calls.size());
        EXPECT_EQ(FindCall("SettingsFileCreate"), fakeDesktop.calls.size());
        EXPECT_FALSE(EngineLoaded());
        const size_t box = FindCall("ShowMessageBox");
        EXPECT_EQ(FindCall("engine ", box), fakeDesktop.calls.size()) << "engine calls after";
    }
}

// SupervisePollWorker comes first in every pass, before the event is fetched;
// a poll worker that cannot be started is tried again by the next pass.
TEST_F(GaugeMainTest, EveryPassSupervisesThePollWorkerFirstAndRetriesAFailedStart) {
    attitudeState.linkUp = 1;
    fakeDesktop.failThreadStarts = 1;
    MainLoopPass();
    EXPECT_EQ(fakeDesktop.calls.front(), "StartThread PollWorker");
    EXPECT_EQ(pollWorkerThread, 0u);
    fakeDesktop.calls.clear();
    MainLoopPass();
    EXPECT_EQ(fakeDesktop.calls.front(), "StartThread PollWorker");
    EXPECT_NE(pollWorkerThread, 0u);
    fakeDesktop.calls.clear();
    MainLoopPass();
    EXPECT_EQ(FindCall("StartThread"), fakeDesktop.calls.size()) << "one runs already";
}

} // namespace

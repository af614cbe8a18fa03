// The platform's Win32 side in a process of its own, its calls into the system
// seen through this program's import table: the timer resolution the delay
// raises, and the settings file opened under the rule Windows applies to
// hidden and system files (which Wine 8 does not apply).
#include <windows.h>

#include <mmsystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "delay.h"
#include "import_hook.h"
#include "settings_writer.h"

namespace {

using PeriodFn = MMRESULT(WINAPI*)(UINT);
using SleepFn = void(WINAPI*)(DWORD);

std::mutex timerLock;
std::vector<std::string> timerCalls;
PeriodFn realBeginPeriod, realEndPeriod;
SleepFn realSleep;
// A pause length nothing else in this program asks for.
constexpr DWORD kPauseMs = 3;

void NoteTimer(const std::string& call) {
    std::lock_guard<std::mutex> guard(timerLock);
    timerCalls.push_back(call);
}

MMRESULT WINAPI RecordBeginPeriod(UINT period) {
    realSleep(50); // the other threads' first pauses arrive meanwhile
    NoteTimer("timeBeginPeriod " + std::to_string(period));
    return realBeginPeriod(period);
}
MMRESULT WINAPI RecordEndPeriod(UINT period) {
    NoteTimer("timeEndPeriod " + std::to_string(period));
    return realEndPeriod(period);
}
void WINAPI RecordSleep(DWORD milliseconds) {
    if (milliseconds == kPauseMs) NoteTimer("Sleep");
    realSleep(milliseconds);
}

template <typename Fn> Fn Hook(const char* dll, const char* name, Fn replacement) {
    return reinterpret_cast<Fn>(HookImport(dll, name, reinterpret_cast<void*>(replacement)));
}

// The first pauses of this process: no other test here may pause before it.
TEST(TimerResolution, RaisedToOneMillisecondOnceBeforeTheFirstPauseAndNeverLowered) {
    realBeginPeriod = Hook("winmm.dll", "timeBeginPeriod", &RecordBeginPeriod);
    realEndPeriod = Hook("winmm.dll", "timeEndPeriod", &RecordEndPeriod);
    realSleep = Hook("kernel32.dll", "Sleep", &RecordSleep);
    ASSERT_NE(realBeginPeriod, nullptr) << "timeBeginPeriod is not imported";
    ASSERT_NE(realSleep, nullptr);

    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([] { Delay(kPauseMs); });
    for (std::thread& t : threads)
        t.join();
    Delay(kPauseMs);

    UnhookImport("winmm.dll", "timeBeginPeriod", reinterpret_cast<void*>(realBeginPeriod));
    if (realEndPeriod) {
        UnhookImport("winmm.dll", "timeEndPeriod", reinterpret_cast<void*>(realEndPeriod));
    }
    UnhookImport("kernel32.dll", "Sleep", reinterpret_cast<void*>(realSleep));
    std::lock_guard<std::mutex> guard(timerLock);
    ASSERT_EQ(timerCalls.size(), 8u);
    EXPECT_EQ(timerCalls.front(), "timeBeginPeriod 1") << "a pause came first";
    EXPECT_EQ(std::count(timerCalls.begin(), timerCalls.end(), "Sleep"), 7);
}

using CreateFileFn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                     HANDLE);
CreateFileFn realCreateFile;

constexpr DWORD kGuarded = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Windows refuses to overwrite a hidden or system file for a caller that does
// not ask for the same attributes (CreateFile with CREATE_ALWAYS, and
// TRUNCATE_EXISTING alike): ERROR_ACCESS_DENIED.
HANDLE WINAPI CreateFileAsWindows(LPCSTR name, DWORD access, DWORD share,
                                  LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                  HANDLE model) {
    const DWORD existing = GetFileAttributesA(name);
    if ((disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) &&
        existing != INVALID_FILE_ATTRIBUTES && (existing & kGuarded & ~flags) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return realCreateFile(name, access, share, security, disposition, flags, model);
}

class SettingsFileAsWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH];
        ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
        path = std::string(temp) + "horizon_settings_" + std::to_string(GetCurrentProcessId()) +
               ".ini";
        realCreateFile = Hook("kernel32.dll", "CreateFileA", &CreateFileAsWindows);
        ASSERT_NE(realCreateFile, nullptr);
    }
    void TearDown() override {
        UnhookImport("kernel32.dll", "CreateFileA", reinterpret_cast<void*>(realCreateFile));
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
    }
    std::string path;
};

TEST_F(SettingsFileAsWindows, ReplacesAFileOfAnyAttributeButReadOnlyAndKeepsIt) {
    const struct {
        const char* name;
        bool exists;
        DWORD attributes;
    } cases[] = {
        {"absent", false, 0},
        {"plain", true, FILE_ATTRIBUTE_NORMAL},
        {"hidden", true, FILE_ATTRIBUTE_HIDDEN},
        {"system", true, FILE_ATTRIBUTE_SYSTEM},
        {"hidden and system", true, kGuarded},
    };
    const std::string old(300, 'x');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
        if (c.exists) {
            HANDLE file = realCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            DWORD written = 0;
            WriteFile(file, old.data(), DWORD(old.size()), &written, nullptr);
            CloseHandle(file);
            ASSERT_TRUE(SetFileAttributesA(path.c_str(), c.attributes));
        }
        if (c.attributes & kGuarded) {
            // The rule is in force: the way the file used to be opened is refused.
            EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                      INVALID_HANDLE_VALUE);
        }
        SettingsCreate(path.c_str());
        SettingsSelectGroup("system");
        SettingsWriteInt("light", 0);
        SettingsClose();
        std::string text;
        ASSERT_TRUE(ReadWholeFile(path, &text));
        EXPECT_EQ(text, "[system]\r\nlight = 0\r\n");
        EXPECT_EQ(GetFileAttributesA(path.c_str()) & kGuarded, c.attributes & kGuarded);
    }
}

} // namespace

// The settings writer's file operations over Win32.
#include "settings_file.h"

#include <windows.h>

void* SettingsFileCreate(const char* fileName) {
    // Not CREATE_ALWAYS: with FILE_ATTRIBUTE_NORMAL it refuses a hidden or system
    // file. Opening what is there and emptying it at once replaces a file of any
    // attribute but read-only, which refuses the write access itself.
    HANDLE h = CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    if (!SetEndOfFile(h)) {
        CloseHandle(h);
        return nullptr;
    }
    return h;
}

void SettingsFileWriteAll(void* file, const char* bytes, size_t length) {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    DWORD written = 0;
    WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr);
    SetEndOfFile(file);
}

void SettingsFileClose(void* file) {
    CloseHandle(file);
}

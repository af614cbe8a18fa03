/*
 * Keeps the INI content as a fixed array of group and key entries in file order. SettingsWriteInt
 * finds the current group's run of entries and either updates a matching key in place or inserts a
 * new key at the end of that run; when the group is absent, it appends a header and the key.
 * SettingsClose composes every entry into one text buffer and hands it to the file layer in a
 * single write. Any name or count that does not fit sets overflowed, after which writes are
 * ignored and Close writes nothing.
 */
#include "settings_writer.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "settings_file.h"

namespace {

// "%i" of any signed 32-bit value fits: "-2147483648" is 11 characters.
constexpr size_t kValueChars = 11;
// The longest line: a key, " = ", a value and CR LF (a group line is shorter).
constexpr size_t kLineChars = kSettingsMaxName + 3 + kValueChars + 2;

struct Entry {
    bool isGroup;
    char name[kSettingsMaxName + 1];
    char value[kValueChars + 1]; // keys only
};

void* file;
Entry entries[kSettingsMaxEntries];
size_t entryCount;
char currentGroup[kSettingsMaxName + 1];
// Something did not fit the fixed storage: Close writes nothing at all.
bool overflowed;
// Sized for kSettingsMaxEntries lines of the longest kind (16 * 79 = 1264 bytes), so Compose in
// Close always fits.
char text[kSettingsMaxEntries * kLineChars];

bool SameKey(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    // Equal only when both names end together: "Light" matches "light" but not "lights".
    return *a == *b;
}

bool CopyName(char* to, const char* from) {
    const size_t length = std::strlen(from);
    if (length > kSettingsMaxName) return false;
    std::memcpy(to, from, length + 1);
    return true;
}

// Index just past the current group's last entry, or entryCount when the group
// is not there yet.
size_t GroupEnd(size_t* header) {
    size_t i = 0;
    for (; i < entryCount; ++i)
        if (entries[i].isGroup && std::strcmp(entries[i].name, currentGroup) == 0) break;
    *header = i;
    if (i == entryCount) return i;
    size_t end = i + 1;
    while (end < entryCount && !entries[end].isGroup)
        ++end;
    return end;
}

// Makes room at `at` for `count` entries; false when they do not fit.
bool Insert(size_t at, size_t count) {
    if (entryCount + count > kSettingsMaxEntries) return false;
    // memmove because the ranges overlap; entries from at onward shift up by count.
    std::memmove(entries + at + count, entries + at, (entryCount - at) * sizeof(Entry));
    entryCount += count;
    return true;
}

size_t Compose(char* out, size_t capacity) {
    size_t length = 0;
    auto put = [&](const char* s) {
        const size_t n = std::strlen(s);
        // Bytes past capacity are counted but not copied, so the returned length is the full text
        // length even when out is too small.
        if (length + n <= capacity) std::memcpy(out + length, s, n);
        length += n;
    };
    for (size_t i = 0; i < entryCount; ++i) {
        const Entry& e = entries[i];
        if (e.isGroup) {
            put("["), put(e.name), put("]\r\n");
        } else {
            put(e.name), put(" = "), put(e.value), put("\r\n");
        }
    }
    return length;
}

} // namespace

void SettingsCreate(const char* fileName) {
    // Reopening first writes out and closes the previous file.
    if (file) SettingsClose();
    entryCount = 0;
    currentGroup[0] = '\0';
    overflowed = false;
    file = SettingsFileCreate(fileName);
}

void SettingsSelectGroup(const char* group) {
    if (!file) return;
    if (!CopyName(currentGroup, group)) overflowed = true;
}

void SettingsWriteInt(const char* key, int32_t value) {
    if (!file || overflowed) return;
    char number[kValueChars + 1];
    // Fits, since kValueChars covers "-2147483648".
    std::snprintf(number, sizeof number, "%i", static_cast<int>(value));
    if (std::strlen(key) > kSettingsMaxName) {
        overflowed = true;
        return;
    }
    size_t header = 0;
    const size_t end = GroupEnd(&header);
    // The header and its first key are added as a pair, so a full table never gains a lone header;
    // with no group selected, currentGroup is empty and the header reads "[]".
    if (header == entryCount) {
        if (!Insert(entryCount, 2)) {
            overflowed = true;
            return;
        }
        entries[header] = Entry{true, {}, {}};
        // Cannot fail: currentGroup and key were both length-checked before this point.
        CopyName(entries[header].name, currentGroup);
        entries[header + 1] = Entry{false, {}, {}};
        CopyName(entries[header + 1].name, key);
        std::memcpy(entries[header + 1].value, number, sizeof number);
        return;
    }
    for (size_t i = header + 1; i < end; ++i) {
        if (SameKey(entries[i].name, key)) {
            std::memcpy(entries[i].value, number, sizeof number);
            return;
        }
    }
    if (!Insert(end, 1)) {
        overflowed = true;
        return;
    }
    entries[end] = Entry{false, {}, {}};
    CopyName(entries[end].name, key);
    std::memcpy(entries[end].value, number, sizeof number);
}

void SettingsClose() {
    if (!file) return;
    if (!overflowed) SettingsFileWriteAll(file, text, Compose(text, sizeof text));
    SettingsFileClose(file);
    file = nullptr;
    entryCount = 0;
}

size_t SettingsComposeForTest(char* out, size_t capacity) {
    return overflowed ? 0 : Compose(out, capacity);
}

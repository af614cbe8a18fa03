/*
 * Makes a system message shown to a person read whole. It walks the message once, copying plain
 * characters and replacing each "%n" insert with `first` for %1 or "?" for any other number,
 * skipping an insert's "!...!" format part. It then trims trailing spaces, dots and line breaks,
 * cutting the text to the buffer.
 */
#include "system_message.h"

#include <cstring>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::size_t FillSystemMessage(const char* message, const char* first, char* out,
                              std::size_t capacity) {
    std::size_t length = 0;
    auto put = [&](const char* text, std::size_t n) {
        // Stops one short of capacity so the terminator always fits; extra text is dropped.
        for (std::size_t i = 0; i < n && length + 1 < capacity; ++i)
            out[length++] = text[i];
    };
    for (const char* p = message; *p != '\0';) {
        // A '%' before a non-digit or before '0' (as in "%0") is copied unchanged.
        if (p[0] != '%' || !IsDigit(p[1]) || p[1] == '0') {
            put(p++, 1);
            continue;
        }
        const char* digits = ++p;
        while (IsDigit(*p))
            ++p;
        // Only the lone digit 1 selects `first`: "%12" reads its whole number and becomes "?".
        const bool isFirst = p - digits == 1 && digits[0] == '1';
        if (*p == '!') { // "%1!s!": the format of the insert, not text
            const char* close = std::strchr(p + 1, '!');
            if (close != nullptr) p = close + 1;
        }
        const char* insert = isFirst ? first : "?";
        put(insert, std::strlen(insert));
    }
    while (length > 0 && std::strchr(" .\r\n", out[length - 1]) != nullptr)
        --length;
    if (capacity > 0) out[length] = '\0';
    return length;
}

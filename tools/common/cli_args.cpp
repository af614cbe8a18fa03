/*
 * Implements the argument walker and the strict number readers declared in cli_args.h. ArgWalker
 * hands out argv entries from index 1 on, and Value takes whatever entry comes next, so an
 * option's value may itself begin with a dash. The three 32-bit readers share ParseBase, which
 * accepts text only when every character is a digit of the base and the result stays within a
 * limit; StripHexPrefix decides between the bases. TakeFlag and BadValue are separate helpers for
 * flags and for error text.
 */
#include "cli_args.h"

#include <charconv>

namespace {

// std::from_chars into an unsigned type takes no sign, reports overflow past 64 bits as an error
// and stops at the first non-digit; the end check turns a trailing character into a failure, e.g.
// "12abc" stops at 'a'.
bool ParseBase(std::string_view text, int base, uint64_t limit, uint64_t* value) {
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || v > limit)
        return false;
    *value = v;
    return true;
}

// Strips only when at least one character follows, so "0x" alone stays and then fails in ParseBase
// on its trailing 'x'.
bool StripHexPrefix(std::string_view* text) {
    if (text->size() > 2 && (*text)[0] == '0' && ((*text)[1] == 'x' || (*text)[1] == 'X')) {
        text->remove_prefix(2);
        return true;
    }
    return false;
}

} // namespace

bool ArgWalker::Next(std::string_view* argument) {
    if (next_ >= argc_) return false;
    *argument = argv_[next_++];
    return true;
}

bool ArgWalker::Value(std::string_view option, std::string_view* value, std::string* error) {
    if (next_ >= argc_) {
        *error = std::string(option) + " needs a value";
        return false;
    }
    *value = argv_[next_++];
    return true;
}

// The first entry whose name equals the option wins; "-h" and "/?" are rewritten first, so a list
// needs only a "--help" entry.
bool TakeFlag(std::string_view option, std::initializer_list<FlagOption> flags) {
    if (option == "-h" || option == "/?") option = "--help";
    for (const FlagOption& f : flags) {
        if (option == f.name) {
            *f.flag = true;
            return true;
        }
    }
    return false;
}

bool ParseUnsigned32(std::string_view text, uint32_t* value) {
    const int base = StripHexPrefix(&text) ? 16 : 10;
    uint64_t v = 0;
    if (!ParseBase(text, base, 0xFFFFFFFFu, &v)) return false;
    *value = uint32_t(v);
    return true;
}

bool ParseHex32(std::string_view text, uint32_t* value) {
    StripHexPrefix(&text);
    uint64_t v = 0;
    if (!ParseBase(text, 16, 0xFFFFFFFFu, &v)) return false;
    *value = uint32_t(v);
    return true;
}

bool ParseRaw32(std::string_view text, int32_t* value) {
    uint64_t v = 0;
    if (StripHexPrefix(&text)) {
        // A bit pattern above 0x7FFFFFFF reads as negative, e.g. 0xFFFFFFFF becomes -1.
        if (!ParseBase(text, 16, 0xFFFFFFFFu, &v)) return false;
        *value = static_cast<int32_t>(uint32_t(v));
        return true;
    }
    // A sign is taken only on the decimal path, so "-0x10" is read as decimal and fails.
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    // The negative limit is one larger: "-2147483648" gives v = 0x80000000, and 0u - 0x80000000
    // wraps to 0x80000000, which casts to INT32_MIN.
    if (!ParseBase(text, 10, negative ? 0x80000000u : 0x7FFFFFFFu, &v)) return false;
    *value = static_cast<int32_t>(negative ? 0u - uint32_t(v) : uint32_t(v));
    return true;
}

std::string BadValue(std::string_view option, std::string_view text, const char* what) {
    return std::string(option) + ": '" + std::string(text) + "' is not " + what;
}

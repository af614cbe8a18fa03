// system_message.h - a system error text fit to show a person: the insert
// sequences that a message read without arguments still carries ("Bad EXE
// format for %1.") are filled in, never shown as they are.
//
// Contract
// - Pure. `%1` (with or without a printf-style "!...!" part) becomes `first`,
//   any other insert number becomes "?"; a '%' that starts no insert is kept.
// - Trailing spaces, dots and line breaks are dropped: the text ends a line.
// - `out` (capacity >= 1) is always zero-terminated; a text that does not fit
//   is cut. Returns the length written.
#pragma once

#include <cstddef>

std::size_t FillSystemMessage(const char* message, const char* first, char* out,
                              std::size_t capacity);

// import_hook.h - replaces an imported function in this test program's own
// import table, so that a test sees the program's calls into the system (and
// can make one behave as Windows does where Wine differs).
//
// Contract
// - HookImport(dll, function, replacement) finds `function` imported from `dll`
//   (names compared without regard to case) in the running program's import
//   table and puts `replacement` in its slot; the original entry is returned,
//   or null when the program does not import it (nothing changed then).
// - Only calls made through this program's import table are seen: the code of
//   the program itself, statically linked libraries included; not calls the
//   system makes inside its own libraries.
// - UnhookImport puts the original back.
#pragma once

#include <windows.h>

void* HookImport(const char* dll, const char* function, void* replacement);
void UnhookImport(const char* dll, const char* function, void* original);

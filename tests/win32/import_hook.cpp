/*
 * Finds and overwrites the slot in the running executable's import address table that holds a
 * named function imported from a named DLL. FindSlot walks the executable's own headers to the
 * slot, and Put makes the one pointer writable for the store. HookImport returns the pointer it
 * replaced. UnhookImport looks the slot up again by name and writes back the pointer it is given,
 * so it needs that saved original.
 */
#include "import_hook.h"

#include <cstring>

namespace {

// The import table slot of `function` from `dll`, or null.
void** FindSlot(const char* dll, const char* function) {
    // GetModuleHandleA(nullptr) gives the executable's own mapped image, so only its imports are
    // searched; the headers are read in place from that base.
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // With no import directory there is no slot to find.
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         d->Name != 0; ++d) {
        // DLL names are compared without regard to case, function names (below) exactly.
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
        // OriginalFirstThunk lists the import names beside the FirstThunk slots; when it is 0, the
        // names are read from FirstThunk itself.
        const DWORD names = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
        auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + names);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        // Name and slot advance together, so the matching name's index is the slot's; a zero entry
        // ends the list.
        for (; name->u1.AddressOfData != 0; ++name, ++slot) {
            // Imports by ordinal carry no name to compare and are skipped.
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                return reinterpret_cast<void**>(&slot->u1.Function);
            }
        }
    }
    return nullptr;
}

void Put(void** slot, void* value) {
    DWORD old = 0;
    // The slot's page is made read-write for the single store; its previous protection is then put
    // back.
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
}

} // namespace

void* HookImport(const char* dll, const char* function, void* replacement) {
    void** slot = FindSlot(dll, function);
    if (slot == nullptr) return nullptr;
    void* original = *slot;
    Put(slot, replacement);
    return original;
}

void UnhookImport(const char* dll, const char* function, void* original) {
    if (void** slot = FindSlot(dll, function)) Put(slot, original);
}

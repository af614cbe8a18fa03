/*
 * Fakes the IPC client's OS calls in memory. Each mapping is a named block of kIpcBlockSize bytes
 * kept in fakeIpc->memory, and atoms map numbers to those names. IpcOsSend finds the block through
 * the atom passed in wParam. A send copies the client's batch into sentBatches, and then it either
 * fails, runs the test's onSend, or serves the batch against simData through ServeBatch. Most
 * calls append to calls and check failure switches on FakeIpcOs. ResetFakeIpc must run before any
 * of them, because they all dereference fakeIpc.
 */
#include "fake_ipc_os.h"

#include <cstring>

#include "ipc_client.h"
#include "serve_batch.h"

FakeIpcOs* fakeIpc = nullptr;

namespace {

// Writes little-endian: the value 0x01020304 is stored as the bytes 04 03 02 01. The caller must
// keep at + 4 within data.
void Stamp32(std::vector<uint8_t>& data, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        data[at + size_t(i)] = uint8_t(value >> (8 * i));
}

} // namespace

int FakeIpcOs::CountCalls(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls)
        n += c.rfind(prefix, 0) == 0;
    return n;
}

void ResetFakeIpc() {
    // The static owner keeps the current fake alive; each reset destroys the previous fake and
    // repoints fakeIpc at the new one.
    static std::unique_ptr<FakeIpcOs> current;
    current = std::make_unique<FakeIpcOs>();
    fakeIpc = current.get();
    // The client's session is reset too, so no state from an earlier test carries over.
    ipcSession = IpcSession{};
}

bool FakeServe(uint8_t* block, uintptr_t* reply) {
    FakeIpcOs& f = *fakeIpc;
    // Refreshed before every batch, like a live simulator's variables: the
    // handshake's write into 0x330A must not show in a later handshake read.
    Stamp32(f.simData, 0x3304, f.serverVersion);
    Stamp32(f.simData, 0x3308, f.simulatorVersion);
    // ServeBatch works on the block in place, using simData as the variables. reply then gets
    // f.reply, and the send always succeeds.
    ServeBatch(block, kIpcBlockSize, f.simData.data(), f.simData.size());
    *reply = f.reply;
    return true;
}

std::vector<uint8_t> BatchBytes(const uint8_t* block) {
    // The client's own layout: walk its records to the end marker.
    size_t at = 0;
    for (;;) {
        uint32_t type = IpcLoad32(block + at);
        if (type == 1)
            at += 16 + IpcLoad32(block + at + 8);
        else if (type == 2)
            at += 12 + IpcLoad32(block + at + 8);
        else
            break;
        // Stops before a type word that would not fit in the block.
        if (at + 4 > kIpcBlockSize) break;
    }
    return std::vector<uint8_t>(block, block + at + 4);
}

IpcWindow IpcOsFindWindow(const char* className) {
    fakeIpc->calls.push_back(std::string("FindWindow ") + className);
    // Only classes listed in windowClasses are found; any other class gives null.
    if (!fakeIpc->windowClasses.count(className)) return nullptr;
    // Distinct non-null handles per class so tests can tell which was taken.
    return reinterpret_cast<IpcWindow>(std::strcmp(className, "UIPCMAIN") == 0 ? 0x100 : 0x200);
}

uint32_t IpcOsRegisterMessage(const char* name) {
    fakeIpc->calls.push_back(std::string("RegisterMessage ") + name);
    return fakeIpc->messageId;
}

uint32_t IpcOsProcessId() {
    return fakeIpc->processId;
}

uint16_t IpcOsAddAtom(const char* name) {
    fakeIpc->calls.push_back(std::string("AddAtom ") + name);
    fakeIpc->atomNames.push_back(name);
    // The name is recorded even when adding fails. With failAddAtom set, the atom is 0 and nothing
    // becomes live.
    if (fakeIpc->failAddAtom) return 0;
    // Atoms count up from 0xC000 by the number of names ever added, failed adds included, so the
    // second add gives 0xC002.
    uint16_t atom = uint16_t(0xC000 + fakeIpc->atomNames.size());
    fakeIpc->liveAtoms[atom] = name;
    return atom;
}

void IpcOsDeleteAtom(uint16_t atom) {
    fakeIpc->calls.push_back("DeleteAtom");
    // Deleting an unknown atom does nothing. Later sends that use a deleted atom fail.
    fakeIpc->liveAtoms.erase(atom);
}

IpcHandle IpcOsCreateMapping(const char* name, uint32_t size, bool* alreadyExisted) {
    fakeIpc->calls.push_back(std::string("CreateMapping ") + name);
    *alreadyExisted = false;
    if (fakeIpc->failCreateMapping || size != kIpcBlockSize) return nullptr;
    *alreadyExisted = fakeIpc->existingMappings.count(name) > 0;
    auto& mem = fakeIpc->memory[name];
    // Memory is made once per name and kept after close, so reopening a name sees the bytes it
    // held before.
    if (!mem) {
        mem = std::make_unique<uint8_t[]>(kIpcBlockSize);
        std::memset(mem.get(), 0xEE, kIpcBlockSize); // stale bytes, not zeros
    }
    fakeIpc->liveMappings.insert(name);
    // The handle is the block's own address, which MapView then returns as the view.
    return mem.get();
}

uint8_t* IpcOsMapView(IpcHandle mapping) {
    fakeIpc->calls.push_back("MapView");
    if (fakeIpc->failMapView) return nullptr;
    // liveViews counts maps minus unmaps, so a client that unmaps every view leaves it at 0.
    ++fakeIpc->liveViews;
    return static_cast<uint8_t*>(mapping);
}

void IpcOsUnmapView(uint8_t*) {
    fakeIpc->calls.push_back("UnmapView");
    --fakeIpc->liveViews;
}

void IpcOsCloseHandle(IpcHandle mapping) {
    fakeIpc->calls.push_back("CloseHandle");
    // Finds the mapping by address and drops its name from liveMappings; the memory stays.
    for (auto& [name, mem] : fakeIpc->memory)
        if (mem.get() == mapping) fakeIpc->liveMappings.erase(name);
}

bool IpcOsSend(IpcWindow window, uint32_t message, uintptr_t wParam, uint32_t timeoutMs,
               uintptr_t* reply) {
    FakeIpcOs& f = *fakeIpc;
    f.calls.push_back("Send");
    ++f.sends;
    // The server finds the block by the atom's name, as the real one does.
    auto atom = f.liveAtoms.find(uint16_t(wParam));
    // Any mismatch fails before the batch is recorded: a null window, another message id, a
    // timeout other than kIpcSendTimeoutMs, an atom that is not live, or a name with no memory.
    if (window == nullptr || message != f.messageId || timeoutMs != kIpcSendTimeoutMs ||
        atom == f.liveAtoms.end() || !f.memory.count(atom->second)) {
        return false;
    }
    uint8_t* block = f.memory[atom->second].get();
    // The batch is recorded before failingSends or onSend act, so a failed send still shows what
    // was sent.
    f.sentBatches.push_back(BatchBytes(block));
    if (f.failingSends > 0) {
        --f.failingSends;
        return false;
    }
    // onSend replaces the simulated server entirely, including the version stamping.
    if (f.onSend) return f.onSend(block, reply);
    return FakeServe(block, reply);
}

uint32_t IpcOsLastError() {
    fakeIpc->calls.push_back("LastError");
    return fakeIpc->lastError;
}

void IpcOsSleep(uint32_t milliseconds) {
    fakeIpc->calls.push_back("Sleep " + std::to_string(milliseconds));
    fakeIpc->sleeps.push_back(milliseconds);
}

// Queues a batch described by the input, lets the rest of the input overwrite the
// shared block as a hostile server could, answers 1 and runs the walk. ASan and
// UBSan watch every access; a model of what the client promises of its walk
// watches what it copies, what it reports as copied and what it changes in the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ipc_client.h"
#include "single_block_ipc_os.h"

namespace {

uint8_t* const block = singleBlock;
const uint8_t* patches;
size_t patchBytes;
// The block as the client sent it, and as the server left it.
std::vector<uint8_t> sent, served;

struct Queued {
    bool read;
    uint32_t start, size;
    uint8_t* destination;
};

// How many records the walk may go through, and where (if anywhere) it must
// clear a type field, judged from the block as sent and as served.
size_t ModelWalk(const std::vector<Queued>& records, uint32_t used, long* clearedAt) {
    *clearedAt = -1;
    for (size_t i = 0; i < records.size(); ++i) {
        const uint8_t* now = served.data() + records[i].start;
        const uint8_t* was = sent.data() + records[i].start;
        const uint32_t type = IpcLoad32(now);
        if (type == 0) return i;
        if (type != 1 && type != 2) {
            *clearedAt = long(records[i].start);
            return i;
        }
        if (type != IpcLoad32(was) || IpcLoad32(now + 8) != IpcLoad32(was + 8)) return i;
        if (type == 1 && IpcLoad32(now + 12) != IpcLoad32(was + 12)) return i;
    }
    const uint32_t end = IpcLoad32(served.data() + used);
    if (end != 0 && end != 1 && end != 2) *clearedAt = long(used);
    return records.size();
}

} // namespace

bool IpcOsSend(IpcWindow, uint32_t, uintptr_t, uint32_t, uintptr_t* reply) {
    // Handshake (its first record reads the server version, its second the
    // simulator version): versions the client accepts, so the session opens.
    if (IpcLoad32(block + 4) == kServerVersionOffset && patches == nullptr) {
        const uint32_t secondRecord = kIpcReadHeader + 4;
        IpcStore32(block + kIpcReadHeader, kIpcLowestServerVersion);
        IpcStore32(block + secondRecord + kIpcReadHeader, uint32_t(kIpcSimulatorMarker) << 16);
    }
    sent.assign(block, block + kIpcBlockSize);
    // The hostile server: (offset lo, offset hi, value) triples anywhere in the block.
    for (size_t i = 0; patches && i + 3 <= patchBytes; i += 3) {
        size_t at = (size_t(patches[i]) | size_t(patches[i + 1]) << 8) % kIpcBlockSize;
        block[at] = patches[i + 2];
    }
    served.assign(block, block + kIpcBlockSize);
    *reply = 1;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (ipcSession.block == nullptr) {
        IpcResult r;
        patches = nullptr;
        if (!IpcOpen(0, &r)) std::abort();
    }
    if (size < 1) return 0;
    // Records: count, then per record a flags byte and a size byte.
    size_t count = data[0] % 24, at = 1;
    std::vector<std::unique_ptr<uint8_t[]>> destinations;
    std::vector<Queued> records;
    for (size_t i = 0; i < count && at + 2 <= size; ++i, at += 2) {
        uint8_t flags = data[at];
        uint32_t n = data[at + 1] * ((flags & 4) ? 97u : 1u);
        const uint32_t start = uint32_t(ipcSession.cursor - ipcSession.block);
        IpcResult r;
        if (flags & 1) {
            static const uint8_t source[255 * 97] = {};
            if (IpcWrite(flags, n, source, &r)) records.push_back({false, start, n, nullptr});
        } else {
            // Exactly n bytes, so a copy of one byte too many is caught.
            destinations.push_back((flags & 2) && n ? std::make_unique<uint8_t[]>(n) : nullptr);
            uint8_t* destination = destinations.back().get();
            if (destination) std::memset(destination, 0x5A, n);
            if (IpcRead(flags, n, destination, &r))
                records.push_back({true, start, n, destination});
        }
    }
    const uint32_t used = uint32_t(ipcSession.cursor - ipcSession.block);
    patches = data + at;
    patchBytes = size - at;
    IpcResult r;
    bool ok = IpcProcess(&r);
    patches = nullptr;
    if (used == 0) {
        if (ok || r != IpcResult::EmptyBatch) std::abort();
        return 0;
    }
    if (!ok || r != IpcResult::Ok) std::abort();
    if (ipcSession.cursor != ipcSession.block) std::abort();

    // The batch went out as queued, with its end marker.
    for (const Queued& q : records) {
        if (IpcLoad32(sent.data() + q.start) != (q.read ? 1u : 2u)) std::abort();
        if (IpcLoad32(sent.data() + q.start + 8) != q.size) std::abort();
    }
    if (IpcLoad32(sent.data() + used) != 0) std::abort();

    long clearedAt = -1;
    const size_t walked = ModelWalk(records, used, &clearedAt);
    for (size_t i = 0; i < records.size(); ++i) {
        const Queued& q = records[i];
        if (!q.read || !q.destination) continue;
        const bool copied = i < walked && q.size != 0;
        if (IpcReadCopied(q.destination) != copied) std::abort();
        if (copied) {
            if (std::memcmp(q.destination, served.data() + q.start + 16, q.size) != 0) std::abort();
        } else {
            for (uint32_t k = 0; k < q.size; ++k)
                if (q.destination[k] != 0x5A) std::abort();
        }
    }
    // The walk changes at most one type field, to 0; nothing else in the block.
    if (clearedAt >= 0) std::memset(served.data() + clearedAt, 0, 4);
    if (std::memcmp(served.data(), block, kIpcBlockSize) != 0) std::abort();
    return 0;
}

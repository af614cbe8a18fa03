/*
 * Carries out the read and write records that a client laid in a block against the simulator data,
 * and can afterwards corrupt the block's record headers. Each record is a 32-bit type (0 ends the
 * batch, 1 reads with a 16-byte header, 2 writes with a 12-byte header), then offset and size
 * fields, then size bytes of data. Every header and size is checked against the bytes left in the
 * block before it is used. TamperBatch repeats the same walk to find where records start.
 */
#include "serve_batch.h"

#include <cstring>

#include "ipc_protocol.h" // the header fields' byte order

namespace {

// Copies n bytes of simulator data starting at offset, zero where it runs past the end.
void ReadSim(const uint8_t* sim, size_t simSize, uint64_t offset, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint64_t at = offset + i;
        out[i] = at < simSize ? sim[at] : 0;
    }
}

// Copies only what fits before simSize, and drops the write whole when offset is at or past the
// end. For example, simSize 65536, offset 65532 and n 8 give room 4, so 4 bytes are copied.
void WriteSim(uint8_t* sim, size_t simSize, uint64_t offset, const uint8_t* in, size_t n) {
    if (offset >= simSize) return;
    size_t room = size_t(simSize - offset);
    std::memcpy(sim + offset, in, n < room ? n : room);
}

} // namespace

ServeStats ServeBatch(uint8_t* block, size_t blockSize, uint8_t* simData, size_t simSize) {
    ServeStats stats{};
    size_t at = 0;
    for (;;) {
        // This is set at the top of each pass, so a malformed return reports only the records
        // carried out before the one that broke the walk.
        stats.bytes = at;
        if (blockSize - at < 4) {
            stats.malformed = true;
            return stats;
        }
        uint32_t type = IpcLoad32(block + at);
        if (type == 0) {
            // The 4-byte end marker is counted. For example, one read of 8 bytes spans 16 + 8 = 24
            // bytes, the marker sits at 24, and bytes is 28.
            stats.bytes += 4;
            return stats;
        }
        uint64_t header = type == 1 ? 16 : 12;
        if ((type != 1 && type != 2) || blockSize - at < header) {
            stats.malformed = true;
            return stats;
        }
        uint32_t offset = IpcLoad32(block + at + 4);
        uint64_t size = IpcLoad32(block + at + 8);
        // Size is compared with the bytes left after the header instead of being added to at, so a
        // size near 0xFFFFFFFF cannot wrap the sum.
        if (size > blockSize - at - header) {
            stats.malformed = true;
            return stats;
        }
        uint8_t* data = block + at + header;
        if (type == 1) {
            ReadSim(simData, simSize, offset, data, size_t(size));
            ++stats.reads;
        } else {
            WriteSim(simData, simSize, offset, data, size_t(size));
            ++stats.writes;
        }
        at += size_t(header + size);
    }
}

void TamperBatch(uint8_t* block, size_t blockSize, Tamper how) {
    if (blockSize < 16 || how == Tamper::None) return;
    // Find the record boundaries of the batch as it stands.
    size_t starts[3] = {0, 0, 0};
    size_t count = 0, at = 0, end = 0;
    // The walk stops when fewer than 16 bytes remain, at any type other than 1 or 2 (the end
    // marker included), or at a record running off the block.
    while (blockSize - at >= 16) {
        uint32_t type = IpcLoad32(block + at);
        if (type != 1 && type != 2) break;
        uint64_t len = (type == 1 ? 16u : 12u) + uint64_t(IpcLoad32(block + at + 8));
        if (len > blockSize - at) break;
        // Only the first three starts are kept, but count goes on counting.
        if (count < 3) starts[count] = at;
        ++count;
        at += size_t(len);
    }
    end = at;
    switch (how) {
    case Tamper::None:
        break;
    case Tamper::FirstType:
        if (count > 0) IpcStore32(block + starts[0], 7);
        break;
    case Tamper::FirstSize:
        if (count > 0) IpcStore32(block + starts[0] + 8, 0x7FFFFFFF);
        break;
    case Tamper::EndMarker:
        // The fake read is written only if 16 bytes follow the last record. It asks for 64 bytes
        // at offset 0, and its data would lie past the batch.
        if (blockSize - end >= 16) {
            IpcStore32(block + end, 1);
            IpcStore32(block + end + 4, 0);
            IpcStore32(block + end + 8, 64);
            IpcStore32(block + end + 12, 1);
        }
        break;
    case Tamper::SecondOffset:
        // XOR with 0x40 flips one bit, moving the offset 64 bytes up or down.
        if (count > 1) IpcStore32(block + starts[1] + 4, IpcLoad32(block + starts[1] + 4) ^ 0x40);
        break;
    case Tamper::Garbage:
        // The first 12 bytes of each of the first three records are overwritten.
        for (size_t i = 0; i < count && i < 3; ++i)
            std::memset(block + starts[i], 0xA5, 12);
        break;
    }
}

bool ParseTamper(const char* text, Tamper* how) {
    static const struct {
        const char* name;
        Tamper value;
    } kNames[] = {{"none", Tamper::None},           {"type", Tamper::FirstType},
                  {"size", Tamper::FirstSize},      {"end", Tamper::EndMarker},
                  {"offset", Tamper::SecondOffset}, {"garbage", Tamper::Garbage}};
    for (const auto& n : kNames) {
        // Names match exactly. On no match, *how is left as it was.
        if (std::strcmp(n.name, text) == 0) {
            *how = n.value;
            return true;
        }
    }
    return false;
}

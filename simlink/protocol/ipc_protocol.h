// ipc_protocol.h - the simulator IPC protocol's fixed facts, in one place for
// both sides: the gauge's client (simlink/ipc_client.*, link_workers.*), the
// stand-in server and the probe (tools/), and their tests.
//
// Depends on nothing but <cstdint>; pure constants and the byte order, any
// platform. The record
// layout and the walk are the client's (ipc_client.h); the server's handling of
// a batch is simstandin's (serve_batch.h).
#pragma once

#include <cstdint>

// How a client finds the server and names its exchanges.
constexpr char kIpcServerClass[] = "UIPCMAIN";   // tried first
constexpr char kIpcFallbackClass[] = "FS98MAIN"; // the older servers' class, tried second
constexpr char kIpcMessageName[] = "FsasmLib:IPC";
// Block and atom name: process id and the process's open count, upper-case hex.
constexpr char kIpcBlockNameFormat[] = "FsasmLib:IPC:%X:%X";

// The shared block and what a batch may fill of it.
constexpr uint32_t kIpcBlockSize = 0x8000;
constexpr uint32_t kIpcCapacityLimit = 0x7F00; // records end here at the latest
constexpr uint32_t kIpcReadHeader = 16;
constexpr uint32_t kIpcWriteHeader = 12;
// Header fields are 32-bit little-endian and stand at any byte: records are not
// aligned.
inline uint32_t IpcLoad32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void IpcStore32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Offsets in the simulator's data that this system reads or writes.
// Read by the handshake until non-zero: the server's version, checked against
// kIpcLowestServerVersion.
constexpr uint32_t kServerVersionOffset = 0x3304;
// Read by the handshake until non-zero: the simulator's version, its high half
// the marker kIpcSimulatorMarker, its low half the simulator's identifier.
constexpr uint32_t kSimulatorVersionOffset = 0x3308;
// Written once, with the first handshake batch: the 16-bit kHandshakeValue into
// the high half of the simulator-version word, as the server expects of a client.
constexpr uint32_t kHandshakeOffset = 0x330A;
constexpr uint16_t kHandshakeValue = 2002;
// Polled: pitch and bank, signed 32-bit, a full turn being 2^32 (angle.h).
constexpr uint32_t kPitchOffset = 0x0578;
constexpr uint32_t kBankOffset = 0x057C;
// Polled with them and thrown away: the gauge's poll has always asked for these
// 2 bytes too, so servers see the same 58-byte batch; nothing uses the value.
constexpr uint32_t kPollDiscardOffset = 0x0D0C;

// What the handshake accepts.
constexpr uint32_t kIpcLowestServerVersion = 0x19980005; // compared unsigned
constexpr uint16_t kIpcSimulatorMarker = 0xFADE;         // high half of the simulator version

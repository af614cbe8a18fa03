// Archive members: every member of an in-memory zip archive, for reading archives back in the
// tests and in the preview.
//
// Depends on the engine's own zip reader (engine_assets, engine/assets/zip_reader.h): stored or
// deflated members, CRC-checked, every offset and size checked against the bytes at hand, a fault
// reported with the member and the engine's name for what is wrong. No zip64, no encryption, no
// multi-disk archives; a member is read up to the engine's own cap (kMemberMaxBytes). Native only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

struct ArchiveMember {
    std::string name;
    std::uint16_t method = 0; // 0 stored, 8 deflated
    std::vector<std::uint8_t> data;
};

// Fills *members in directory order and returns true, or sets *error and returns false.
bool ReadArchiveMembers(const std::vector<std::uint8_t>& archive,
                        std::vector<ArchiveMember>* members, std::string* error);

// The bytes of a whole file, or false with *error naming the path.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error);

} // namespace assetgen

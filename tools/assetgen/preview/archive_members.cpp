/*
 * Turns a zip archive held in memory into a list of named members using the engine's zip reader,
 * and reads a whole file into a byte vector. ReadArchiveMembers reads the directory once, then
 * extracts each entry in directory order. If any entry fails, it clears the list and reports an
 * error naming that entry and the reader's result.
 */
#include "archive_members.h"

#include <cstdio>
#include <utility>

#include "archive.h"    // kMemberMaxBytes
#include "zip_reader.h" // the engine's

namespace assetgen {

bool ReadArchiveMembers(const std::vector<std::uint8_t>& archive,
                        std::vector<ArchiveMember>* members, std::string* error) {
    // Cleared first, so a failed directory read returns an empty list and not an earlier caller's
    // contents.
    members->clear();
    const ZipSource source = ZipMemorySource(archive.data(), archive.size());
    ZipDirectory directory;
    if (const ZipResult r = ZipReadDirectory(source, &directory); r != ZipResult::Ok) {
        *error = std::string("zip directory: ") + ZipResultName(r);
        return false;
    }
    for (const ZipEntry& entry : directory.entries) {
        ArchiveMember member{entry.name, entry.method, {}};
        if (const ZipResult r = ZipExtract(source, directory, entry, kMemberMaxBytes, &member.data);
            r != ZipResult::Ok) {
            *error = "member " + entry.name + ": " + ZipResultName(r);
            // Dropping the members already read means a failure never hands back only part of the
            // archive.
            members->clear();
            return false;
        }
        members->push_back(std::move(member));
    }
    return true;
}

bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error) {
    bytes->clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = "cannot open " + path;
        return false;
    }
    // The file is read in 64 KiB chunks until fread returns 0; ferror then tells a read error
    // apart from a normal end of file.
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    if (!ok) *error = "cannot read " + path;
    return ok;
}

} // namespace assetgen

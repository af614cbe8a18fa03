// Registered archives on top of zip_reader. See archive.h.
#include "archive.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// Holds the stream whose address becomes a ZipSource's context, so it must stay alive for as long
// as that source is read.
struct OpenFile {
    std::ifstream stream;
};

// Clears the stream's state before seeking, because an earlier short read leaves eof or fail set
// and would make every later seek fail. Succeeds only when exactly `count` bytes arrive.
bool ReadFile(void* context, std::uint64_t offset, void* destination, std::size_t count) {
    auto* file = static_cast<OpenFile*>(context);
    file->stream.clear();
    file->stream.seekg(static_cast<std::streamoff>(offset));
    if (!file->stream) return false;
    file->stream.read(static_cast<char*>(destination), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(file->stream.gcount()) == count;
}

// Going through char8_t makes std::filesystem take the bytes as UTF-8 rather than in the
// platform's narrow encoding.
std::filesystem::path Utf8Path(const std::string& path) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

// Opens `path` and fills `source` to read it. NotFound / ReadFailed otherwise.
ZipResult Open(const std::string& path, OpenFile* file, ZipSource* source) {
    // The error_code overloads report failures instead of throwing. A path that cannot be queried,
    // or that names a directory, counts as NotFound.
    std::error_code error;
    const std::filesystem::path native = Utf8Path(path);
    if (!std::filesystem::is_regular_file(native, error)) return ZipResult::NotFound;
    const std::uintmax_t size = std::filesystem::file_size(native, error);
    if (error) return ZipResult::ReadFailed;
    file->stream.open(native, std::ios::binary);
    if (!file->stream) return ZipResult::ReadFailed;
    source->size = size;
    source->read = ReadFile;
    source->context = file;
    return ZipResult::Ok;
}

} // namespace

ZipResult ArchiveSetAdd(ArchiveSet* set, const std::string& path, std::string* reason) {
    // The file is open only for the directory read and closes on return. Only the path and
    // directory are kept, and the set grows only on success.
    OpenFile file;
    ZipSource source;
    ZipResult result = Open(path, &file, &source);
    if (result == ZipResult::NotFound) {
        *reason = "archive \"" + path + "\" not found";
        return result;
    }
    if (result != ZipResult::Ok) {
        *reason = "archive \"" + path + "\" cannot be read";
        return result;
    }
    RegisteredArchive archive;
    archive.path = path;
    result = ZipReadDirectory(source, &archive.directory);
    if (result != ZipResult::Ok) {
        *reason = "archive \"" + path + "\" refused: " + ZipResultName(result);
        return result;
    }
    set->archives.push_back(std::move(archive));
    return ZipResult::Ok;
}

ZipResult ArchiveSetRead(const ArchiveSet& set, const std::string& name,
                         std::vector<std::uint8_t>* bytes, std::string* reason) {
    // Cleared first, so a name found in no archive leaves `bytes` empty.
    bytes->clear();
    for (const RegisteredArchive& archive : set.archives) {
        const ZipEntry* entry = ZipFind(archive.directory, name);
        if (entry == nullptr) continue;
        // Each read reopens the archive by its stored path, and the file closes again when this
        // returns.
        OpenFile file;
        ZipSource source;
        ZipResult result = Open(archive.path, &file, &source);
        if (result == ZipResult::Ok)
            result = ZipExtract(source, archive.directory, *entry, kMemberMaxBytes, bytes);
        if (result != ZipResult::Ok)
            *reason =
                "member \"" + name + "\" of \"" + archive.path + "\": " + ZipResultName(result);
        return result;
    }
    *reason = "member \"" + name + "\" not found in any archive";
    return ZipResult::NotFound;
}

// The gaugeshot program itself, run on archives with one broken member: it says
// which engine call failed and why, still writes the picture it could draw, and
// tells a script through its exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_test_assets.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// These three read and write little-endian integers at a byte offset, the byte order of ZIP header
// fields; every offset given must lie inside the archive.
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The central directory entry of `name` and its local header, found by their
// signatures; the tests change the same field in both.
struct Headers {
    // Byte offsets into the archive: one for the central directory entry and one for the local
    // header that entry points to.
    size_t central, local;
};
Headers Find(const Bytes& zip, const std::string& name) {
    // Every byte offset is tried for the central directory signature. A matching entry keeps its
    // name length at offset 28, its name right after the 46-byte fixed part, and its local
    // header's offset at 42.
    for (size_t at = 0; at + 46 <= zip.size(); ++at) {
        if (Get32(zip, at) != 0x02014b50) continue;
        const size_t length = size_t(zip[at + 28]) | size_t(zip[at + 29]) << 8;
        if (std::string(zip.begin() + long(at) + 46, zip.begin() + long(at + 46 + length)) == name)
            return {at, Get32(zip, at + 42)};
    }
    // This records a non-fatal failure and returns zero offsets, which GaugeArchive then patches
    // at.
    ADD_FAILURE() << name << " not in the archive";
    return {0, 0};
}

// None and Empty leave the headers as built. Empty acts on a member's data before zipping, and the
// other faults patch header fields afterwards.
enum class Fault { None, BadCrc, Encrypted, UnknownMethod, Oversize, Empty };

// The gauge's six members, with `fault` done to `broken`.
Bytes GaugeArchive(Fault fault, const std::string& broken) {
    const Bytes mesh = MakeGlb(Quad(150.0f, 150.0f));
    const Bytes png = MakePng(2, 2, {0xFF2040A0, 0xFF2040A0, 0xFF804020, 0xFF804020});
    std::vector<ZipMember> members;
    for (const char* name : {"horizon_rouleau.mesh", "cache_rouleau.mesh", "cadre_rouleau.mesh"})
        members.push_back({name, mesh});
    for (const char* name : {"fond_rouleau.png", "fond_cache_rouleau.png", "cadre_rouleau.png"})
        members.push_back({name, png});
    // An emptied member goes into the archive with no bytes at all.
    for (ZipMember& m : members)
        if (fault == Fault::Empty && m.name == broken) m.data.clear();
    Bytes zip = MakeZip(members);
    const Headers h = Find(zip, broken);
    switch (fault) {
    case Fault::BadCrc:
        // Bit 0 of the CRC-32 is flipped in both headers, so the two still agree with each other
        // but neither matches the data.
        Put32(zip, h.central + 16, Get32(zip, h.central + 16) ^ 1);
        Put32(zip, h.local + 14, Get32(zip, h.local + 14) ^ 1);
        break;
    case Fault::Encrypted:
        // The general-purpose flag word becomes 1; its bit 0 marks a member as encrypted.
        Put16(zip, h.central + 8, 1), Put16(zip, h.local + 6, 1);
        break;
    case Fault::UnknownMethod:
        Put16(zip, h.central + 10, 99), Put16(zip, h.local + 8, 99);
        break;
    case Fault::Oversize:
        // The uncompressed size in both headers becomes the largest positive 32-bit value, far
        // beyond the member's real size.
        Put32(zip, h.central + 24, 0x7FFFFFFF), Put32(zip, h.local + 22, 0x7FFFFFFF);
        break;
    default:
        break;
    }
    return zip;
}

// status stays -1 when popen fails or when the program does not exit normally. output holds stdout
// and stderr together.
struct Outcome {
    int status = -1;
    std::string output;
};

Outcome Gaugeshot(const std::string& dir, const std::string& archive) {
    const std::string command =
        "cd '" + dir + "' && '" GAUGESHOT_PROGRAM "' --archive '" + archive + "' -o shot.png 2>&1";
    Outcome run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    const int raw = pclose(pipe);
    // A run that did not exit normally, for example one killed by a signal, gives -1, which no
    // expectation accepts.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

class GaugeshotProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets its own directory, removed by TearDown, so a picture from an earlier test
        // cannot pass for this one's.
        dir = ScratchDir() + "gaugeshot";
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

TEST_F(GaugeshotProgram, NamesEachFailedCallAndStillWritesThePicture) {
    const struct {
        const char* name;
        Fault fault;
        const char* member;
        const char* reason; // in the engine's own words
    } cases[] = {
        {"bad CRC", Fault::BadCrc, "fond_cache_rouleau.png", "CrcMismatch"},
        {"encrypted", Fault::Encrypted, "cadre_rouleau.mesh", "Unsupported"},
        {"unknown compression", Fault::UnknownMethod, "fond_rouleau.png", "Unsupported"},
        {"oversize", Fault::Oversize, "horizon_rouleau.mesh", "TooLarge"},
        {"empty", Fault::Empty, "cache_rouleau.mesh", "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This removes the previous case's picture, so the checks below only see one written by
        // this run.
        fs::remove(fs::path(dir) / "shot.png");
        ASSERT_TRUE(WriteBytes(dir + "/gauge.zip", GaugeArchive(c.fault, c.member)));
        const Outcome run = Gaugeshot(dir, "gauge.zip");
        // Every broken-member run must exit with 3, even though the picture is still drawn.
        EXPECT_EQ(run.status, 3) << run.output;
        const std::string call =
            std::string(c.member).find(".png") != std::string::npos ? "LoadTexture(" : "LoadMesh(";
        const size_t line = run.output.find("gaugeshot: " + call);
        ASSERT_NE(line, std::string::npos) << run.output;
        // The message is cut at its newline. If there is none, find gives npos and substr takes
        // the rest of the output.
        const std::string said = run.output.substr(line, run.output.find('\n', line) - line);
        EXPECT_NE(said.find(std::string("\"") + c.member + "\""), std::string::npos) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        const Bytes png = ReadBytes(dir + "/shot.png");
        ASSERT_GT(png.size(), 8u) << "no picture written";
        // The file must start with the first four bytes of the PNG signature.
        EXPECT_EQ(std::memcmp(png.data(), "\x89PNG", 4), 0);
    }
}

TEST_F(GaugeshotProgram, SaysNothingAndExitsWithZeroWhenEverythingLoads) {
    // With Fault::None the named member is only looked up and never patched, so any member's name
    // serves.
    ASSERT_TRUE(WriteBytes(dir + "/gauge.zip", GaugeArchive(Fault::None, "cadre_rouleau.png")));
    const Outcome run = Gaugeshot(dir, "gauge.zip");
    EXPECT_EQ(run.status, 0);
    // Success must print nothing at all, on stderr as well as stdout.
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(fs::exists(fs::path(dir) / "shot.png"));
}

TEST_F(GaugeshotProgram, AMissingArchiveIsReportedWithEveryMemberItLeftOut) {
    const Outcome run = Gaugeshot(dir, "nowhere.zip");
    EXPECT_EQ(run.status, 3) << run.output;
    // A missing archive is reported once for the archive itself and again for the loads that
    // needed it; the first mesh's failed load stands for the rest.
    EXPECT_NE(run.output.find("gaugeshot: Add3DArchive(\"nowhere.zip\", 1) failed"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("gaugeshot: LoadMesh(0, \"horizon_rouleau.mesh\") failed"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(fs::exists(fs::path(dir) / "shot.png"));
}

} // namespace

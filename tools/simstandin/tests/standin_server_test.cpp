/*
 * Drives ServeMessage, the record-line helpers, RefuseMessage and StatusLine through batches built
 * by hand in a Block. A read record is a 12-byte header (type 1, offset, size), 4 zero bytes, then
 * `size` data bytes. A 16-bit write record is a 12-byte header (type 2, offset, size 2) followed
 * by its 2 bytes. End lays a 4-byte zero type. Each StandIn is value-initialized on the heap, so
 * its `sim` data, counters and record state start at zero; the heap also keeps the 64 KiB array
 * off the stack.
 */
#include "standin_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "standin_record.h"

namespace {

// Little-endian, the byte order in which the tests expect the server's fields to land.
uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A client's block with a few helpers to lay records and read results back.
class Block {
  public:
    explicit Block(size_t size = 0x8000) : bytes_(size, 0) {}
    // Remembers where this read's data begins (header plus 4 bytes) so that Data32 can read back
    // what the server filled in. bytes_ is indexed without bounds checks, so the records laid must
    // fit in the block.
    Block& Read(uint32_t offset, uint32_t size) {
        reads_.push_back(used_ + 16);
        Header(1, offset, size);
        Store32(&bytes_[used_ + 12], 0);
        used_ += 16 + size;
        return *this;
    }
    // No 4-byte gap here: the two data bytes follow the 12-byte header directly, 14 bytes in all.
    Block& Write16(uint32_t offset, uint16_t value) {
        Header(2, offset, 2);
        bytes_[used_ + 12] = uint8_t(value);
        bytes_[used_ + 13] = uint8_t(value >> 8);
        used_ += 14;
        return *this;
    }
    // used_ is not advanced, so nothing should be laid after End.
    Block& End() {
        Store32(&bytes_[used_], 0);
        return *this;
    }
    // Reads the first 4 data bytes of read number `read`. at() throws for a read that was never
    // laid.
    uint32_t Data32(size_t read) const { return Load32(&bytes_[reads_.at(read)]); }
    uint8_t* data() { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }

  private:
    void Header(uint32_t type, uint32_t offset, uint32_t size) {
        Store32(&bytes_[used_], type);
        Store32(&bytes_[used_ + 4], offset);
        Store32(&bytes_[used_ + 8], size);
    }
    std::vector<uint8_t> bytes_;
    std::vector<size_t> reads_;
    size_t used_ = 0;
};

class StandInTest : public ::testing::Test {
  protected:
    StandInTest() : standIn(new StandIn()) {}
    uint32_t Serve(Block& block, long long elapsedMicros = 0, ServeStats* served = nullptr) {
        return ServeMessage(standIn.get(), block.data(), block.size(), elapsedMicros, served);
    }
    // The write of 2002 at 0x330A covers the upper two bytes of the 32-bit field at 0x3308.
    Block Handshake(bool withWrite) {
        Block b;
        b.Read(0x3304, 4).Read(0x3308, 4);
        if (withWrite) b.Write16(0x330A, 2002);
        b.End();
        return b;
    }
    std::unique_ptr<StandIn> standIn;
};

// The first batch's read of 0x3308 returns 0xFADE0007 although its own write comes after it,
// because records are carried out in order. Afterwards the field holds 0x07D20007: 2002 is 0x07D2,
// stored in the high half while the low 0x0007 is kept. The second Serve stores the version again
// before its reads.
TEST_F(StandInTest, VersionsAreRefreshedBeforeEveryMessage) {
    standIn->options.simVersion = 0xFADE0007;
    Block first = Handshake(true);
    EXPECT_EQ(Serve(first), 1u);
    EXPECT_EQ(first.Data32(0), 0x19990005u);
    EXPECT_EQ(first.Data32(1), 0xFADE0007u);
    // The write of 2002 landed on the high half of the simulator version...
    EXPECT_EQ(Load32(standIn->sim + 0x3308), 0x07D20007u);
    // ...and the next message finds the version as it was.
    Block second = Handshake(false);
    EXPECT_EQ(Serve(second), 1u);
    EXPECT_EQ(second.Data32(1), 0xFADE0007u);
}

// With both versions 0 nothing refills `sim`, so the zero-initialized fields read 0. The second
// handshake finds 0x07D20000, which is only the first handshake's write of 2002.
TEST_F(StandInTest, AVersionOfZeroIsNeverFilled) {
    standIn->options.serverVersion = 0;
    standIn->options.simVersion = 0;
    Block first = Handshake(true);
    Serve(first);
    EXPECT_EQ(first.Data32(0), 0u);
    EXPECT_EQ(first.Data32(1), 0u);
    Block second = Handshake(false);
    Serve(second);
    EXPECT_EQ(second.Data32(0), 0u);
    // Only the client's own write is there to be read.
    EXPECT_EQ(second.Data32(1), 0x07D20000u);
}

// The one poll block is served again each time, so each Serve overwrites the previous values. In
// Fixed mode the 5 s of elapsed time has no effect, and the raw values come back as the same bit
// pattern as uint32.
TEST_F(StandInTest, AttitudeComesFromTheChosenSource) {
    Block poll;
    poll.Read(kPitchOffset, 4).Read(kBankOffset, 4).End();

    standIn->options.pitchRaw = -119304647;
    standIn->options.bankRaw = INT32_MIN;
    Serve(poll, 5000000);
    EXPECT_EQ(poll.Data32(0), uint32_t(-119304647));
    EXPECT_EQ(poll.Data32(1), 0x80000000u);

    standIn->options.attitude = AttitudeMode::Script;
    for (long long t : {0LL, 1300000LL, 2000000LL, 7700000LL}) {
        Serve(poll, t);
        const AttitudeRaw expected = ToRaw(ScriptedAttitude(double(t) / 1e6));
        EXPECT_EQ(poll.Data32(0), uint32_t(expected.pitch)) << t;
        EXPECT_EQ(poll.Data32(1), uint32_t(expected.bank)) << t;
    }

    // At 1 s, halfway between the samples at 0 and 2 s, the attitude is pitch -10 and bank 45.
    standIn->options.attitude = AttitudeMode::Csv;
    standIn->track = {{0.0, {0.0, 0.0}}, {2.0, {-20.0, 90.0}}};
    Serve(poll, 1000000);
    EXPECT_EQ(poll.Data32(0), uint32_t(DegreesToRaw(-10.0)));
    EXPECT_EQ(poll.Data32(1), uint32_t(DegreesToRaw(45.0)));

    // A step lasts from its first microsecond to the last one before the next.
    standIn->options.attitude = AttitudeMode::Steps;
    standIn->options.stepMs = 20;
    // At stepMs 20, 65000 µs is 3 whole steps (60000) plus 5000 µs, so step 3.
    for (const auto& [t, step] :
         {std::pair{0LL, 0u}, {19999LL, 0u}, {20000LL, 1u}, {65000LL, 3u}}) {
        Serve(poll, t);
        EXPECT_EQ(poll.Data32(0), uint32_t(SteppedAttitude(step).pitch)) << t;
        EXPECT_EQ(poll.Data32(1), uint32_t(SteppedAttitude(step).bank)) << t;
    }
}

// Three reads of 4, 4 and 2 bytes make 20 + 20 + 18 = 58 bytes, plus the end marker, 62. The
// handshake's two reads and one write make 20 + 20 + 14 = 54 bytes, plus 4, 58.
TEST_F(StandInTest, ReportsTheLengthOfWhatItServed) {
    // The gauge's poll and first handshake batches, as the record shows them: 58
    // and 54 bytes of records, each with its 4-byte end marker.
    Block poll;
    poll.Read(kPitchOffset, 4).Read(kBankOffset, 4).Read(0x0D0C, 2).End();
    ServeStats served{};
    EXPECT_EQ(Serve(poll, 0, &served), 1u);
    EXPECT_EQ(served.bytes, 62u);
    EXPECT_EQ(served.reads, 3u);
    EXPECT_EQ(served.writes, 0u);
    Block handshake = Handshake(true);
    EXPECT_EQ(Serve(handshake, 0, &served), 1u);
    EXPECT_EQ(served.bytes, 58u);
    EXPECT_EQ(served.reads, 2u);
    EXPECT_EQ(served.writes, 1u);
}

TEST_F(StandInTest, ChangeLinesFollowTheStepsOnceEach) {
    const long long start = 7000000;
    // The first call happens before Steps mode is set, so it writes nothing and leaves
    // changesRecorded at 0; step 0 still comes out below.
    EXPECT_EQ(TakeChangeLines(standIn.get(), start, 50000), "") << "not stepping";
    standIn->options.attitude = AttitudeMode::Steps;
    standIn->options.stepMs = 20;
    const auto line = [&](uint64_t step, long long at) {
        const AttitudeRaw a = SteppedAttitude(step);
        return ChangeLine(at, a.pitch, a.bank);
    };
    EXPECT_EQ(TakeChangeLines(standIn.get(), start, 0), line(0, 7000000));
    EXPECT_EQ(TakeChangeLines(standIn.get(), start, 19999), "");
    // Steps passed while nothing asked come out together, each at its own moment.
    EXPECT_EQ(TakeChangeLines(standIn.get(), start, 45000), line(1, 7020000) + line(2, 7040000));
    EXPECT_EQ(TakeChangeLines(standIn.get(), start, 45000), "");
    EXPECT_EQ(TakeChangeLines(standIn.get(), start, 60000), line(3, 7060000));
}

// A replayed track: each message whose attitude is new gets a change line, the
// holds none, and a source that only steps or stays still never writes one here.
TEST_F(StandInTest, ServedChangesOfAMovingSourceAreWrittenOnceEach) {
    // The Fixed and Steps calls return early and leave servedRecorded false, so the first Csv call
    // still writes its line.
    EXPECT_EQ(TakeServedChange(standIn.get(), 100, 0), "") << "fixed";
    standIn->options.attitude = AttitudeMode::Steps;
    EXPECT_EQ(TakeServedChange(standIn.get(), 100, 0), "") << "steps have lines of their own";

    standIn->options.attitude = AttitudeMode::Csv;
    // The track holds 5°, 5° from 0 to 1 s. At 1.5 s it is halfway to -20°, 95°, which gives -7.5°
    // and 50°.
    standIn->track = {{0.0, {5.0, 5.0}}, {1.0, {5.0, 5.0}}, {2.0, {-20.0, 95.0}}};
    const auto line = [](long long at, double pitch, double bank) {
        return ChangeLine(at, DegreesToRaw(pitch), DegreesToRaw(bank));
    };
    EXPECT_EQ(TakeServedChange(standIn.get(), 7000000, 0), line(7000000, 5.0, 5.0));
    EXPECT_EQ(TakeServedChange(standIn.get(), 7500000, 500000), "") << "held";
    EXPECT_EQ(TakeServedChange(standIn.get(), 8000000, 1000000), "") << "held to its end";
    EXPECT_EQ(TakeServedChange(standIn.get(), 8500000, 1500000), line(8500000, -7.5, 50.0));
    EXPECT_EQ(TakeServedChange(standIn.get(), 8500001, 1500001),
              ChangeLine(8500001, ToRaw(SampleTrack(standIn->track, 1.500001)).pitch,
                         ToRaw(SampleTrack(standIn->track, 1.500001)).bank))
        << "a microsecond later is a new attitude";

    // Changing the mode does not reset lastServed. The line comes because the scripted attitude at
    // 3 s differs from the last csv one.
    standIn->options.attitude = AttitudeMode::Script;
    const AttitudeRaw scripted = ToRaw(ScriptedAttitude(3.0));
    EXPECT_EQ(TakeServedChange(standIn.get(), 10000000, 3000000),
              ChangeLine(10000000, scripted.pitch, scripted.bank));
}

struct FaultWindow {
    uint32_t after, count;
    const char* faulty; // message i misbehaves when faulty[i] is 'x'
};

// For each window, six one-read polls are served with reply 5 and Tamper::FirstType. A faulty
// message must return 5 and leave the block's first word reading 7. Any other message returns 1
// and leaves the untouched read type, 1. The last window, {5, 4294967295u}, shows a count close to
// 2^32 causing no overflow. The reads are counted even on tampered messages, because tampering
// comes after the walk.
TEST(StandInFaults, MisbehaveFromTheirTurnForTheirCount) {
    const FaultWindow kWindows[] = {
        {0, 0, "xxxxxx"}, {2, 0, "..xxxx"}, {2, 1, "..x..."},
        {2, 3, "..xxx."}, {0, 2, "xx...."}, {5, 4294967295u, ".....x"},
    };
    for (const FaultWindow& w : kWindows) {
        auto standIn = std::make_unique<StandIn>();
        standIn->options.faultAfter = w.after;
        standIn->options.faultCount = w.count;
        standIn->options.reply = 5;
        standIn->options.tamper = Tamper::FirstType;
        for (uint32_t i = 0; i < 6; ++i) {
            const bool faulty = w.faulty[i] == 'x';
            EXPECT_EQ(FaultsDue(*standIn), faulty) << w.faulty << " message " << i;
            Block poll;
            poll.Read(kPitchOffset, 4).End();
            EXPECT_EQ(ServeMessage(standIn.get(), poll.data(), poll.size(), 0), faulty ? 5u : 1u)
                << w.faulty << " message " << i;
            EXPECT_EQ(Load32(poll.data()), faulty ? 7u : 1u) << w.faulty << " message " << i;
        }
        EXPECT_EQ(standIn->counters.exchanges, 6u);
        EXPECT_EQ(standIn->counters.reads, 6u);
    }
}

TEST_F(StandInTest, MalformedBatchesAreAnsweredZeroAndCounted) {
    standIn->options.pitchRaw = 1234;
    Block bad;
    bad.Read(kPitchOffset, 4);
    // Offset 20 is 16 header bytes plus 4 data bytes, exactly where End would put the marker.
    Store32(bad.data() + 20, 9); // an unknown type where the end marker belongs
    EXPECT_EQ(Serve(bad), 0u);
    EXPECT_EQ(bad.Data32(0), 1234u); // records before the bad one are carried out
    EXPECT_EQ(standIn->counters.malformed, 1u);
    EXPECT_EQ(standIn->counters.exchanges, 1u);
    EXPECT_EQ(standIn->counters.reads, 1u);
    // Refused messages have a counter of their own and leave exchanges and malformed as they were.
    EXPECT_EQ(RefuseMessage(standIn.get()), 0u);
    EXPECT_EQ(standIn->counters.refused, 1u);
}

TEST_F(StandInTest, ServesAShortBlockAndNoMoreThanAWholeOne) {
    // A 64-byte block is shorter than kServedBlockSize, so the walk is limited to its 64 bytes.
    Block shortBlock(64);
    shortBlock.Read(kPitchOffset, 4).Read(kBankOffset, 4).End();
    EXPECT_EQ(Serve(shortBlock), 1u);

    // Records up to byte 0x8000 and an end marker only after it: a server that
    // walked the whole mapping would take this for a good batch.
    Block large(0x9000);
    // 0x8000 / 16 = 2048 zero-size reads of 16 bytes each fill the first 0x8000 bytes exactly,
    // which puts End at 0x8000. The walk stops at kServedBlockSize, runs off the records before
    // reaching it, and reports the batch malformed.
    for (int i = 0; i < 0x8000 / 16; ++i)
        large.Read(0, 0);
    large.End();
    EXPECT_EQ(Serve(large), 0u);
    EXPECT_EQ(standIn->counters.malformed, 1u);
}

TEST(StatusLine, ReportsEveryCounter) {
    // Aggregate initialization follows the field order: exchanges, reads, writes, malformed,
    // refused. Elapsed time is printed with three decimals.
    const StandInCounters c{12, 30, 1, 2, 3};
    EXPECT_EQ(StatusLine(c, 1.5),
              "simstandin: exchanges=12 reads=30 writes=1 malformed=2 refused=3 elapsed=1.500s");
}

} // namespace

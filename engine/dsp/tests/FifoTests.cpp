/*
 * Tests a byte FIFO in two ways. FifoModel repeats each operation on a deque and compares counts,
 * bytes and positions after it; a table of hand-computed states and a long random run both go
 * through that class. The remaining tests use the FIFO directly: one without storage, and one with
 * a producer and a consumer thread that pass a rising sequence of 32-bit values through it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kmAudioEngine/CAudioFifo.h"

namespace {

constexpr uint64_t kCap = 48000;

// Drives a FIFO and a plain model of it side by side: every byte written carries the
// next value of a counter; the model keeps the bytes that were accepted, in order.
class FifoModel {
public:
    // Inside the initializers the name capacity means the parameter, so fifo gets its size
    // although it is initialized before the member of that name.
    explicit FifoModel(uint64_t capacity) : fifo(capacity), capacity(capacity) {}

    uint64_t Write(uint64_t count) {
        std::vector<uint8_t> data(count);
        // The counter also moves on for bytes the FIFO refuses, so refused bytes leave a gap in
        // the expected stream. After 47990 bytes, a write of 20 carries the values 49 to 68; if 10
        // fit, 49 to 58 are kept and the next write starts at 69.
        for (auto& b : data)
            b = static_cast<uint8_t>(next++ % 251);
        const uint64_t n = fifo.Write(data.data(), count);
        EXPECT_EQ(n, std::min(count, capacity - model.size()));
        model.insert(model.end(), data.begin(), data.begin() + static_cast<long>(n)); // the rest is dropped
        CheckInvariant();
        return n;
    }

    uint64_t Read(uint64_t count) {
        // One byte more than requested: out[count] must keep its 0xEE, and a read of 0 still gets
        // a real buffer.
        std::vector<uint8_t> out(count + 1, 0xEE);
        const uint64_t n = fifo.Read(out.data(), count);
        EXPECT_EQ(n, std::min<uint64_t>(count, model.size()));
        for (uint64_t i = 0; i < n; ++i) {
            // Stops at the first wrong byte, since one slip would otherwise report a failure for
            // nearly all the bytes after it.
            if (out[i] != model.front()) {
                ADD_FAILURE() << "byte " << i << " of a read of " << count << " differs";
                break;
            }
            model.pop_front();
        }
        EXPECT_EQ(out[count], 0xEE) << "read wrote past what it returned";
        CheckInvariant();
        return n;
    }

    uint64_t Discard(uint64_t count) {
        const uint64_t n = fifo.Discard(count);
        EXPECT_EQ(n, std::min<uint64_t>(count, model.size()));
        // Clamped to the model's size so that a wrong return value is reported above without
        // erasing past the end of the deque.
        model.erase(model.begin(), model.begin() + static_cast<long>(std::min<uint64_t>(n, model.size())));
        CheckInvariant();
        return n;
    }

    // Equal positions mean either empty or full, so the fill has to be checked as well. With a
    // capacity of 48000, read position 30000 and fill 30000, the write position must be 60000 %
    // 48000 = 12000.
    void CheckInvariant() {
        const auto s = fifo.GetState();
        EXPECT_EQ(s.fill, model.size());
        EXPECT_LT(s.readPosition, capacity);
        EXPECT_LT(s.writePosition, capacity);
        EXPECT_EQ((s.readPosition + s.fill) % capacity, s.writePosition);
    }

    CAudioFifo fifo;
    uint64_t capacity;
    std::deque<uint8_t> model;
    uint64_t next = 0;
};

// One table row: the request, the count it must return and the exact state it must leave. The
// positions are worked out for a capacity of kCap: a read of 25000 from position 30000 ends at
// 55000 - 48000 = 7000.
struct Op {
    char kind; // 'W' write, 'R' read, 'D' discard
    uint64_t count;
    uint64_t result;
    uint64_t readPos, writePos, fill; // state after the operation
};

struct FifoCase {
    std::string name;
    std::vector<Op> ops;
};

TEST(AudioFifo, OperationTable) {
    const FifoCase cases[] = {
        {"full FIFO stores nothing more",
         {{'W', 48000, 48000, 0, 0, 48000}, {'W', 1, 0, 0, 0, 48000}, {'W', 5000, 0, 0, 0, 48000}}},
        {"drop of the newest part of a write",
         {{'W', 47990, 47990, 0, 47990, 47990},
          {'W', 20, 10, 0, 0, 48000},
          {'R', 48000, 48000, 0, 0, 0}}}, // the read checks that the first 10 of the 20 were kept
        {"write across the end is split; the write position is what went to the start",
         {{'W', 47000, 47000, 0, 47000, 47000},
          {'R', 47000, 47000, 47000, 47000, 0},
          {'W', 3000, 3000, 47000, 2000, 3000},
          {'R', 3000, 3000, 2000, 2000, 0}}},
        {"read across the end",
         {{'W', 40000, 40000, 0, 40000, 40000},
          {'R', 30000, 30000, 30000, 40000, 10000},
          {'W', 20000, 20000, 30000, 12000, 30000},
          {'R', 25000, 25000, 7000, 12000, 5000}}},
        {"short read returns what is there and empties the FIFO",
         {{'W', 1000, 1000, 0, 1000, 1000}, {'R', 1920, 1000, 1000, 1000, 0}, {'R', 1920, 0, 1000, 1000, 0}}},
        {"positions return to 0 at the end",
         {{'W', 48000, 48000, 0, 0, 48000}, {'R', 48000, 48000, 0, 0, 0}}},
        {"discard across the end skips what the next read would have returned",
         {{'W', 40000, 40000, 0, 40000, 40000},
          {'R', 30000, 30000, 30000, 40000, 10000},
          {'W', 20000, 20000, 30000, 12000, 30000},
          {'D', 25000, 25000, 7000, 12000, 5000},
          {'R', 5000, 5000, 12000, 12000, 0}}},
        {"discard of more than the fill empties the FIFO",
         {{'W', 100, 100, 0, 100, 100}, {'D', 500, 100, 100, 100, 0}, {'D', 1, 0, 100, 100, 0}}},
        {"counts of 0", {{'W', 0, 0, 0, 0, 0}, {'R', 0, 0, 0, 0, 0}, {'D', 0, 0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model per case, so each one starts empty with both positions at 0, as its first
        // row assumes.
        FifoModel m(kCap);
        int step = 0;
        for (const auto& op : c.ops) {
            SCOPED_TRACE("operation " + std::to_string(step++));
            const uint64_t n = op.kind == 'W'   ? m.Write(op.count)
                               : op.kind == 'R' ? m.Read(op.count)
                                                : m.Discard(op.count);
            EXPECT_EQ(n, op.result);
            const auto s = m.fifo.GetState();
            EXPECT_EQ(s.readPosition, op.readPos);
            EXPECT_EQ(s.writePosition, op.writePos);
            EXPECT_EQ(s.fill, op.fill);
        }
    }
}

TEST(AudioFifo, RandomOperationsMatchTheModel) {
    for (uint64_t capacity : {uint64_t(4800), uint64_t(7), uint64_t(1)}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        FifoModel m(capacity);
        std::mt19937 rng(1234);
        // Sizes run from 0 to about one and a half capacities, so requests larger than the FIFO
        // occur too: up to 7202 for 4800, 12 for 7 and 3 for 1. With capacity 1 both positions
        // stay 0 and only the fill changes.
        std::uniform_int_distribution<uint64_t> size(0, capacity + capacity / 2 + 2);
        // Ends at the first failure, because once FIFO and model disagree the later comparisons
        // mean nothing. The fixed seed makes the sequence repeatable.
        for (int i = 0; i < 3000 && !::testing::Test::HasFailure(); ++i) {
            switch (rng() % 3) {
            case 0:
                m.Write(size(rng));
                break;
            case 1:
                m.Read(size(rng));
                break;
            default:
                m.Discard(size(rng));
                break;
            }
        }
    }
}

TEST(AudioFifo, WithoutStorageStoresAndReturnsNothing) {
    // Used without FifoModel, whose invariant takes a remainder by the capacity and so cannot work
    // with 0.
    CAudioFifo fifo(0);
    EXPECT_FALSE(fifo.IsAllocated());
    uint8_t buf[16] = {};
    EXPECT_EQ(fifo.Write(buf, sizeof buf), 0u);
    EXPECT_EQ(fifo.Read(buf, sizeof buf), 0u);
}

// One producer and one consumer at full speed (run under ThreadSanitizer in the
// sanitizer build). The producer moves on only by what the FIFO accepted, so the
// consumer must see every value exactly once, in order, never a torn one.
TEST(AudioFifo, ProducerAndConsumerStress) {
    CAudioFifo fifo(kCap);
    constexpr uint32_t kValues = 2000000;
    // Set by either thread to end both loops; without it the producer would keep retrying on a
    // full FIFO after the consumer had given up.
    std::atomic<bool> failed{false};
    std::thread producer([&] {
        std::mt19937 rng(7);
        uint32_t next = 0;
        uint32_t chunk[700];
        while (next < kValues && !failed) {
            // At most 700 values, the size of chunk, and never beyond kValues, so the sequence
            // ends exactly there.
            const uint32_t n = std::min<uint32_t>(1 + rng() % 700, kValues - next);
            for (uint32_t i = 0; i < n; ++i)
                chunk[i] = next + i;
            const uint64_t stored = fifo.Write(chunk, n * 4);
            // Both sides ask for multiples of 4 bytes and kCap is one too, so the free space
            // should always hold whole values and a partial write should never split one.
            if (stored % 4 != 0)
                failed = true;
            // Values that did not fit are generated again on the next round: if 400 of 2800 bytes
            // are stored, next moves on by 100.
            next += static_cast<uint32_t>(stored / 4);
            if (stored == 0)
                std::this_thread::yield();
        }
    });
    uint32_t expected = 0;
    uint32_t buf[480];
    // The consumer has its own generator, as a shared one would itself be a data race.
    std::mt19937 rng(11);
    while (expected < kValues && !failed) {
        const uint64_t got = fifo.Read(buf, 4 * (1 + rng() % 480));
        ASSERT_EQ(got % 4, 0u);
        for (uint64_t i = 0; i < got / 4; ++i) {
            if (buf[i] != expected) {
                failed = true;
                ADD_FAILURE() << "expected " << expected << ", read " << buf[i];
                break;
            }
            ++expected;
        }
        if (got == 0)
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(expected, kValues);
    // Read only after the join, when no thread can change the state; anything left would be data
    // beyond the last expected value.
    EXPECT_EQ(fifo.GetState().fill, 0u);
}

} // namespace

// SPDX-License-Identifier: MIT
// The whole-buffer scans: every implementation against the plain one and against plain searches,
// on buffers that hold the bytes that stop a scan at every place.

#include "textio/callerlog/line_blocks.h"

#include <gtest/gtest.h>

#include <random>

namespace tovik::textio {
namespace {

// A buffer with room before and after its bytes, as scans may read there.
struct padded {
    // The storage starts as zeros, so what a scan reads outside the copied bytes is NUL and the
    // same on each run.
    explicit padded(const std::string& bytes) : storage(scan_padding_before + bytes.size() + scan_padding_after, 0) {
        std::copy(bytes.begin(), bytes.end(), storage.begin() + scan_padding_before);
    }
    // Points past the front padding, so index 0 is the first real byte; the pointer holds only
    // while this object lives.
    const unsigned char* data() const { return storage.data() + scan_padding_before; }
    std::vector<unsigned char> storage;
};

TEST(KeyProbe, TakesTheFirstByteThenLettersAndDigitsBeforeSeparators) {
    // Offset 0 is the key's first byte. The next two pass over the separator at 2 and settle on
    // the digits at 1 and 3.
    key_probe date("02-14-92");
    EXPECT_EQ(date.offset(0), 0u);
    EXPECT_EQ(date.offset(1), 1u);
    EXPECT_EQ(date.offset(2), 3u);
    // The one letter, at 3, comes before the separators although it stands last; the third offset
    // then has to be a separator, here the one at 2.
    key_probe spaced("- -A");
    EXPECT_EQ(spaced.offset(1), 3u);
    EXPECT_EQ(spaced.offset(2), 2u);
    // A key of one byte has nothing further to probe, so the other offsets fall back to 0 and stay
    // inside the key.
    key_probe one("X");
    EXPECT_EQ(one.offset(1), 0u);
    EXPECT_EQ(one.offset(2), 0u);
}

// The run takes the last form listed, which every test here holds to the plain one; on x86-64 and
// on 64-bit ARM that is always a vector form (SSE2 or AVX2, NEON), and on 32-bit ARM NEON where the
// processor has it.
TEST(BlockScanners, TheFastestIsTheLastOfThoseTested) {
    std::vector<const block_scanner*> scanners = runnable_block_scanners();
    ASSERT_FALSE(scanners.empty());
    // The tests below take the front entry as their reference, so the plain form has to stay
    // first.
    EXPECT_STREQ(scanners.front()->name, "plain");
    EXPECT_EQ(&fastest_block_scanner(), scanners.back());
#if defined(__x86_64__)
    EXPECT_STRNE(fastest_block_scanner().name, "plain");
#elif defined(__aarch64__)
    EXPECT_STREQ(fastest_block_scanner().name, "neon");
#endif
}

TEST(BlockScanners, FindKeyAsAPlainSearch) {
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string key;
        std::size_t key_length = 1 + random() % (round % 5 == 0 ? 40 : 9);
        // Four symbols, with letters, a digit and a separator among them, make partial matches
        // frequent.
        for (std::size_t index = 0; index < key_length; ++index) key += "ab-9"[random() % 4];
        std::string text;
        std::size_t length = random() % 200;
        for (std::size_t index = 0; index < length; ++index) text += "ab-9"[random() % 4];
        // The length check keeps the unsigned subtraction from wrapping. The + 1 lets the key end
        // on the text's last byte: length 10 and key 4 give starts 0 to 6.
        if (random() % 2 == 0 && length >= key_length)
            text.replace(random() % (length - key_length + 1), key_length, key);
        key_probe probe(key);
        // find gives npos when the key is absent; the minimum turns that into the text's size,
        // which is how find_key reports no match.
        std::size_t expected = std::min(text.find(key), text.size());
        for (const block_scanner* scanner : runnable_block_scanners()) {
            // An exact-size copy: a search that reads past the text shows under the sanitizers.
            std::vector<unsigned char> exact(text.begin(), text.end());
            ASSERT_EQ(scanner->find_key(exact.data(), exact.size(), probe), expected)
                << scanner->name << " key " << key << " in " << text;
        }
    }
}

TEST(BlockScanners, FindLineByteFindsEachLineByte) {
    for (char special : {'\r', '\n', '\0', '\x1A'}) {
        for (std::size_t place = 0; place < 100; ++place) {
            std::string text(100, 'x');
            text[place] = special;
            for (const block_scanner* scanner : runnable_block_scanners()) {
                std::vector<unsigned char> exact(text.begin(), text.end());
                // With the size cut to place, the range holds nothing but x, and the result is the
                // size itself; place 0 tries an empty range.
                EXPECT_EQ(scanner->find_line_byte(exact.data(), place), place) << scanner->name;
                EXPECT_EQ(scanner->find_line_byte(exact.data(), exact.size()), place) << scanner->name;
            }
        }
    }
}

TEST(BlockScanners, CountCleanLinesAsThePlainOne) {
    std::mt19937 random(11);
    const std::string key = "02-14-92";
    key_probe probe(key);
    for (int round = 0; round < 400; ++round) {
        std::string bytes;
        std::size_t length = random() % 9000;
        while (bytes.size() < length) {
            std::string line(random() % (round % 7 == 0 ? 3000 : 90), 'L');
            if (random() % 30 == 0) line += key;
            // The key without its second byte: a near miss that agrees at the first byte and must
            // not stop the count.
            if (random() % 50 == 0) line += "0-14-92";
            bytes += line + (random() % 10 == 0 ? "\r" : "\r\n");
        }
        // Overwrites one byte in a third of the rounds; the empty check avoids a modulo by zero.
        if (round % 3 == 0 && !bytes.empty()) bytes[random() % bytes.size()] = "\n\0\x1A\x02\r"[random() % 5];
        padded buffer(bytes);
        clean_lines expected =
            runnable_block_scanners().front()->count_clean_lines(buffer.data(), 0, bytes.size(), probe);
        for (const block_scanner* scanner : runnable_block_scanners()) {
            // The second start is where the plain count from 0 stopped, so scans are also tried
            // from uneven places and from right at the byte that stopped them.
            for (std::size_t from : {std::size_t{0}, expected.next}) {
                // The reference is counted anew for each start, since expected holds good only for
                // a start at 0.
                clean_lines plain =
                    runnable_block_scanners().front()->count_clean_lines(buffer.data(), from, bytes.size(), probe);
                clean_lines got = scanner->count_clean_lines(buffer.data(), from, bytes.size(), probe);
                ASSERT_EQ(got.lines, plain.lines) << scanner->name << " round " << round;
                ASSERT_EQ(got.next, plain.next) << scanner->name << " round " << round;
                ASSERT_EQ(got.stop, plain.stop) << scanner->name << " round " << round;
            }
        }
    }
}

TEST(BlockScanners, StopsWhereTheRulesAreNeeded) {
    struct row {
        const char* name;
        std::string bytes;
        std::uint64_t lines;
    };
    std::string lines_of_64;
    // 62 letters and CR LF make 64 bytes, so line n starts at 64 * n and the whole is 4096 bytes.
    for (int line = 0; line < 64; ++line) lines_of_64 += std::string(62, 'A') + "\r\n";
    // A line that ends with the buffer is not counted: 4097 CRs give 4096, and 64 lines give 63.
    // Elsewhere the count is of the whole lines before the stop: a NUL at 200 follows three lines
    // (192 bytes), and a key at 70 follows one.
    const std::vector<row> rows = {
        {"nothing but CR", std::string(4097, '\r'), 4096},
        {"lines of 64 bytes", lines_of_64, 63},
        {"a NUL in the fourth chunk", lines_of_64.substr(0, 200) + '\0' + lines_of_64, 3},
        {"an LF at the start", "\n" + lines_of_64, 0},
        {"the key in the second chunk", lines_of_64.substr(0, 70) + "02-14-92" + lines_of_64, 1},
        {"a block of 2048 bytes without CR", "A\r\n" + std::string(4200, 'A') + "\r\n", 1},
    };
    key_probe probe("02-14-92");
    for (const row& r : rows) {
        padded buffer(r.bytes);
        for (const block_scanner* scanner : runnable_block_scanners()) {
            EXPECT_EQ(scanner->count_clean_lines(buffer.data(), 0, r.bytes.size(), probe).lines, r.lines)
                << r.name << " " << scanner->name;
        }
    }
}

}  // namespace
}  // namespace tovik::textio

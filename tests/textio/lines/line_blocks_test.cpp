// SPDX-License-Identifier: MIT
// The whole-buffer scans: every implementation against the plain one and against plain searches,
// on buffers that hold the bytes that stop a scan at every place.

#include "textio/lines/line_blocks.h"

#include <gtest/gtest.h>

#include <random>

namespace tovik::textio {
namespace {

// A buffer with room before and after its bytes, as scans may read there.
struct padded {
    // Vector scans may read whole blocks that begin before the data or run past its end, so the
    // storage keeps zeroed room on both sides and the bytes start after the front room.
    explicit padded(const std::string& bytes) : storage(scan_padding_before + bytes.size() + scan_padding_after, 0) {
        std::copy(bytes.begin(), bytes.end(), storage.begin() + scan_padding_before);
    }
    const unsigned char* data() const { return storage.data() + scan_padding_before; }
    std::vector<unsigned char> storage;
};

// A probe picks three places of the key to compare first. The third prefers a letter or digit over
// a separator: in 02-14-92 the byte at 2 is a dash, so offset 3 is taken. Where just separators
// remain, as in "- -", it stays at 2, and a one-byte key uses offset 0 for all three, so no offset
// lies outside the key.
TEST(KeyProbe, TakesTheFirstTwoBytesThenALetterOrDigitBeforeSeparators) {
    key_probe date("02-14-92");
    EXPECT_EQ(date.offset(0), 0u);
    EXPECT_EQ(date.offset(1), 1u);
    EXPECT_EQ(date.offset(2), 3u);
    key_probe spaced("- -A");
    EXPECT_EQ(spaced.offset(1), 1u);
    EXPECT_EQ(spaced.offset(2), 3u);
    key_probe separated("- -");
    EXPECT_EQ(separated.offset(2), 2u);
    key_probe one("X");
    EXPECT_EQ(one.offset(1), 0u);
    EXPECT_EQ(one.offset(2), 0u);
}

// The run takes the last form listed, which every test here holds to the plain one; on x86-64 and
// on 64-bit ARM that is always a vector form (SSE2 or AVX2, NEON), and on 32-bit ARM NEON where the
// processor has it.
TEST(BlockScanners, TheFastestIsTheLastOfThoseTested) {
    // The order of the list matters to the other tests: the plain form comes first and serves as
    // their reference, and the last is the one a run uses.
    std::vector<const block_scanner*> scanners = runnable_block_scanners();
    ASSERT_FALSE(scanners.empty());
    EXPECT_STREQ(scanners.front()->name, "plain");
    EXPECT_EQ(&fastest_block_scanner(), scanners.back());
#if defined(__x86_64__)
    EXPECT_STRNE(fastest_block_scanner().name, "plain");
#elif defined(__aarch64__)
    EXPECT_STREQ(fastest_block_scanner().name, "neon");
#endif
}

// Keys and texts are drawn from four characters, so partial matches are frequent and a search that
// trusts its probe bytes without comparing the whole key would fail. The fixed seed repeats the
// same rounds in each run.
TEST(BlockScanners, FindKeyAsAPlainSearch) {
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string key;
        // Every fifth round allows keys of up to 40 bytes, the others up to 9, so that keys longer
        // than a 16-byte or 32-byte vector occur too.
        std::size_t key_length = 1 + random() % (round % 5 == 0 ? 40 : 9);
        for (std::size_t index = 0; index < key_length; ++index) key += "ab-9"[random() % 4];
        std::string text;
        std::size_t length = random() % 200;
        for (std::size_t index = 0; index < length; ++index) text += "ab-9"[random() % 4];
        // About half the rounds plant the key where it fits. The last possible start counts as
        // well: a text of 10 and a key of 4 give the starts 0 to 6.
        if (random() % 2 == 0 && length >= key_length)
            text.replace(random() % (length - key_length + 1), key_length, key);
        key_probe probe(key);
        // The scanners report a missing key as the length of the text, while the string search
        // gives npos, so the smaller of the two is the expected result. A text shorter than the
        // key, or empty, falls under the same rule.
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
                // The range ends just before the special byte, so the scan must return the length
                // it was given and not a hit that a wide read picked up beyond it.
                EXPECT_EQ(scanner->find_line_byte(exact.data(), place), place) << scanner->name;
                EXPECT_EQ(scanner->find_line_byte(exact.data(), exact.size()), place) << scanner->name;
            }
        }
    }
}

// Random logs of both line ends, with bytes that stop a scan (or pass it only in one place) put
// in at random, and keys whose first byte is one of them, each counted from line starts and from
// places around the chunk edges.
TEST(BlockScanners, CountCleanLinesAsThePlainOne) {
    std::mt19937 random(11);
    // The length is given because the text holds a NUL, which would otherwise end it after two
    // bytes.
    const std::string odd_bytes("\n\r\0\x1A\x02\x08\x10\x12\x18 \"(*", 13);
    const std::vector<std::string> keys = {"02-14-92", " 14-92", std::string("\x02X-", 3), "*A", "(", "\x10\x12"};
    for (line_ends ends : {line_ends::carriage_return, line_ends::line_feed}) {
        for (int round = 0; round < 600; ++round) {
            const std::string& key = keys[static_cast<std::size_t>(round) % keys.size()];
            key_probe probe(key, ends);
            std::string bytes;
            std::size_t length = random() % 9000;
            while (bytes.size() < length) {
                // Every seventh round draws lines of up to 2999 bytes, so that long stretches
                // without a line end occur.
                std::string line(random() % (round % 7 == 0 ? 3000 : 90), 'L');
                if (random() % 30 == 0) line += key;
                // A near miss: it shares its tail with the first key but lacks the 2, so a scanner
                // must not take it for the key.
                if (random() % 50 == 0) line += "0-14-92";
                if (random() % 40 == 0)
                    line.insert(random() % (line.size() + 1), 1, odd_bytes[random() % odd_bytes.size()]);
                // Both modes mix in the other form of line end: a lone CR about once in ten lines,
                // or a CR before the LF about once in three.
                const char* line_end = ends == line_ends::carriage_return ? (random() % 10 == 0 ? "\r" : "\r\n")
                                                                          : (random() % 3 == 0 ? "\r\n" : "\n");
                bytes += line + line_end;
            }
            // The byte replaced may be part of a line end, which joins two lines or splits a pair.
            if (round % 3 == 0 && !bytes.empty())
                bytes[random() % bytes.size()] = odd_bytes[random() % odd_bytes.size()];
            padded buffer(bytes);
            const block_scanner& plain_scanner = *runnable_block_scanners().front();
            clean_lines first = plain_scanner.count_clean_lines(buffer.data(), 0, bytes.size(), probe);
            // Scans restart at the places the first one reported and next to the 64-byte edges, so
            // they also begin inside lines and on the byte that stopped the first scan.
            for (std::size_t from : {std::size_t{0}, first.next, std::size_t{1}, std::size_t{63}, std::size_t{64},
                                     std::size_t{65}, first.stop, first.stop + 1}) {
                // Short buffers do not reach all of these places, and a stop at the very end puts
                // the place after it outside.
                if (from > bytes.size()) continue;
                clean_lines plain = plain_scanner.count_clean_lines(buffer.data(), from, bytes.size(), probe);
                for (const block_scanner* scanner : runnable_block_scanners()) {
                    clean_lines got = scanner->count_clean_lines(buffer.data(), from, bytes.size(), probe);
                    const std::string where = std::string(scanner->name) + " round " + std::to_string(round) +
                                              " from " + std::to_string(from) +
                                              (ends == line_ends::line_feed ? " LF" : " CR");
                    ASSERT_EQ(got.lines, plain.lines) << where;
                    ASSERT_EQ(got.next, plain.next) << where;
                    ASSERT_EQ(got.stop, plain.stop) << where;
                }
            }
        }
    }
}

// Each row gives the number of lines counted and the start of the first line that was not. With
// the key at byte 124, the line of bytes 0 to 63 is counted and the scan goes back to 64, the
// start of the line holding the key, so that line is left whole for the full rules.
TEST(BlockScanners, StopsWhereTheRulesAreNeeded) {
    struct row {
        const char* name;
        line_ends ends;
        std::string bytes;
        std::uint64_t lines;
        std::size_t next;
    };
    constexpr line_ends cr = line_ends::carriage_return;
    constexpr line_ends lf = line_ends::line_feed;
    std::string lines_of_64;
    std::string lf_lines_of_64;
    // Both buffers hold 4096 bytes in 64-byte lines, so line starts fall on chunk edges. The last
    // line ends with the buffer and is not counted: 63 lines, next at 4032.
    for (int line = 0; line < 64; ++line) {
        lines_of_64 += std::string(62, 'A') + "\r\n";
        lf_lines_of_64 += std::string(63, 'A') + "\n";
    }
    const std::string half = lines_of_64.substr(0, 128);
    constexpr std::size_t line = 64;
    const std::string lf_half = lf_lines_of_64.substr(0, 128);
    // The two modes differ on what may follow a line end. After a CR, a NUL in place of the LF is
    // passed over: two lines and then 64 more, less the last, give 65. After an LF, a NUL stops
    // the scan at 128. A blank stops it after a CR but not after an LF, and CRs are plain data in
    // an LF log, so 100 of them and an LF make one line of 101 bytes.
    const std::vector<row> rows = {
        {"nothing but CR", cr, std::string(4097, '\r'), 4096, 4096},
        {"lines of 64 bytes", cr, lines_of_64, 63, 63 * line},
        {"a NUL in the fourth chunk", cr, lines_of_64.substr(0, 200) + '\0' + lines_of_64, 3, 192},
        {"a NUL right after a CR", cr, half.substr(0, 127) + '\0' + lines_of_64, 65, 65 * line},
        {"an LF at the start", cr, "\n" + lines_of_64, 0, 0},
        {"a blank right after a CR", cr, half + "A\r B" + lines_of_64, 2, 128},
        {"a Ctrl-Z right after a CR", cr, half + "A\r\x1A" + lines_of_64, 2, 128},
        {"a control byte in the third chunk", cr, half + "\x08" + lines_of_64, 2, 128},
        {"the key in the second chunk", cr, lines_of_64.substr(0, 70) + "02-14-92" + lines_of_64, 1, 64},
        {"the key across a chunk edge", cr, lines_of_64.substr(0, 124) + "02-14-92" + lines_of_64, 1, 64},
        // The key's place is judged with the chunk after it: the line before it is counted.
        {"the key at a chunk's last byte", cr, lines_of_64.substr(0, 127) + "02-14-92" + lines_of_64, 2, 127},
        {"the key at the first byte", cr, "02-14-92" + lines_of_64, 0, 0},
        {"a block of 2048 bytes without CR", cr, "A\r\n" + std::string(4200, 'A') + "\r\n", 1, 3},
        {"nothing but LF", lf, std::string(4097, '\n'), 4096, 4096},
        {"LF lines of 64 bytes", lf, lf_lines_of_64, 63, 63 * line},
        {"a CR before each LF", lf, lines_of_64, 63, 63 * line},
        {"CRs that are data", lf, std::string(100, '\r') + "\n" + lf_lines_of_64, 64, 101 + 63 * line},
        {"an LF at the start, an empty line", lf, "\n" + lf_lines_of_64, 64, 1 + 63 * line},
        {"a blank after each LF", lf, std::string(64, ' ') + "\n" + lf_lines_of_64, 64, 65 + 63 * line},
        {"a NUL right after an LF", lf, lf_half + '\0' + lf_lines_of_64, 2, 128},
        {"a Ctrl-Z in the third chunk", lf, lf_half + "A\x1A" + lf_lines_of_64, 2, 128},
        {"the key in an LF log", lf, lf_half + "02-14-92" + lf_lines_of_64, 2, 128},
        {"a block of 2048 bytes without LF", lf, "A\n" + std::string(4200, 'A') + "\n", 1, 2},
    };
    for (const row& r : rows) {
        key_probe probe("02-14-92", r.ends);
        padded buffer(r.bytes);
        for (const block_scanner* scanner : runnable_block_scanners()) {
            clean_lines got = scanner->count_clean_lines(buffer.data(), 0, r.bytes.size(), probe);
            EXPECT_EQ(got.lines, r.lines) << r.name << " " << scanner->name;
            EXPECT_EQ(got.next, r.next) << r.name << " " << scanner->name;
        }
    }
}

}  // namespace
}  // namespace tovik::textio

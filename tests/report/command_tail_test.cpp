// SPDX-License-Identifier: MIT
#include "report/command_tail.h"

#include <gtest/gtest.h>

#include "errors/run_error.h"

namespace tovik {
namespace {

// Checks how a command line becomes a log path and a date key. The arguments are first joined into
// one tail, and the tail is then cut in two from its end, so tests of the cut start from tails
// already joined and in capitals. Most checks are tables of inputs with exact expected texts,
// where blanks count as characters. The last two tests cover the yes-or-no questions asked about a
// whole tail or a single word.
std::string tail_of(std::vector<std::string_view> arguments) { return take_command_tail(arguments); }

// One blank goes between arguments, and blanks are dropped only at the front of the joined text:
// the blank ending "CALLERS.LOG " stays and gives two in a row. A tab is not a blank here and is
// kept. Only ASCII letters are raised, so the bytes E4 and FC pass unchanged while z becomes Z.
TEST(TakeCommandTail, JoinsSkipsLeadingBlanksCapitalisesAndStopsAtCrOrNul) {
    struct row {
        std::vector<std::string_view> arguments;
        std::string tail;
    };
    const std::vector<row> rows = {
        {{"CALLERS.LOG", "02-14-92"}, "CALLERS.LOG 02-14-92"},
        {{"callers.log", "02-14-92"}, "CALLERS.LOG 02-14-92"},
        {{"   CALLERS.LOG", "02-14-92"}, "CALLERS.LOG 02-14-92"},
        {{"\tCALLERS.LOG", "02-14-92"}, "\tCALLERS.LOG 02-14-92"},
        {{"CALLERS.LOG ", "02-14-92 "}, "CALLERS.LOG  02-14-92 "},
        {{}, ""},
        {{"", "  "}, ""},
        {{"feb14-92"}, "FEB14-92"},
        {{"ab\rcd"}, "AB"},
        {{std::string_view("ab\0cd", 5)}, "AB"},
        {{"\xe4\xfc-z"}, "\xe4\xfc-Z"},
    };
    for (const row& r : rows) EXPECT_EQ(tail_of(r.arguments), r.tail);
}

TEST(TakeCommandTail, HasNoLengthCap) {
    // 200 characters of name, one joining blank and 8 of date make the 209 expected below.
    std::string long_name(200, 'a');
    EXPECT_EQ(tail_of({long_name, "02-14-92"}).size(), 209u);
}

// The last eight characters are the key, the one before them is dropped whatever it is, and the
// rest is the path. "CALLERS.LOG02-14-92" therefore loses its G and leaves "CALLERS.LO", and the
// nine characters of "X02-14-92" leave an empty path.
TEST(SplitCommandTail, CutsByPositionFromTheEnd) {
    struct row {
        std::string tail;
        std::string date_key;
        std::string log_path;
    };
    const std::vector<row> rows = {
        {"CALLERS.LOG 02-14-92", "02-14-92", "CALLERS.LOG"},
        {"\tCALLERS.LOG 02-14-92", "02-14-92", "\tCALLERS.LOG"},
        {"CALLERS.LOG  02-14-92", "02-14-92", "CALLERS.LOG "},
        {"CALLERS.LOG02-14-92", "02-14-92", "CALLERS.LO"},
        {"CALLERS.LOG 02-14-92 ", "2-14-92 ", "CALLERS.LOG "},
        {"CALLERS.LOG 02-14-19921", "14-19921", "CALLERS.LOG 02"},
        {"CALLERS.LOG 02-14-1992 ", "14-1992 ", "CALLERS.LOG 02"},
        {"CALLERS.LOG 2-14-92", " 2-14-92", "CALLERS.LO"},
        {"X02-14-92", "02-14-92", ""},
        {"CALLERS.LOG FEB14-92", "FEB14-92", "CALLERS.LOG"},
        {std::string(117, 'A') + " 02-14-92", "02-14-92", std::string(117, 'A')},
    };
    for (const row& r : rows) {
        split_tail parts = split_command_tail(r.tail);
        EXPECT_EQ(parts.date_key, r.date_key) << r.tail;
        EXPECT_EQ(parts.log_path, r.log_path) << r.tail;
    }
}

TEST(SplitCommandTail, FewerThanNineOrMoreThan32767CharactersIsIllegalFunctionCall) {
    // The longest tail accepted: 32758 characters of path, the dropped blank and 8 of key are
    // 32767.
    EXPECT_EQ(split_command_tail(std::string(32758, 'A') + " 02-14-92").log_path.size(), 32758u);
    // "02-14-92" has eight characters, one short of the nine a cut needs; 32768 is the first
    // length too long.
    for (const std::string& tail :
         {std::string(), std::string("X"), std::string("02-14-92"), std::string(32768, 'A'), std::string(40000, 'A')}) {
        try {
            split_command_tail(tail);
            // Without this line a split that returned normally would pass the test unnoticed.
            ADD_FAILURE() << "no failure for a tail of " << tail.size();
        } catch (const RunError& failure) {
            EXPECT_EQ(failure.number, 5);
        }
    }
}

// A long date or a named day after the last blank is the key whole; anything near one is cut by
// position as before.
TEST(SplitCommandTail, ALongDateOrANamedDayLastIsTheKeyWhole) {
    // The day after a leap day, so YESTERDAY has to step back over a month's end to 02-29-28.
    // Named days become keys with a two-digit year.
    const platform::local_date today{2028, 3, 1};
    struct row {
        std::string tail;
        std::string date_key;
        std::string log_path;
    };
    // Only the last blank is taken away before a whole key, so a second blank stays on the path. A
    // near miss falls back to eight characters: "CALLERS.LOG TODAYS" gives the key "G TODAYS",
    // drops the O and leaves "CALLERS.L".
    const std::vector<row> rows = {
        {"CALLERS.LOG 02-14-1992", "02-14-1992", "CALLERS.LOG"},
        {"CALLERS.LOG 2-14-1992", "2-14-1992", "CALLERS.LOG"},
        {"CALLERS.LOG 1992-02-14", "1992-02-14", "CALLERS.LOG"},
        {"CALLERS.LOG 02/14/1992", "02/14/1992", "CALLERS.LOG"},
        {"CALLERS.LOG 14.02.1992", "14.02.1992", "CALLERS.LOG"},
        {"/SRV/MY LOGS/CALLERS.LOG 1992-2-14", "1992-2-14", "/SRV/MY LOGS/CALLERS.LOG"},
        {"CALLERS.LOG  02-14-1992", "02-14-1992", "CALLERS.LOG "},
        {"X 02-14-1992", "02-14-1992", "X"},
        {"CALLERS.LOG TODAY", "03-01-28", "CALLERS.LOG"},
        {"CALLERS.LOG YESTERDAY", "02-29-28", "CALLERS.LOG"},
        {"A TODAY", "03-01-28", "A"},
        // Near misses: cut by position.
        {"CALLERS.LOG 02-14/1992", "-14/1992", "CALLERS.LOG 0"},
        {"CALLERS.LOG 02--141992", "--141992", "CALLERS.LOG 0"},
        {"CALLERS.LOG -02-141992", "2-141992", "CALLERS.LOG -"},
        {"CALLERS.LOG 02-14-199A", "-14-199A", "CALLERS.LOG 0"},
        {"CALLERS.LOG 02-1-4-1992", "1-4-1992", "CALLERS.LOG 02"},
        {"CALLERS.LOG 2-14-199", "2-14-199", "CALLERS.LOG"},
        {"CALLERS.LOG TODAYS", "G TODAYS", "CALLERS.L"},
        {"CALLERS.LOG TODAY ", "G TODAY ", "CALLERS.L"},
        {"X02-14-1992", "-14-1992", "X0"},
    };
    for (const row& r : rows) {
        split_tail parts = split_command_tail(r.tail, today);
        EXPECT_EQ(parts.date_key, r.date_key) << r.tail;
        EXPECT_EQ(parts.log_path, r.log_path) << r.tail;
        // The length is asked for without a date, yet must agree with the split even for TODAY and
        // YESTERDAY.
        EXPECT_EQ(log_path_length(r.tail), r.log_path.size()) << r.tail;
    }
    // Without a date known, a named day is cut by position.
    EXPECT_EQ(split_command_tail("CALLERS.LOG YESTERDAY").date_key, "ESTERDAY");
}

TEST(SplitCommandTail, OnlyACommandOfTwoWordsThatCanBeCutCanBeARun) {
    // "A TODAY" passes with seven characters because a named day needs no cut by position. "X02
    // 14-92" passes with exactly nine, though its blank falls inside the key and its path would be
    // empty.
    for (std::string_view tail : {"A TODAY", "A YESTERDAY", "A 2-14-1992", "CALLERS.LOG 02-14-92", "X02 14-92"})
        EXPECT_TRUE(can_be_a_run(tail)) << tail;
    // "02-14-1992" and "CALLERS.LOG" are long enough to cut but are one word; "A 2-14-9" and "A
    // TODAYS" are two words but only eight characters.
    for (std::string_view tail : {"", "TODAY", "02-14-1992", "CALLERS.LOG", "A 2-14-9", "A TODAYS", "YESTERDAY"})
        EXPECT_FALSE(can_be_a_run(tail)) << tail;
}

TEST(SplitCommandTail, WhatMayBeADate) {
    // Each of these is eight characters long, a long date or a named day in either case of
    // letters; "2-14-92 " gets its eighth character from the blank.
    for (std::string_view word : {"02-14-92", "02-14-1992", "today", "Yesterday", "FEB14-92", "2-14-92 "})
        EXPECT_TRUE(may_be_a_date(word)) << word;
    // "2-14-92" is a date to a reader but has seven characters, so it could not fill a key cut by
    // position.
    for (std::string_view word : {"", "1-4-27", "2-14-92", "TODAY.LOG", "CALLERS.LOG", "todays"})
        EXPECT_FALSE(may_be_a_date(word)) << word;
}

}  // namespace
}  // namespace tovik

// SPDX-License-Identifier: MIT
// A large log read ahead under a limit of the address space ends as the single reader ends: at
// every limit, the same screen lines, report and status as the same bytes through a FIFO, which
// only the single reader reads. The program is build/tovik itself, linked as it is installed: how
// it takes its memory is what is tested (its header lines carry today's date, the same in both
// runs of a limit).

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/logs.h"
#include "support/process.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;

const std::string key = "02-14-92";

// 64 MiB of 64-byte lines, one in 2000 holding the key.
std::string large_log() { return numbered_log(64, key, 2000); }

class MemoryLimit : public ::testing::Test {};

TEST_F(MemoryLimit, ALogReadAheadEndsAsThroughAFifoAtEveryLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit here allows";
#endif
    const std::string log = large_log();
    temporary_directory file_directory;
    temporary_directory fifo_directory;
    file_directory.write("CALLERS.LOG", log);
    const fs::path fifo = fifo_directory.path() / "CALLERS.LOG";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (std::uint64_t mebibytes = 8; mebibytes <= 96; mebibytes += 8) {
        std::string at = " under a limit of " + std::to_string(mebibytes) + " MiB";
        run_options options;
        options.program = release_program();
        options.address_space_limit = mebibytes << 20;
        options.kill_after_seconds = 300;
        fs::remove(file_directory.path() / "Tovik.REP");
        process_result from_file = run_tovik(file_directory.path(), {"CALLERS.LOG", key}, options);
        std::string report_from_file = file_directory.read("Tovik.REP");
        // On two processors, where one worker reads ahead.
        process_result on_two;
        {
            processors_kept two(true);
            fs::remove(file_directory.path() / "Tovik.REP");
            on_two = run_tovik(file_directory.path(), {"CALLERS.LOG", key}, options);
        }
        options.alongside = [&](int, const std::atomic<bool>& ended) {
            int writer = open_fifo_for_writing(fifo, &ended);
            if (writer < 0) return;
            write_all(writer, log);
            ::close(writer);
        };
        fs::remove(fifo_directory.path() / "Tovik.REP");
        process_result from_fifo = run_tovik(fifo_directory.path(), {"CALLERS.LOG", key}, options);
        EXPECT_EQ(from_file.status, from_fifo.status) << at;
        EXPECT_EQ(from_file.signal, from_fifo.signal) << at;
        EXPECT_EQ(from_file.output, from_fifo.output) << at;
        EXPECT_EQ(from_file.error_output, from_fifo.error_output) << at;
        EXPECT_EQ(on_two.status, from_fifo.status) << at << ", two processors";
        EXPECT_EQ(on_two.signal, from_fifo.signal) << at << ", two processors";
        EXPECT_EQ(on_two.output, from_fifo.output) << at << ", two processors";
        EXPECT_EQ(file_directory.read("Tovik.REP"), fifo_directory.read("Tovik.REP")) << at << ", two processors";
        EXPECT_EQ(report_from_file, fifo_directory.read("Tovik.REP")) << at;
        EXPECT_EQ(on_two.error_output, from_fifo.error_output) << at << ", two processors";
    }
}

}  // namespace
}  // namespace tovik::testing

// SPDX-License-Identifier: MIT
// The real platform, posix_system, on the system itself: the failure class of every errno value
// it tells apart, the waits that a stop cuts short and those that a Ctrl-Z interrupts, the report
// file's lock, the modes it sets on a terminal (a pseudo-terminal) and puts back, and what it puts
// back when it goes. Its files and directories and its serial ports have tests of their own.

#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "platform/posix_system.h"
#include "platform/pseudo_terminal_test.h"
#include "support/process.h"

namespace tovik::platform {
namespace {

using testing::temporary_directory;

// Every errno value that has a class of its own, and a few that have none.
struct errno_case {
    int error_number;
    failure expected;
};

const errno_case errno_cases[] = {
    {0, failure::none},
    {ENOENT, failure::file_not_found},
    {ENOTDIR, failure::path_not_found},
    {EMFILE, failure::too_many_files},
    {ENFILE, failure::too_many_files},
    {ETXTBSY, failure::sharing_violation},
    {EBUSY, failure::sharing_violation},
    {EAGAIN, failure::sharing_violation},
    {EWOULDBLOCK, failure::sharing_violation},
    {EACCES, failure::access_denied},
    {EPERM, failure::access_denied},
    {EISDIR, failure::access_denied},
    {ENOSPC, failure::disk_full},
    {EFBIG, failure::disk_full},
    {EDQUOT, failure::disk_full},
    {EROFS, failure::write_protected},
    {ENXIO, failure::no_such_unit},
    {ENODEV, failure::no_such_unit},
    {ENOMEDIUM, failure::not_ready},
    {EMEDIUMTYPE, failure::media_type},
    {ETIMEDOUT, failure::timeout},
    {EIO, failure::device_error},
    {EPIPE, failure::broken_pipe},
    {EINVAL, failure::refused},
    {ENAMETOOLONG, failure::refused},
    {ELOOP, failure::refused},
    {EBADF, failure::refused},
};

TEST(PlatformErrors, EveryErrnoValueFallsInItsClass) {
    for (const errno_case& each : errno_cases)
        EXPECT_EQ(failure_of_errno(each.error_number), each.expected)
            << "errno " << each.error_number << " (" << std::strerror(each.error_number) << ") gave "
            << failure_name(failure_of_errno(each.error_number)) << ", not " << failure_name(each.expected);
}

// The open's own refusals, through the files they come from.
TEST(PlatformErrors, OpensRefusedByTheSystem) {
    temporary_directory directory;
    posix_system system;
    std::string path = (directory.path() / "missing").string();
    EXPECT_EQ(system.open(path, access::read_only).error, failure::file_not_found);
    EXPECT_EQ(system.open((directory.path() / "none" / "x").string(), access::read_only).error,
              failure::path_not_found);
    directory.write("plain", "x");
    EXPECT_EQ(system.open((directory.path() / "plain" / "x").string(), access::read_only).error,
              failure::path_not_found);
    EXPECT_EQ(system.open(directory.path().string(), access::write_only).error, failure::access_denied);
}

// ---- Waits that a stop cuts short ---------------------------------------------------------------
// Each in a process of its own (a death test): a stop, once asked for, is never taken back.

class PlatformWaits : public ::testing::Test {
protected:
    // Each death test starts the test program anew, but where the program of the target runs
    // only under the user-mode emulator, which the system cannot start by itself: there it forks.
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, std::string_view(TOVIK_EMULATOR).empty() ? "threadsafe" : "fast");
    }
};

// Sends SIGTERM to the process after a moment, from another thread, while the run waits.
std::thread terminate_soon() {
    return std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(::getpid(), SIGTERM);
    });
}

TEST_F(PlatformWaits, AReadOfAnEmptyPipeIsCutShortByAStop) {
    EXPECT_EXIT(
        {
            posix_system system;
            system.take_signals(nullptr);
            int ends[2];
            if (::pipe(ends) != 0) std::_Exit(2);
            std::thread stop = terminate_soon();
            std::byte byte{};
            transfer_result got = system.read(handle{ends[0]}, std::span(&byte, 1));
            stop.join();
            std::_Exit(got.error == failure::interrupted && system.stop_requested() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PlatformWaits, APauseEndsAtAStop) {
    EXPECT_EXIT(
        {
            posix_system system;
            system.take_signals(nullptr);
            std::thread stop = terminate_soon();
            auto start = std::chrono::steady_clock::now();
            system.pause_milliseconds(20000);
            stop.join();
            bool early = std::chrono::steady_clock::now() - start < std::chrono::seconds(10);
            std::_Exit(early && system.stop_requested() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PlatformWaits, TheKeyPromptIsCutShortByAStopAndPutsTheModeBack) {
    EXPECT_EXIT(
        {
            int master = -1;
            int slave = -1;
            if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::_Exit(2);
            termios before{};
            ::tcgetattr(slave, &before);
            posix_system system;
            system.take_signals(nullptr);
            std::thread stop = terminate_soon();
            key_result key = system.read_key(handle{slave});
            stop.join();
            termios after{};
            ::tcgetattr(slave, &after);
            bool same = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag;
            std::_Exit(key.error == failure::interrupted && key.key == -1 && same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PlatformWaits, AWriteThatWaitsForRoomIsCutShortByAStop) {
    EXPECT_EXIT(
        {
            posix_system system;
            system.take_signals(nullptr);
            int ends[2];
            if (::pipe2(ends, O_NONBLOCK) != 0) std::_Exit(2);
            // Filled to the brim: the next write waits for room that never comes.
            std::string block(65536, 'x');
            while (::write(ends[1], block.data(), block.size()) > 0) {}
            std::thread stop = terminate_soon();
            transfer_result put = system.write(handle{ends[1]}, std::as_bytes(std::span(block)));
            stop.join();
            std::_Exit(put.count == 0 && put.error == failure::interrupted ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PlatformWaits, AnOpenOfAFifoWithoutAWriterIsCutShortByAStop) {
    EXPECT_EXIT(
        {
            temporary_directory directory;
            std::string fifo = (directory.path() / "fifo").string();
            if (::mkfifo(fifo.c_str(), 0600) != 0) std::_Exit(2);
            posix_system system;
            system.take_signals(nullptr);
            std::thread stop = terminate_soon();
            open_result opened = system.open(fifo, access::read_only);
            stop.join();
            std::_Exit(opened.error == failure::interrupted && !opened.file.is_open() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Counts what it hears of.
struct counting_listener final : suspend_listener {
    void before_suspend() override { ++suspends; }
    void after_resume() override { ++resumes; }
    void after_resize() override { ++resizes; }
    bool holds_terminal() const override { return false; }
    int suspends = 0;
    int resumes = 0;
    int resizes = 0;
};

void sleep_milliseconds(long milliseconds) {
    timespec pause{0, milliseconds * 1000000L};
    ::nanosleep(&pause, nullptr);
}

// A Ctrl-Z (SIGTSTP), a continuation and a resize while a read waits: the wait acts on each, the
// listener hearing of them, and goes on to the bytes that come afterwards. The signals come from
// a process of its own, which alone can continue a stopped process.
TEST_F(PlatformWaits, AReadActsOnACtrlZAndAResizeAndGoesOnWaiting) {
    EXPECT_EXIT(
        {
            int ends[2];
            if (::pipe(ends) != 0) std::_Exit(2);
            posix_system system;
            counting_listener listener;
            system.take_signals(&listener);
            pid_t run = ::getpid();
            pid_t sender = ::fork();
            if (sender == 0) {
                sleep_milliseconds(100);
                ::kill(run, SIGTSTP);
                sleep_milliseconds(200);
                ::kill(run, SIGCONT);
                sleep_milliseconds(100);
                ::kill(run, SIGWINCH);
                sleep_milliseconds(100);
                if (::write(ends[1], "ab", 2) != 2) ::_exit(1);
                ::_exit(0);
            }
            std::byte bytes[4]{};
            transfer_result got = system.read(handle{ends[0]}, bytes);
            bool heard = listener.suspends == 1 && listener.resumes >= 1 && listener.resizes == 1;
            std::_Exit(got.error == failure::none && got.count == 2 && heard && !system.stop_requested() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PlatformWaits, WithoutAStopAReadWaitsForItsBytes) {
    posix_system system;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(::write(ends[1], "ab", 2), 2);
        ::close(ends[1]);
    });
    std::byte bytes[4]{};
    transfer_result got = system.read(handle{ends[0]}, bytes);
    writer.join();
    EXPECT_EQ(got.error, failure::none);
    EXPECT_EQ(got.count, 2u);
    EXPECT_FALSE(system.stop_requested());
    ::close(ends[0]);
}

// ---- The lock ------------------------------------------------------------------------------------

TEST(PlatformLock, OneOpenHoldsTheLockUntilItsClose) {
    temporary_directory directory;
    directory.write("Tovik.REP", "");
    std::string path = (directory.path() / "Tovik.REP").string();
    posix_system system;
    open_result first = system.open(path, access::read_write);
    open_result second = system.open(path, access::read_write);
    ASSERT_EQ(first.error, failure::none);
    ASSERT_EQ(second.error, failure::none);
    EXPECT_EQ(system.lock(first.file.get(), path).error, failure::none);
    EXPECT_EQ(system.lock(second.file.get(), path).error, failure::sharing_violation);
    EXPECT_EQ(first.file.close().error, failure::none);
    EXPECT_EQ(system.lock(second.file.get(), path).error, failure::none);
}

TEST(PlatformLock, APathThatNoLongerNamesTheLockedFileIsNotFound) {
    temporary_directory directory;
    directory.write("Tovik.REP", "");
    std::string path = (directory.path() / "Tovik.REP").string();
    posix_system system;
    open_result opened = system.open(path, access::read_write);
    ASSERT_EQ(opened.error, failure::none);
    // Replaced since the open: the lock is on a file the name no longer leads to.
    std::filesystem::rename(path, directory.path() / "old.rep");
    directory.write("Tovik.REP", "");
    EXPECT_EQ(system.lock(opened.file.get(), path).error, failure::file_not_found);
}

// ---- Terminal modes on a pseudo-terminal --------------------------------------------------------

class PlatformTerminal : public pseudo_terminal_test {
protected:
    static bool same(const termios& first, const termios& second) {
        return first.c_iflag == second.c_iflag && first.c_oflag == second.c_oflag && first.c_cflag == second.c_cflag &&
               first.c_lflag == second.c_lflag;
    }
    posix_system system;
};

TEST_F(PlatformTerminal, SilencedUntilRestored) {
    system.silence_terminal(handle{slave});
    EXPECT_EQ(now().c_lflag & ECHO, 0u);
    system.restore_terminal(handle{slave});
    EXPECT_TRUE(same(now(), found));
}

TEST_F(PlatformTerminal, RawUntilTheHandleIsClosed) {
    open_result opened = system.open(path, access::read_only);
    ASSERT_EQ(opened.error, failure::none);
    device_information described = system.describe(opened.file.get());
    EXPECT_EQ(described.kind, device_kind::character_device);
    EXPECT_TRUE(described.console);
    ASSERT_EQ(system.set_raw_mode(opened.file.get()).error, failure::none);
    termios raw = found;
    ::cfmakeraw(&raw);
    EXPECT_TRUE(same(now(), raw));
    EXPECT_EQ(opened.file.close().error, failure::none);
    EXPECT_TRUE(same(now(), found));
}

TEST_F(PlatformTerminal, AKeyIsReadWithoutEchoAndTheModePutBack) {
    ASSERT_EQ(::write(master, "q", 1), 1);
    key_result key = system.read_key(handle{slave});
    EXPECT_EQ(key.error, failure::none);
    EXPECT_EQ(key.key, 'q');
    EXPECT_TRUE(same(now(), found));
}

TEST_F(PlatformTerminal, TheRestOfAKeysBytesIsReadAway) {
    ASSERT_EQ(::write(master, "\x1b[A", 3), 3);
    key_result key = system.read_key(handle{slave});
    EXPECT_EQ(key.key, 0x1b);
    EXPECT_EQ(system.describe(handle{slave}).error, failure::none);
    int waiting = 0;
    ::ioctl(slave, FIONREAD, &waiting);
    EXPECT_EQ(waiting, 0);
}

TEST_F(PlatformTerminal, SilencedOnceHoweverOftenAsked) {
    system.silence_terminal(handle{slave});
    system.silence_terminal(handle{slave});
    system.restore_terminal(handle{slave});
    EXPECT_TRUE(same(now(), found));
}

// ---- What the services put back when they go ----------------------------------------------------

TEST_F(PlatformTerminal, EveryModeStillSetIsPutBackWhenTheServicesGo) {
    {
        posix_system own;
        own.silence_terminal(handle{slave});
        // Set on the handle itself, which no file_handle of the services closes.
        ASSERT_EQ(own.set_raw_mode(handle{slave}).error, failure::none);
        EXPECT_FALSE(same(now(), found));
    }
    EXPECT_TRUE(same(now(), found));
}

extern "C" void record_signal(int) {}

bool handler_is(int number, void (*expected)(int)) {
    struct sigaction now {};
    ::sigaction(number, nullptr, &now);
    return now.sa_handler == expected;
}

class PlatformSignals : public PlatformWaits {};

TEST_F(PlatformSignals, EverySignalTakenIsGivenBackWhenTheServicesGo) {
    EXPECT_EXIT(
        {
            struct sigaction own {};
            own.sa_handler = record_signal;
            sigemptyset(&own.sa_mask);
            ::sigaction(SIGTERM, &own, nullptr);
            signal(SIGHUP, SIG_IGN);
            sigset_t before{};
            ::pthread_sigmask(SIG_SETMASK, nullptr, &before);
            bool taken = false;
            {
                posix_system system;
                system.take_signals(nullptr);
                taken = handler_is(SIGINT, SIG_IGN) && !handler_is(SIGTERM, record_signal) &&
                        !handler_is(SIGWINCH, SIG_DFL) && !handler_is(SIGRTMIN, SIG_DFL) && handler_is(SIGHUP, SIG_IGN);
            }
            sigset_t after{};
            ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
            bool given_back = handler_is(SIGTERM, record_signal) && handler_is(SIGINT, SIG_DFL) &&
                              handler_is(SIGWINCH, SIG_DFL) && handler_is(SIGRTMIN, SIG_DFL) &&
                              handler_is(SIGHUP, SIG_IGN) &&
                              sigismember(&after, SIGTERM) == sigismember(&before, SIGTERM);
            std::_Exit(taken && given_back ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tovik::platform

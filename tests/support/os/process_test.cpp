/*
 * Checks what the process learns about its system and how its threads work together: names,
 * environment variables, critical sections, semaphores and records kept per thread. System names
 * are compared with the output of the usual commands. The thread tests use real threads and
 * signals, with atomics carrying the results between them.
 */
#include "support/os/process.h"

#include "support/base/critical_section.h"
#include "support/os/semaphore.h"
#include "support/os/task_data.h"
#include "support/os/threads.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/child_process.h"
#include "tests/harness/sandbox.h"

#include <csignal>
#include <thread>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

using Process = ErrorTest;

TEST_F(Process, NamesAreTheSystemsAndAreCutToTheBuffer) {
    char name[systemNameSize];
    ASSERT_EQ(bosGetHostUser(name), Status::Ok);
    EXPECT_EQ(name + std::string("\n"), run({"id", "-un"}));
    ASSERT_EQ(bosGetMachineName(name), Status::Ok);
    EXPECT_EQ(name + std::string("\n"), run({"uname", "-n"}));
    // Room for one character and the terminator, so the name is cut and still ends properly.
    char16_t cut[2];
    ASSERT_EQ(bosGetMachineName(cut), Status::Ok);
    EXPECT_THAT(cut, ElementsAre(name[0], 0));
    EXPECT_EQ(bosGetCommand(), "os_test");
}

TEST_F(Process, WideVariablesAreConverted) {
    const ScopedVariable variable("VANTOREL_SAMPLE", "a\u20acb");
    EXPECT_EQ(bosGetEnv(u"VANTOREL_SAMPLE"), u"a\u20acb");
    EXPECT_EQ(bosGetEnv(u"VANTOREL_UNSET"), std::nullopt);
}

TEST_F(Process, AFailedThreadStartIsExplained) {
    EXPECT_EQ(UtlThreadCreateFail(0), Status::Ok);
    EXPECT_EQ(UtlThreadCreateFail(11), Status::Failed);
    EXPECT_EQ(UtlThreadCreateFail(-1), Status::Failed);
    EXPECT_THAT(errors.texts(), ElementsAre("A thread cannot be started: the system answered with error 11.",
                                            "A thread cannot be started: the system gave no reason."));
}

TEST(Locks, OnlyARecursiveOrDisabledSectionIsEnteredTwice) {
    // Holds the section and tries to enter it again from the same thread without blocking. The
    // second lock is a temporary and is released before the guard.
    const auto entersTwice = [](ZoCriticalSection&& section) {
        const CriticalSectionGuard guard(section);
        return std::unique_lock(section, std::try_to_lock).owns_lock();
    };
    EXPECT_FALSE(entersTwice(ZoCriticalSection()));
    EXPECT_TRUE(entersTwice(ZoCriticalSection(ZoCriticalSectionRecursion::Recursive)));
    EXPECT_TRUE(entersTwice(ZoCriticalSection(ZoCriticalSectionRecursion::NonRecursive, true)));
}

// Lives outside the test because a signal handler cannot capture, and is atomic because another
// thread counts.
std::atomic<int> signalsSeen = 0;

TEST(Locks, ASignalLetsNobodyPastASemaphore) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = [](int) { ++signalsSeen; };
    sigaction(SIGUSR1, &action, &previous);

    ZoSemaphoreSlot slot;
    // Takes the semaphore first, so the waiter has to block until it is given back.
    ASSERT_EQ(zoSemaphoreEnter(slot), Status::Ok);
    std::atomic<bool> entered = false;
    std::thread waiter([&] { entered = succeeded(zoSemaphoreEnter(slot)); });
    // Counts signals handled, not sent, because several pending ones merge into one. Many rounds
    // make it likely that some arrive during the wait itself, which must then be resumed.
    while (signalsSeen < 200 && !entered) {
        pthread_kill(waiter.native_handle(), SIGUSR1);
        std::this_thread::yield();
    }
    EXPECT_FALSE(entered);
    zoSemaphoreExit(slot);
    waiter.join();
    EXPECT_TRUE(entered);
    sigaction(SIGUSR1, &previous, nullptr);
}

TEST(ThreadRecords, LiveUntilTheLastRegistrationEndsAndAreReusedEmpty) {
    int datum = 0;
    // Registers twice, so the first end below must leave the record and its data alive.
    ASSERT_TRUE(zevPerThreadInit() && zevPerThreadInit());
    const ZoThreadInfo* record = findThreadInfo();
    zevSetPerThreadData(1, &datum);
    zevPerThreadTerm();
    EXPECT_EQ(zevGetPerThreadData(1), &datum);
    zevPerThreadTerm();
    EXPECT_EQ(findThreadInfo(), nullptr);

    std::thread([&] {
        ASSERT_TRUE(zevPerThreadInit());
        // The address is only compared. The new thread gets the same record back, but without the
        // old datum.
        EXPECT_EQ(findThreadInfo(), record);
        EXPECT_EQ(zevGetPerThreadData(1), nullptr);
        zevPerThreadTerm();
    }).join();
}

} // namespace
} // namespace vantorel::test

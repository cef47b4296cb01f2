/*
 * Exercises opening, reading, writing, locking, renaming and deleting of files through the
 * operating system, with narrow and wide names. The fixture supplies a temporary folder and one
 * OsFile that the tests open again and again, so a failed open must not leave the previous file
 * usable. Several tests change state of the whole process, such as the umask, environment
 * variables, a signal handler or standard input, and put it back before they end. Locks are
 * checked with the help of child processes, because a process is not refused by its own record
 * locks.
 */
#include "support/os/file.h"

#include "support/base/scope_exit.h"
#include "support/os/messages.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/child_process.h"
#include "tests/harness/sandbox.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vantorel::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class Files : public ErrorTest {
protected:
    std::string make(std::string_view name, std::string_view contents = "x") {
        writeFile(folder.file(name), contents);
        return folder.file(name);
    }

    // Appending an empty component gives the folder's path a trailing separator, so the name can
    // simply follow as text. That also allows names which have no eight-bit form.
    std::u16string wide(std::u16string_view name) { return (folder.path() / "").u16string().append(name); }

    // Returns the name that a profile name leads to, without needing the file to exist. The result
    // is "failed" when the name cannot be resolved.
    std::string resolve(std::string_view name) {
        return failed(bosFileOpen(name, FileOpen::ProfileName | FileOpen::ResolveOnly, file)) ? "failed"
                                                                                              : file.name().c_str();
    }

    // Lets a Python child try, without waiting, to lock one byte at offset 12. That byte lies
    // inside the region 10 to 19 used by the region test. The answer has to come from another
    // process, since record locks do not conflict within one process.
    static bool isLockedForOthers(const std::string& name) {
        return run({python(), "-c",
                    "import fcntl, sys\n"
                    "try: fcntl.lockf(open(sys.argv[1], 'r+'), fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 12)\n"
                    "except OSError: print('locked')",
                    name}) == "locked\n";
    }

    TemporaryDirectory folder;
    OsFile file;
};

TEST_F(Files, ReadsAndWritesAtOffsetsBeyondFourGigabytes) {
    // More than 4294967296, so an offset cut to 32 bits would land elsewhere.
    constexpr std::int64_t far = 5'000'000'000;
    ASSERT_EQ(bosFileOpen(wide(u"caf\u00e9"), FileOpen::Create, file), Status::Ok);
    EXPECT_EQ(file.name().view(), folder.file("caf\xe9"));
    ASSERT_EQ(bosFileWrite(file, far, bytesOf(std::string_view("ab"))), Status::Ok);
    // Goes on behind "ab" and adds the two bytes 63 00, so the file ends at far + 4.
    ASSERT_EQ(bosFileWrite(file, currentFilePosition, u"c", FileTextEncoding::Utf16), Status::Ok);

    std::byte buffer[10];
    std::size_t count = 0;
    // Ten bytes are asked for and three are left: "b", "c" and the null of the UTF-16 unit. A
    // short read at the end of the file is a success, and count tells how much arrived.
    ASSERT_EQ(bosFileRead(file, far + 1, buffer, count), Status::Ok);
    EXPECT_EQ(charsOf({buffer, count}), std::string_view("bc\0", 3));
    EXPECT_EQ(bosFileSize(wide(u"caf\u00e9")), far + 4);
}

// Each round starts with "old" and writes "N" at offset 0, so the contents show what the flags
// did. "Nld" means kept and overwritten, "N" means emptied first, and "oldN" means that appending
// overrides the offset. With Exclusive the existing file makes the open fail.
TEST_F(Files, OpenFlagsDecideWhatHappensToTheContents) {
    const struct {
        FileOpen flags;
        const char* contents;
    } cases[] = {
        {FileOpen::Read, "old"},
        {FileOpen::ReadWrite, "Nld"},
        {FileOpen::Create, "Nld"},
        {FileOpen::Create | FileOpen::Truncate, "N"},
        {FileOpen::Create | FileOpen::Exclusive, "old"},
        {FileOpen::ReadWrite | FileOpen::CreateIfMissing | FileOpen::Append, "oldN"},
        {FileOpen::Create | FileOpen::Append, "oldN"},
    };
    for (const auto& each : cases) {
        const std::string name = make("f", "old");
        // The outcome is ignored because the Exclusive case is meant to fail here. The write that
        // follows must then fail too, which it would not do if the file of the round before were
        // still open.
        ignoreOutcome(bosFileOpen(name, each.flags, file));
        const Status written = bosFileWrite(file, 0, bytesOf(std::string_view("N")));
        EXPECT_EQ(readFile(name), each.contents);
        // A write must report failure exactly when the contents did not change.
        EXPECT_EQ(failed(written), readFile(name) == "old");
    }
    // The first directory in the list does not hold the file, so the search has to go on to the
    // second.
    const ScopedVariable path("PATH", "/nowhere:" + folder.path().string());
    EXPECT_EQ(bosFileOpen("f", FileOpen::SearchPath, file), Status::Ok);
    EXPECT_EQ(file.name().view(), folder.file("f"));
}

TEST_F(Files, AFailedReadOrSeekIsAnError) {
    // A directory can be opened for reading; only the read itself is refused.
    ASSERT_EQ(bosFileOpen(folder.path().string(), FileOpen::Read, file), Status::Ok);
    std::byte buffer[4];
    for (const std::int64_t offset : {currentFilePosition, std::int64_t{-7}}) {
        // Starts above zero to show that a failed read resets it.
        std::size_t count = 4;
        EXPECT_EQ(bosFileRead(file, offset, buffer, count), Status::Failed);
        EXPECT_EQ(count, 0u);
    }
    EXPECT_THAT(errors.texts(), ElementsAre(HasSubstr("Is a directory"), HasSubstr("Invalid argument")));
}

TEST_F(Files, AnInterruptedReadIsRepeated) {
    ASSERT_EQ(mkfifo(folder.file("pipe").c_str(), 0600), 0);
    // Opening for both directions does not wait for a partner, and it lets the signal handler
    // write into the same pipe.
    ASSERT_EQ(bosFileOpen(folder.file("pipe"), FileOpen::ReadWrite, file), Status::Ok);

    // The byte arrives only with the signal, so the first attempt cannot have it.
    static int descriptor;
    descriptor = file.descriptor();
    struct sigaction action {};
    struct sigaction previous {};
    // The handler must be a plain function, so it cannot capture and takes the descriptor from a
    // static variable. The flags stay zero: with SA_RESTART the system would repeat the read by
    // itself and the interruption would not show.
    action.sa_handler = [](int) { ignoreOutcome(write(descriptor, "x", 1)); };
    sigaction(SIGALRM, &action, &previous);
    const ScopeExit restore([&] { sigaction(SIGALRM, &previous, nullptr); });
    // The alarm comes once, after 50 milliseconds.
    ualarm(50'000, 0);

    std::byte buffer[4];
    std::size_t count = 0;
    EXPECT_EQ(bosFileRead(file, currentFilePosition, buffer, count), Status::Ok);
    EXPECT_EQ(count, 1u);
}

TEST_F(Files, TemporaryFilesArePrivateAndUnique) {
    // With an empty mask the permissions on disk are the ones asked for at creation. A usual mask
    // of 022 would turn 0666 into 0644.
    const mode_t mask = umask(0);
    const ScopeExit restore([&] { umask(mask); });
    const ScopedVariable directory("ZO_TMPDIR", folder.path().string());
    OsFile other;
    ASSERT_EQ(bosFileOpen("", FileOpen::Temporary, file), Status::Ok);
    ASSERT_EQ(bosFileOpen("", FileOpen::Temporary, other), Status::Ok);

    EXPECT_THAT(file.name().c_str(), ::testing::MatchesRegex(folder.file("zo[A-Za-z0-9]{10}")));
    EXPECT_NE(file.name().view(), other.name().view());
    EXPECT_EQ(std::filesystem::status(file.name().c_str()).permissions(), std::filesystem::perms(0600));
    ASSERT_EQ(bosFileOpen(folder.file("plain"), FileOpen::Create, file), Status::Ok);
    EXPECT_EQ(std::filesystem::status(file.name().c_str()).permissions(), std::filesystem::perms(0666));
}

// A new descriptor gets the lowest free number, so with standard input closed a plain open would
// return 0. Code that reads standard input would then read this file.
TEST_F(Files, NeverTakeThePlaceOfAClosedStandardInput) {
    const std::string name = make("f");
    // Keeps standard input reachable while number 0 is free. The results are only stored until
    // dup2 has put it back, and checked afterwards.
    const int input = dup(STDIN_FILENO);
    close(STDIN_FILENO);
    const Status opened = bosFileOpen(name, FileOpen::Read, file);
    const bool inputStaysClosed = fcntl(STDIN_FILENO, F_GETFD) < 0;
    dup2(input, STDIN_FILENO);
    close(input);

    EXPECT_EQ(opened, Status::Ok);
    EXPECT_TRUE(inputStaysClosed);
    // The descriptor is closed on exec, so programs started later do not inherit it.
    EXPECT_EQ(fcntl(file.descriptor(), F_GETFD), FD_CLOEXEC);
}

TEST_F(Files, ProfileNamesFollowTheEnvironment) {
    const ScopedVariable home("HOME", folder.file(""));
    const ScopedVariable odbc("ODBCINI", std::nullopt);
    const ScopedVariable olderOdbc("ODBC_INI", make("older"));
    const ScopedVariable installer("ODBCINST", folder.file("missing"));
    const ScopedVariable library("ZOLIB_INI", "/elsewhere");

    // The profile name is matched without regard to case, and ODBC_INI serves because ODBCINI is
    // unset.
    EXPECT_EQ(resolve("odbc.INI"), folder.file("older"));
    EXPECT_EQ(resolve("other.ini"), "other.ini");
    // The variable counts only while the home directory has no such file; once it is made, the
    // file at home wins.
    EXPECT_EQ(resolve(".zolib.ini"), "/elsewhere");
    make(".zolib.ini");
    EXPECT_EQ(resolve(".zolib.ini"), folder.file(".zolib.ini"));

    // Create does not help here: the variable points to a missing file, which must not come into
    // being. The message shows the name as the caller gave it.
    EXPECT_EQ(bosFileOpen(".odbcinst.ini", FileOpen::ProfileName | FileOpen::Create, file), Status::Failed);
    EXPECT_THAT(errors.texts(), ElementsAre("The file '.odbcinst.ini' does not exist."));
    EXPECT_FALSE(bosexist(folder.file("missing")));
}

TEST_F(Files, NamesThatDoNotFitFail) {
    const std::string tooLong(1020, 'x');
    const ScopedVariable home("HOME", tooLong);
    const ScopedVariable temporary("ZO_TMPDIR", tooLong);
    const ScopedVariable odbc("ODBCINI", tooLong + tooLong);
    EXPECT_EQ(bosFileOpen("name", FileOpen::InHome, file), Status::Failed);
    EXPECT_EQ(bosFileOpen("", FileOpen::Temporary, file), Status::Failed);
    EXPECT_EQ(resolve(".odbc.ini"), "failed");
    // Checked separately because Each also accepts an empty list.
    EXPECT_EQ(errors.size(), 3u);
    EXPECT_THAT(errors.texts(), Each(HasSubstr("File name too long")));
}

TEST_F(Files, AWideNameWithoutAnEightBitFormTouchesNoOtherFile) {
    // 1A is the substitute character that a lossy conversion may put in place of the euro sign.
    // This file would then be hit by mistake, so its contents are compared at the end.
    const std::string substituted = make("\x1a");
    // The second name fails by its length. Cut short, it would still be a path of slashes that
    // leads to the folder itself.
    for (const std::u16string& name : {wide(u"\u20ac"), wide(std::u16string(1024, u'/'))}) {
        EXPECT_EQ(bosFileOpen(name, FileOpen::Create | FileOpen::Truncate, file), Status::Failed);
        EXPECT_EQ(bosFileDelete(name), Status::Failed);
        EXPECT_EQ(bosrname(name, wide(u"new")), Status::Failed);
        EXPECT_EQ(bosrname(wide(u"\x1a"), name), Status::Failed);
    }
    EXPECT_THAT(errors.numbers(), Each(TextMessage::ConversionFailed));
    EXPECT_EQ(readFile(substituted), "x");
    EXPECT_TRUE(bosexist(wide(u"\U0001f600")));
}

TEST_F(Files, Utf8ConversionIsWholeOrFails) {
    char buffer[1024];
    // 512 letters of two bytes fill the 1024 bytes exactly, with no room for a terminator; the
    // last byte is the second half of C3 A9. One letter more needs 1026 bytes and gives no result
    // instead of a cut one.
    EXPECT_EQ(zoGetUTF8StrFromUTF16Str(std::u16string(512, u'\u00e9'), buffer), 1024u);
    EXPECT_EQ(buffer[1023], '\xa9');
    EXPECT_EQ(zoGetUTF8StrFromUTF16Str(std::u16string(513, u'\u00e9'), buffer), std::nullopt);
    EXPECT_THAT(errors.numbers(), ElementsAre(TextMessage::ConversionFailed));

    ASSERT_EQ(bosFileOpen(folder.file("f"), FileOpen::Create, file), Status::Ok);
    EXPECT_EQ(bosFileWrite(file, 0, std::u16string(2000, u'\u20ac'), FileTextEncoding::Utf8), Status::Ok);
    EXPECT_EQ(readFile(folder.file("f")).size(), 6000u);
}

TEST_F(Files, RenamingNeverReplacesAndDeletingToleratesAbsence) {
    const std::string first = make("first", "1");
    const std::string second = make("second", "2");
    EXPECT_EQ(bosrname(first, second), Status::Failed);
    // Both files must have survived the refused rename.
    EXPECT_EQ(readFile(first) + readFile(second), "12");
    EXPECT_EQ(bosFileDelete(second), Status::Ok);
    EXPECT_EQ(bosrname(first, second), Status::Ok);
    EXPECT_EQ(readFile(second), "1");
    // The rename has already taken this name away, and deleting an absent file is a success.
    EXPECT_EQ(bosFileDelete(first), Status::Ok);
    EXPECT_EQ(bosFileDelete(folder.path().string()), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(OsMessage::CannotRename, OsMessage::CannotDelete));
}

TEST_F(Files, AttributesTellTheKindOfAName) {
    chmod(make("fixed").c_str(), 0444);
    EXPECT_EQ(bosfattr(make("plain")), FileAttributes::File);
    EXPECT_EQ(bosfattr(folder.file("fixed")), FileAttributes::ReadOnlyFile);
    EXPECT_EQ(bosfattr(folder.file("")), FileAttributes::Directory);
    EXPECT_EQ(bosfattr(folder.file("none")), FileAttributes::Missing);
    // A path that runs through a plain file is neither present nor merely missing, so it has an
    // answer of its own.
    EXPECT_EQ(bosfattr(folder.file("plain/below")), FileAttributes::Unknown);
    EXPECT_EQ(bosfattr("/dev/null"), FileAttributes::Special);
    // Neither of the first two files exists, but their folder does; for the third even the folder
    // is absent. None of these questions may add an error.
    EXPECT_TRUE(bosftest(folder.file("any")));
    EXPECT_TRUE(bosftest(folder.file("again")));
    EXPECT_FALSE(bosftest(folder.file("none/any")));
    EXPECT_TRUE(errors.empty());
}

TEST_F(Files, AnotherProcessesLockRefusesAtOnce) {
    const std::string name = make("f");
    // The child locks the file, prints a line and then waits for input, so it keeps the lock while
    // the test runs. The -u option sends the line at once instead of holding it in a buffer.
    ChildProcess holder(
        {python(), "-uc",
         "import fcntl, sys\nf = open(sys.argv[1], 'r+')\nfcntl.lockf(f, fcntl.LOCK_EX)\nprint()\ninput()", name});
    // Waits until the lock is held; without this the opens below could come first and succeed.
    holder.readLine();

    EXPECT_EQ(bosFileOpen(name, FileOpen::ReadWrite | FileOpen::ExclusiveLock, file), Status::Failed);
    EXPECT_EQ(bosFileOpen(name, FileOpen::SharedLock, file), Status::Failed);
    EXPECT_FALSE(file.isOpen());
    // NoLock outweighs SharedLock, so the open succeeds and the refusal comes only from the region
    // lock.
    ASSERT_EQ(bosFileOpen(name, FileOpen::ReadWrite | FileOpen::SharedLock | FileOpen::NoLock, file), Status::Ok);
    EXPECT_EQ(bosRegionLock(file, RegionLockMode::Lock, 0, 1), Status::Failed);
    EXPECT_THAT(errors.numbers(), Each(ErrorsMessage::FileLocked));
}

TEST_F(Files, ARegionStaysLockedUntilItsOwnersLastUnlock) {
    const std::string name = make("f");
    ASSERT_EQ(bosFileOpen(name, FileOpen::ReadWrite, file), Status::Ok);
    // Locked twice by this thread, bytes 10 to 19 need two unlocks from it.
    ASSERT_EQ(bosRegionLock(file, RegionLockMode::Lock, 10, 10), Status::Ok);
    ASSERT_EQ(bosRegionLock(file, RegionLockMode::Lock, 10, 10), Status::Ok);

    // A second thread of the same process counts as another owner. Byte 19 is the last one held,
    // and length 0 reaches from the offset to the end, so 0 overlaps while 20 starts just behind
    // the region.
    std::thread([&] {
        EXPECT_EQ(bosRegionLock(file, RegionLockMode::Lock, 19, 1), Status::Failed);
        EXPECT_EQ(bosRegionLock(file, RegionLockMode::Lock, 0, 0), Status::Failed);
        EXPECT_EQ(bosRegionLock(file, RegionLockMode::Lock, 20, 0), Status::Ok);
        EXPECT_EQ(bosRegionLock(file, RegionLockMode::Unlock, 20, 0), Status::Ok);
        // Reports success but must not count for the owner. If it did, the single unlock after the
        // join would already free the region.
        EXPECT_EQ(bosRegionLock(file, RegionLockMode::Unlock, 10, 10), Status::Ok);
    }).join();

    ASSERT_EQ(bosRegionLock(file, RegionLockMode::Unlock, 10, 10), Status::Ok);
    EXPECT_TRUE(isLockedForOthers(name));
    ASSERT_EQ(bosRegionLock(file, RegionLockMode::Unlock, 10, 10), Status::Ok);
    EXPECT_FALSE(isLockedForOthers(name));
}

} // namespace
} // namespace vantorel::test

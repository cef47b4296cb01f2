/*
 * Drives the profile functions, which read and write INI files, against files in a temporary
 * directory. The fixture points ODBCINI and ODBCINST there, so the name ".odbc.ini" leads to a
 * file that each test writes itself. Reads go through a cache shared by the process, and several
 * tests change the file behind it to see that the next read notices. Others check the text edits
 * alone, failed and concurrent writes, the trace output and the choice of the installation
 * directory.
 */
#include "support/config/profile.h"

#include "support/base/runtime_debug.h"
#include "support/base/scope_exit.h"
#include "support/config/messages.h"
#include "support/config/profile_text.h"
#include "support/config/windows_style.h"
#include "support/errors/install_directory.h"
#include "support/os/paths.h"
#include "support/os/task_data.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/child_process.h"
#include "tests/harness/sandbox.h"

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <thread>

namespace vantorel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class Profile : public ErrorTest {
protected:
    // This runs before the members are destroyed, so the cached profiles are let go while the
    // folder and the variables still exist.
    ~Profile() override { zevPerTaskTerm(); }

    /// With "|" for each NUL of a list.
    static std::string read(ProfileText section, ProfileText key, std::size_t size = 100) {
        // The filling makes a length that covers unwritten bytes show up as '?'.
        std::vector<char> buffer(size, '?');
        const std::size_t length = zoGetPrivateProfileString(section, key, "default", buffer, ".odbc.ini");
        std::string text(buffer.data(), length);
        std::replace(text.begin(), text.end(), '\0', '|');
        return text;
    }

    static bool write(std::string_view section, ProfileText key, ProfileText value) {
        return zoWritePrivateProfileString(section, key, value, ".odbc.ini");
    }

    // The folder is declared first because the members below take their paths from it, and so it
    // is also destroyed last.
    TemporaryDirectory folder;
    std::string file = folder.file("odbc.ini");
    ScopedVariable odbc{"ODBCINI", file};
    ScopedVariable installer{"ODBCINST", folder.file("odbcinst.ini")};
    // Unset, so that a value in the environment of the test run cannot decide the result.
    ScopedVariable installation{"HX_INSTALLDIR", std::nullopt};
};

TEST_F(Profile, ReadsEntriesByTheRulesOfTheFormat) {
    // Of two keys that differ in case, the first wins unless the match is exact. Blanks and a
    // further "=" before the value are dropped, but a blank at its end stays. An indented heading
    // ends the section before it without starting one that can be found, while a bracket inside a
    // value does neither.
    writeFile(file,
              ";[Hidden]\nx=1\n[My DSN]\r\n  Host Name = = a b \r\nhost name=second\nno equals\n; Port=1\n#Port=2\n"
              "Empty=\nList=[1]\nAfter=yes\n [Indented]\nBeyond=1\n[broken\n[Last]\nk=v");
    const std::array<const char*, 3> cases[] = {
        {"my dsn", "HOST NAME", "a b "}, {"My DSN", "Port", "default"},     {"My DSN", "Empty", "default"},
        {"My DSN", "List", "[1]"},       {"My DSN", "After", "yes"},        {"My DSN", "Beyond", "default"},
        {"Hidden", "x", "default"},      {"Indented", "Beyond", "default"}, {"Last", "k", "v"},
    };
    for (const auto& [section, key, value] : cases) {
        EXPECT_EQ(read(section, key), value) << key;
    }
    EXPECT_EQ(read({}, {}), "My DSN|Last||");
    // The list names both spellings of the key and leaves out comments and the line without "=".
    EXPECT_EQ(read("My DSN", {}), "Host Name|host name|Empty|List|After||");
    EXPECT_EQ(read("Absent", {}), "default");
    EXPECT_EQ(zoPrivateProfileInit(file)->findValue("My DSN", "host name", KeyCompare::Exact), "second");
    EXPECT_TRUE(errors.empty());
}

TEST_F(Profile, EverythingIsCutToTheBuffer) {
    writeFile(file, "[Section]\nKey=0123456789\n");
    // A value that is cut has its NUL counted in the length: nine digits and the NUL make 10.
    EXPECT_EQ(read("Section", "Key", 10), "012345678|");
    // A default that is cut does not count the NUL, so a buffer of 4 gives 3.
    EXPECT_EQ(read("Section", "Absent", 4), "def");
    // A list keeps room for its two closing NULs, which leaves three characters of the name.
    EXPECT_EQ(read({}, {}, 5), "Sec||");
    EXPECT_EQ(read("Section", {}, 1), "|");
    EXPECT_EQ(read("Section", "Key", 0), "");

    char buffer[4];
    ZoIni closed;
    // Even a profile that was never opened fills in the default, besides reporting the error.
    closed.getEntry("Section", "Key", buffer, "default");
    EXPECT_STREQ(buffer, "def");
    EXPECT_THAT(errors.numbers(), ElementsAre(ConfigMessage::ProfileNotOpen));
    EXPECT_EQ(GetPrivateProfileString("Section", "Key", "default", buffer, folder.file("none")), 3u);
    // The missing file has added no error to the one from the closed profile.
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(Profile, NumbersAreTheLeadingDigits) {
    // A sign, an empty value or a number beyond 32 bits gives the default of 7, so 4294967296 does
    // not wrap to 0.
    writeFile(file, "[S]\na=42abc\nb=-5\nc=\nd=4294967295\ne=4294967296\n");
    const std::pair<const char16_t*, std::uint32_t> cases[] = {
        {u"a", 42}, {u"b", 7}, {u"c", 7}, {u"d", UINT32_MAX}, {u"e", 7}};
    for (const auto& [key, number] : cases) {
        EXPECT_EQ(zoGetPrivateProfileIntW(u"S", key, 7, u".odbc.ini"), number);
    }
}

TEST_F(Profile, WideCallersReadLatin1ValuesAndKeepTheirDefaults) {
    const auto readWide = [](ProfileTextW section, std::u16string_view key) {
        char16_t buffer[1000];
        return std::u16string(buffer, zoGetPrivateProfileStringW(section, key, u"\u20ac", buffer, u".odbc.ini"));
    };
    // Latin-1 has no euro sign, so the default must reach the caller without passing through that
    // encoding.
    EXPECT_EQ(readWide(u"S", u"k"), u"\u20ac");
    writeFile(file, "[S]\nk=caf\xe9\nlong=" + std::string(600, 'x') + "\n[\u20ac]\n");
    EXPECT_EQ(readWide(u"S", u"k"), u"caf\u00e9");
    EXPECT_EQ(readWide(u"S", u"absent"), u"\u20ac");
    // The value is cut to 510 characters although the buffer has room for 1000 units.
    EXPECT_EQ(readWide(u"S", u"long").size(), 510u);
    EXPECT_EQ(readWide({}, {}), u"S\0\u20ac\0\0"s);
    EXPECT_TRUE(errors.empty());
}

TEST(ProfileEdits, ChangeNothingButTheirEntry) {
    // A written entry replaces one whose key matches without regard to case and goes to the end of
    // its section, before the blank lines there. In [ODBC] and [ODBC Data Sources] it goes right
    // below the heading instead. A new section is set off by a blank line unless the text is
    // empty, and a last line without a line feed gets one.
    const struct {
        const char* before;
        const char* section;
        // Without a key the whole section goes, with the blank lines after it but not the comment
        // above it.
        ProfileText key;
        // Without a value the entry is removed; if there is no such entry, the text stays as it
        // is.
        ProfileText value;
        const char* after;
    } cases[] = {
        {"", "A", "k", "v", "[A]\nk=v\n"},
        {"[A]\na=1", "B", "k", "v", "[A]\na=1\n\n[B]\nk=v\n"},
        {"[A]\na=1", "A", "k", "v", "[A]\na=1\nk=v\n"},
        {"[A]", "A", "k", "v", "[A]\nk=v\n"},
        {"[A]\na=1\n\n\n[B]\n", "A", "k", "v", "[A]\na=1\nk=v\n\n\n[B]\n"},
        {"[A]\nK=0\na=1\n\n[B]\n", "A", "k", "v", "[A]\na=1\nk=v\n\n[B]\n"},
        {"[A]\nk=0\n\n[B]\n", "A", "k", "v", "[A]\nk=v\n\n[B]\n"},
        {"[ODBC]\nk=0\na=1\n", "ODBC", "k", "v", "[ODBC]\nk=v\na=1\n"},
        {"[ODBC Data Sources]\na=1\n", "ODBC Data Sources", "k", "v", "[ODBC Data Sources]\nk=v\na=1\n"},
        {"[A]\na=[1]\nb=2\n[B]\n", "A", "k", "v", "[A]\na=[1]\nb=2\nk=v\n[B]\n"},
        {"[A]\r\n  k=0\r\n[B]\r\nb=1\r\n", "A", "k", {}, "[A]\r\n[B]\r\nb=1\r\n"},
        {"[A] ; note\na=1\n", "A", "k", {}, "[A] ; note\na=1\n"},
        {"; top\n[A]\na=[1]\nb=2\n\n[B]\nb=1\n", "a", {}, {}, "; top\n[B]\nb=1\n"},
        {"[A]\na=1\n", "B", "k", {}, "[A]\na=1\n"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(editProfile(each.before, each.section, each.key, each.value), each.after) << each.before;
    }
}

TEST(ProfileEdits, ReadBackFromDamagedTextAndLoseNoOtherSection) {
    const char* const pieces[] = {"[",  "]", "[A]", "[B]", "\n", "\n", "\r\n",
                                  "\r", "=", "k=1", "b=2", " ",  ";",  "\xff"};
    // The fixed seed gives the same texts in each run, so a failure can be repeated.
    std::mt19937 random(1);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        // Up to 15 pieces are joined, and single brackets among them make broken headings.
        for (auto count = random() % 16; count > 0; --count) {
            text += pieces[random() % std::size(pieces)];
        }
        const std::string edited = editProfile(text, "A", "new", "v");
        // The edited text is parsed again, so the edit and the reader must agree on what a heading
        // is.
        const auto section = getSection(edited, "A");
        ASSERT_TRUE(section && getEntry(*section, "new", KeyCompare::Exact)) << ::testing::PrintToString(text);
        // Section B has to survive only where the reader could find it before the edit.
        ASSERT_TRUE(getSection(edited, "B") || !getSection(text, "B")) << ::testing::PrintToString(text);
    }
}

TEST_F(Profile, TextsThatWouldNotReadBackAreNotWritten) {
    writeFile(file, "[A]\na=1\n");
    // Each of these would change its meaning when read back. A line feed in a value would begin a
    // second entry, "k=x" would become key k with a value starting with x, and a key "[B]" would
    // become a heading.
    const std::array<std::string, 3> cases[] = {
        {"A", "k", "v\nDriver=/evil"},
        {"A", "k", "v\r"},
        {"A\n", "k", "v"},
        {"A]x", "k", "v"},
        {"A", "k\n", "v"},
        {"A", "k=x", "v"},
        {"A", "[B]", "v"},
        {"A", "k", "a\0b"s},
        {"A", "k", std::string(3000, 'v')},
    };
    for (const auto& [section, key, value] : cases) {
        EXPECT_FALSE(write(section, key, value)) << section << key << value;
    }
    // The failures of the narrow calls are cleared, so that the list below holds just those of the
    // two wide ones.
    errors.clear();
    // Wide values are stored as Latin-1, which has no euro sign, so this one is refused instead of
    // replaced.
    EXPECT_FALSE(zoWritePrivateProfileStringW(u"A", u"k", u"\u20ac", u".odbc.ini"));
    EXPECT_FALSE(zoWritePrivateProfileStringW(u"A", u"k", std::u16string(1024, u'v'), u".odbc.ini"));
    EXPECT_THAT(errors.numbers(), ElementsAre(TextMessage::ConversionFailed, TextMessage::ConversionFailed));
    EXPECT_EQ(readFile(file), "[A]\na=1\n");

    EXPECT_TRUE(zoWritePrivateProfileStringW(u"A", u"k", u"\u00e9", u".odbc.ini"));
    // An empty optional as the value removes the entry, as in the narrow function.
    EXPECT_TRUE(zoWritePrivateProfileStringW(u"A", u"a", {}, u".odbc.ini"));
    EXPECT_EQ(readFile(file), "[A]\nk=\xe9\n");
}

TEST_F(Profile, OnlyProfilesOfOtherNamesAreCreated) {
    EXPECT_FALSE(write("A", "k", "v"));
    EXPECT_FALSE(WritePrivateProfileString("A", "k", "v", ".odbcinst.ini"));
    // The failed writes must not leave an empty or temporary file behind either.
    EXPECT_TRUE(fs::is_empty(folder.path()));
    EXPECT_THAT(errors.numbers(), ElementsAre(ErrorsMessage::FileNotFound));

    errors.clear();
    // A read from a missing file gives the default and records no more than a warning.
    EXPECT_EQ(zoGetProfileInt("A", "k", 7, file), 7u);
    EXPECT_TRUE(errors.isWarningOnly());
    ZoIni ini;
    // The path is the one that ODBCINI holds, but given directly it may be opened before the file
    // exists, and the write creates it.
    ASSERT_EQ(ini.open(file), Status::Ok);
    EXPECT_EQ(ini.writeEntry("A", "k", "12"), Status::Ok);
    EXPECT_EQ(ini.getEntry("A", "k", 7), 12);
}

TEST_F(Profile, ARewriteOfEqualLengthChangesTheSecondOrTheSize) {
    writeFile(file, "[A]\nk=0\n");
    for (const char* value : {"1", "2", "3", "4"}) {
        const FileStamp before = bosFileDateSize(file).value();
        ASSERT_TRUE(write("A", "k", value));
        const FileStamp after = bosFileDateSize(file).value();
        // A stamp consists of whole seconds and a size, so a rewrite of equal length within one
        // second would look unchanged to a cache that compares stamps. The size must then differ
        // by one byte.
        EXPECT_TRUE(after.seconds != before.seconds || std::abs(after.size - before.size) == 1);
        EXPECT_EQ(read("A", "k"), value);
    }
}

TEST_F(Profile, AnotherProcessesRewriteShowsAtTheNextRead) {
    writeFile(file, "[A]\nk=old\n");
    // The use is held across the change, so the new value has to come through the same object.
    const ProfileUse use = zoPrivateProfileInit(".odbc.ini");
    EXPECT_EQ(use->findValue("A", "k"), "old");
    // Both words have three letters, so the size of the file does not give the change away.
    run({"sed", "-i", "s/old/new/", file});
    EXPECT_EQ(use->findValue("A", "k"), "new");
}

TEST_F(Profile, AWriteThatFailsLeavesTheOldContents) {
    const std::string contents = "[A]\nfirst=1\n\n[B]\nlast=2\n";
    writeFile(file, contents);
    rlimit usual{};
    getrlimit(RLIMIT_FSIZE, &usual);
    // The contents take 24 bytes and the new entry 30, so a limit of 29 stops the write partway.
    // The hard limit stays as it was, which allows the soft one to be raised again.
    const rlimit tight{contents.size() + 5, usual.rlim_max};
    // By default this signal ends the process; when it is ignored, the write fails with an error
    // instead.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tight);
    const bool written = write("A", "key", "a value that does not fit");
    // The limit holds for each file the process writes, so it is lifted before a check can print
    // anything.
    setrlimit(RLIMIT_FSIZE, &usual);
    std::signal(SIGXFSZ, handler);

    EXPECT_FALSE(written);
    EXPECT_THAT(errors.numbers(), ElementsAre(ErrorsMessage::SystemError));
    EXPECT_EQ(readFile(file), contents);
}

TEST_F(Profile, AnOversizedOrDamagedFileIsAnErrorAndTheCacheRecovers) {
    writeFile(file, "[A]\nk=1\n");
    const ProfileUse use = zoPrivateProfileInit(".odbc.ini");
    // The file grows to 5 GB by its length alone, without that much data being written.
    fs::resize_file(file, 5'000'000'000);
    EXPECT_EQ(use->findValue("A", "k"), std::nullopt);
    EXPECT_THAT(errors.texts(), ElementsAre(HasSubstr("File too large")));

    errors.clear();
    writeFile(file, "[A]\nk=2\n\0[B]\n"s);
    // The held use reads the smaller file again without being opened anew. The NUL after the entry
    // does not hinder reading, but the write below is refused and leaves the file alone.
    EXPECT_EQ(use->findValue("A", "k"), "2");
    EXPECT_FALSE(write("A", "k", "3"));
    EXPECT_TRUE(errors.isExistingError());
    EXPECT_EQ(readFile(file), "[A]\nk=2\n\0[B]\n"s);
}

TEST_F(Profile, ReadersNeverSeeAWriterHalfWay) {
    writeFile(file, "[A]\nfixed=yes\n");
    std::atomic<bool> done = false;
    const auto keepReading = [&] {
        while (!done) {
            // A failed assertion only leaves this function, so its thread ends and can still be
            // joined.
            ASSERT_EQ(read("A", "fixed"), "yes");
        }
    };
    std::thread first(keepReading);
    std::thread second(keepReading);
    for (std::size_t round = 0; round < 200; ++round) {
        // The value's length runs from 0 to 600 in steps of 100, so the file grows and shrinks
        // under the readers. A failure here does not leave the test, because both threads must be
        // joined before they are destroyed.
        EXPECT_TRUE(write("A", "changing", std::string(round % 7 * 100, 'x')));
    }
    done = true;
    first.join();
    second.join();
}

TEST_F(Profile, AFileIsCachedWhileItIsUsedOrKept) {
    writeFile(file, "[A]\nk=1\n");
    std::weak_ptr<ZoIniFileCache> cache = zoPrivateProfileInit(".odbc.ini");
    // The returned pointer was the only owner and ended with the statement, so nothing was kept.
    EXPECT_TRUE(cache.expired());
    // This call keeps the file in the cache, so the next use outlives its own statement.
    EXPECT_EQ(zoGetProfileInt("A", "k", 0, file), 1u);
    cache = zoPrivateProfileInit(".odbc.ini");
    ++liveEnvironmentCount();
    // While an environment is alive the call keeps the cached files; only after the count has gone
    // back does it drop them.
    zevPerTaskTerm();
    EXPECT_FALSE(cache.expired());
    --liveEnvironmentCount();
    zevPerTaskTerm();
    EXPECT_TRUE(cache.expired());
}

TEST_F(Profile, TraceLinesShowNoPasswords) {
    writeFile(file, "[A]\npwd = secret1\n;KeyPassword=secret2\nHost=visible\n");
    // Declared before the variable and the capture, so the old settings come back however the test
    // ends.
    const ScopeExit restore([usual = BOS_RUNTIME_DEBUG] { BOS_RUNTIME_DEBUG = usual; });
    const ScopedVariable debugging("ZO_DEBUGGING", "0xb0");
    // Built after the variable is set, because the settings are read from it.
    BOS_RUNTIME_DEBUG = ZoRunTimeDebug();

    ::testing::internal::CaptureStdout();
    const std::string value = read("A", "PWD");
    // Keys count as passwords in either case and also when the word only ends a longer name.
    const bool written = write("A", "PWD", "secret3") && write("A", "TrustStorePASSWORD", "secret4");
    // The capture ends before the checks, so that their messages are printed and not captured.
    const std::string trace = ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE(value == "secret1" && written);
    EXPECT_THAT(trace, Not(HasSubstr("secret")));
    EXPECT_THAT(trace, HasSubstr("GetProfileString: Value=****\n"));
    // An ordinary value must appear, or an empty trace would pass the check for secrets.
    EXPECT_THAT(trace, HasSubstr("Host=visible"));
}

TEST_F(Profile, TheInstallationDirectoryHasFourSources) {
    const auto chosen = [] { return bosSetInstallDir() ? std::string(installDirectory().data()) : "none"; };
    // With no variable and no file the build directory is used. Each step below adds a source that
    // goes before the earlier ones: odbcinst.ini, then odbc.ini, then the variable.
    EXPECT_EQ(chosen(), fs::canonical(buildDirectory()));
    writeFile(folder.file("odbcinst.ini"), "[ODBC]\nInstallDir=/installer\n");
    EXPECT_EQ(chosen(), "/installer");
    writeFile(file, "[ODBC]\nInstallDir=/sources/\n");
    EXPECT_EQ(chosen(), "/sources");
    // Blanks and the slash at the end are removed. A value of 1025 characters is passed over in
    // favour of odbc.ini, but "/" makes the call fail without trying the next source.
    const std::pair<std::string, const char*> cases[] = {
        {"/variable/  ", "/variable"}, {std::string(1025, 'x'), "/sources"}, {"/", "none"}};
    for (const auto& [value, directory] : cases) {
        const ScopedVariable variable("HX_INSTALLDIR", value);
        EXPECT_EQ(chosen(), directory);
    }
    EXPECT_TRUE(errors.empty());
}

} // namespace
} // namespace vantorel::test

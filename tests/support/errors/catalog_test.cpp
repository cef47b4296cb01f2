#include "support/errors/catalog.h"

#include "support/errors/install_directory.h"
#include "support/errors/module.h"
#include "tests/harness/child_process.h"
#include "tests/harness/sandbox.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace vantorel {

// The version functions tested at the end report the text given here, so this definition has to
// stay outside the test namespace.
const ModuleIdentity& moduleIdentity() {
    static constexpr ModuleIdentity identity{"sample", "01.02.0003 (B0004, U0005)"};
    return identity;
}

namespace test {
namespace {

constexpr MessageId greeting(7);

class Catalog : public ::testing::Test {
protected:
    Catalog() {
        storeInstallDirectory(installation.path().string());
        install("en_US", "hello");
    }

    // The catalog is shared by the whole process, so one left open would reach the next test. This
    // body runs before the folder member is destroyed.
    ~Catalog() override { bosFreeResourceDLL(); }

    void install(const std::string& language, const std::string& text, const std::string& file = "sample.mo") {
        const auto folder = installation.path() / "locale" / language / "LC_MESSAGES";
        std::filesystem::create_directories(folder);
        writeFile(folder / "source", "$set 1\n7 " + text + "\n");
        // The text becomes message 7 of set 1, the number of greeting. The UTF-8 locale lets
        // gencat read texts beyond ASCII.
        run({"gencat", "-o", folder / file, folder / "source"}, {"LC_ALL=C.UTF-8"});
    }

    // The view points into a temporary, so the text is copied before that goes away.
    static std::string current() { return std::string(winGetNarrowString(greeting).view()); }

    TemporaryDirectory installation;
};

TEST_F(Catalog, TheEnvironmentChoosesTheLanguageAndEnglishIsTheFallback) {
    install("fr_FR", "salut");
    install("C", "plain");
    const struct {
        std::optional<std::string> messages;
        std::optional<std::string> lang;
        const char* text;
    } cases[] = {
        {{}, {}, "hello"},   {{}, "de_DE", "hello"},      {{}, "fr_FR", "salut"}, {"C", "fr_FR", "salut"},
        {"C", "C", "hello"}, {"fr_FR", "de_DE", "salut"}, {{}, "", "plain"},      {{}, std::string(5000, 'x'), "hello"},
    };
    // LC_MESSAGES comes before LANG unless it is "C", which passes the choice on. "C" in both
    // gives English, whereas an empty LANG opens the C folder. A language without a folder, or an
    // overlong name, also ends at English.
    for (const auto& each : cases) {
        const ScopedVariable messages("LC_MESSAGES", each.messages);
        const ScopedVariable lang("LANG", each.lang);
        // The language is chosen on loading, so this must happen while the variables are set, and
        // the catalog must be freed before the next case.
        bosLoadResourceDLL("sample");
        EXPECT_EQ(current(), each.text) << &each - cases;
        bosFreeResourceDLL();
    }
}

TEST_F(Catalog, StaysOpenUntilItsLastUserLeaves) {
    std::uint32_t users = 0;
    bosLoadResourceDLL("sample", &users);
    bosLoadResourceDLL("sample", &users);
    bosFreeResourceDLL(&users);
    EXPECT_EQ(current(), "hello");
    // Two loads raised the count to two, so the catalog closes only with this second call.
    bosFreeResourceDLL(&users);
    EXPECT_EQ(current(), "message 7 (no message catalog is open)");
}

TEST_F(Catalog, WithoutACatalogATextNamesItsNumberAndTheFolderSearched) {
    const std::string folder = (installation.path() / "locale/en_US/LC_MESSAGES").string();
    bosLoadResourceDLL("missing");
    EXPECT_EQ(current(), "message 7 (no message catalog found in " + folder + ")");
    EXPECT_TRUE(isStandInText(greeting, winGetString(greeting).view()));
    char16_t wide[12];
    // Eleven characters and the terminator fill the buffer of 12, and the result counts the
    // characters only.
    EXPECT_EQ(LoadStringW(greeting, wide), 11u);
    EXPECT_EQ(std::u16string_view(wide), u"message 7 (");

    MessageCatalog named;
    EXPECT_FALSE(named.OpenStrings("other", "missing.mo"));
    char narrow[128];
    named.LoadStringFromOpenFile(greeting, narrow);
    EXPECT_EQ(std::string(narrow), "message 7 (no message catalog found in " + folder + ")");

    // A text that the catalog lacks still reads as its number.
    bosFreeResourceDLL();
    bosLoadResourceDLL("sample");
    EXPECT_FALSE(isStandInText(greeting, winGetString(greeting).view()));
    // With a catalog open, a missing text is just the number; the longer sentence appears when no
    // catalog is open.
    EXPECT_EQ(winGetString(MessageId(2810)).view(), u"2810");
    EXPECT_TRUE(isStandInText(MessageId(2810), u"2810"));
    EXPECT_FALSE(isStandInText(MessageId(2810), u"28100"));
    EXPECT_FALSE(isStandInText(MessageId(28), u"message 2810 (no message catalog is open)"));
}

TEST_F(Catalog, TextsAreDecodedAndCutToTheBuffer) {
    install("en_US", "gr\u00fc\u00df", "other.mo");
    bosLoadResourceDLL("other");
    EXPECT_EQ(winGetString(greeting).view(), u"gr\u00fc\u00df");
    char16_t wide[3];
    EXPECT_EQ(LoadStringW(greeting, wide), 2u);
    EXPECT_EQ(std::u16string_view(wide), u"gr");

    MessageCatalog named;
    ASSERT_TRUE(named.OpenStrings("other", "sample.mo"));
    char narrow[4];
    // This object reads sample.mo while the process-wide catalog is other.mo. Three characters of
    // "hello" fit beside the terminator.
    EXPECT_EQ(named.LoadStringFromOpenFile(greeting, narrow), 3u);
    EXPECT_STREQ(narrow, "hel");
}

TEST_F(Catalog, ClosingWaitsForRunningLookups) {
    std::atomic<bool> done = false;
    std::thread reader([&] {
        while (!done) {
            const std::string text = current();
            // A lookup may meet the catalog open or closed, but nothing in between. A failure ends
            // only this thread's function, so the join below still returns.
            ASSERT_TRUE(text == "hello" || text == "message 7 (no message catalog is open)") << text;
        }
    });
    for (int round = 0; round < 2000; ++round) {
        bosLoadResourceDLL("sample");
        bosFreeResourceDLL();
    }
    done = true;
    reader.join();
}

TEST(Module, ReportsTheVersionOfTheLibraryThatLinksIt) {
    EXPECT_STREQ(getFileVersionString(), "01.02.0003 (B0004, U0005)");
    EXPECT_EQ(std::u16string_view(getFileVersionStringW()), u"01.02.0003 (B0004, U0005)");
}

} // namespace
} // namespace test
} // namespace vantorel

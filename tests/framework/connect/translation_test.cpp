/*
 * Tests loading a translation library through connect options and passing text through it in both
 * directions. The library changes letter case, so upper case shows a pass towards the driver and
 * lower case one towards the data source.
 */
#include "framework/connect/translation.h"
#include "support/codepage/code_pages.h"
#include "tests/framework/connect/probe_connection.h"

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class Translation : public ProbeTest {
protected:
    // Gives a writable view of the string itself, so translations change it in place.
    static ByteSpan bytesIn(std::string& text) { return std::as_writable_bytes(std::span(text)); }

    ScopedVariable searchPath{"ZOLIB", (buildDirectory() / "lib").string()};
    std::string text = "Text";
};

TEST_F(Translation, PassesDataBothWaysUntilTheDisconnect) {
    reconnect(u"TranslationSharedLibrary=translator");
    ASSERT_EQ(connection.translateToDriver(SQL_CHAR, bytesIn(text)), Status::Ok);
    EXPECT_EQ(text, "TEXT");
    std::string copy = "......";
    std::size_t length = 0;
    ASSERT_EQ(copyTranslateToDataSource(connection, SQL_CHAR, bytesIn(text), bytesIn(copy), length), Status::Ok);
    EXPECT_EQ(copy.substr(0, length), "text");

    connection.setWideCodePage(codePageUtf8);
    // Only the ASCII letters at both ends change; the characters between them must survive a
    // library that works byte by byte.
    std::u16string wide = u"a\u20AC\U0001F600z";
    ASSERT_EQ(connection.translateToDriverW(wide), Status::Ok);
    EXPECT_EQ(wide, u"A\u20AC\U0001F600Z");

    reconnect(u"");
    copy = "..";
    ASSERT_EQ(copyTranslateToDataSource(connection, SQL_CHAR, bytesIn(text), bytesIn(copy), length), Status::Ok);
    // No library is loaded now, so the letters stay upper case. Two bytes of room cut "TEXT" to
    // "TE" and post the truncation warning.
    EXPECT_EQ(copy.substr(0, length), "TE");
    EXPECT_THAT(errors.states(), ElementsAre("01004"));
}

TEST_F(Translation, EveryKindOfFailureFailsTheCall) {
    // The three cases are a false result, a message despite a true result, and a length that comes
    // back one shorter.
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"1", "could not translate"}, {u"2", "no such letter"}, {u"3", "changed the length"}};
    for (const auto& [option, complaint] : cases) {
        reconnect(u"TranslationSharedLibrary=translator;TranslationOption=" + std::u16string(option));
        errors.clear();
        EXPECT_EQ(connection.translateToDataSource(SQL_CHAR, bytesIn(text)), Status::Failed);
        EXPECT_THAT(errors.texts(), ElementsAre(HasSubstr(complaint)));
    }
}

TEST_F(Translation, LibraryWithOneDirectionFailsTheConnect) {
    EXPECT_EQ(connect(u"TranslationSharedLibrary=halftranslator"), SQL_ERROR);
    EXPECT_TRUE(handle.errors().contains(Error::TranslationLibraryNotLoaded));
    EXPECT_FALSE(connection.translation.isLoaded());
}

} // namespace
} // namespace vantorel::test

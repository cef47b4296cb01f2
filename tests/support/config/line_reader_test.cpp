/*
 * Writes small files and reads them back line by line through a reader of limited capacity, then
 * tests the function that splits a text in memory. The fixture opens a file in its own temporary
 * directory, and allLines collects what the reader returns. The end of the file arrives as a
 * successful read, so callers have to ask atEnd after each one.
 */
#include "support/config/line_reader.h"

#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/sandbox.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

class LineReader : public ErrorTest {
protected:
    void open(std::string_view contents, std::size_t capacity) {
        writeFile(folder.file("f"), contents);
        ASSERT_EQ(reader.openFile(folder.file("f"), capacity), Status::Ok);
    }

    /// Every line is given back once and read again. A piece ends in "+".
    std::vector<std::string> allLines() {
        std::vector<std::string> lines;
        ZoSubString line;
        while (succeeded(reader.getNextLine(line)) && !reader.atEnd()) {
            // The copy is needed because the second read fills the same line object again.
            const std::string first = line.str();
            reader.ungetLine();
            EXPECT_EQ(reader.getNextLine(line), Status::Ok);
            EXPECT_EQ(line.view(), first);
            lines.push_back(first + (reader.isComplete() ? "" : "+"));
        }
        return lines;
    }

    TemporaryDirectory folder;
    ZoFileByLine reader;
};

TEST_F(LineReader, LongLinesComeInPieces) {
    open("one\n\n0123456789abcd\nlast", 10);
    // The line of 15 bytes exceeds the capacity of 10 and comes as 6 and 9 bytes; only the last
    // piece counts as complete.
    EXPECT_THAT(allLines(), ElementsAre("one\n", "\n", "012345+", "6789abcd\n", "last"));
    open("one\n\ntwo\n", 10);
    reader.setKeepNewline(false);
    EXPECT_THAT(allLines(), ElementsAre("one", "", "two"));
}

TEST_F(LineReader, SkipsBlankLinesAndKnowsItsOffset) {
    open(" \n\t\r\n\n     \ntext\n \n", 8);
    ZoSubString line;
    ASSERT_EQ(reader.getNextNonBlankLine(line), Status::Ok);
    EXPECT_EQ(line.view(), "text\n");
    // The skipped lines take 2, 3, 1 and 6 bytes, so the text starts at 12.
    EXPECT_EQ(reader.lineOffset(), 12);
    ASSERT_EQ(reader.getNextNonBlankLine(line), Status::Ok);
    // With only blank lines left, the call succeeds with an empty line at the end.
    EXPECT_TRUE(line.empty() && reader.atEnd());
}

TEST_F(LineReader, DescramblesLineByLine) {
    std::string text = "first\nsecond\n";
    // Line feeds stay as they are, so lines can be found before they are descrambled.
    encrypt(text, ScrambleType::InvertExceptLineFeeds);
    open(text, 100);
    reader.setDescrambling(ScrambleType::InvertExceptLineFeeds);
    EXPECT_THAT(allLines(), ElementsAre("first\n", "second\n"));
}

TEST_F(LineReader, AReadErrorIsNotTheEndOfTheFile) {
    // A directory can be opened for reading, but reading from it fails.
    ASSERT_EQ(reader.openFile(folder.path().string(), 100), Status::Ok);
    ZoSubString line;
    EXPECT_EQ(reader.getNextLine(line), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(ErrorsMessage::SystemError));
}

TEST(LineSplitter, HonoursQuotesCommentsAndTheCapacity) {
    // Within double quotes a line feed does not end the line, and single quotes hide a double one.
    // A comment shrinks to its semicolon, so its apostrophe opens no quote, and \x1a ends the
    // text.
    constexpr std::string_view text = "a\r\n\"b\n'\"'\"\n; it's\n\nlast\x1a\nbeyond";
    std::size_t position = 0;
    std::vector<std::string_view> lines;
    for (SplitLine line; (line = bosgetbl(text, position, 20)).outcome == SplitLine::Outcome::Line;) {
        lines.push_back(line.text);
    }
    EXPECT_THAT(lines, ElementsAre("a", "\"b\n'\"'\"", ";", "", "last"));

    position = 0;
    const SplitLine cut = bosgetbl("abcdef\n", position, 5);
    // A line that is too long leaves the position where it was.
    EXPECT_TRUE(cut.outcome == SplitLine::Outcome::TooLong && cut.text == "abcde" && position == 0);
}

} // namespace
} // namespace vantorel::test

#include "support/queryfile/query_file.h"

#include "support/queryfile/messages.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/sandbox.h"

#include <csignal>
#include <gmock/gmock.h>
#include <sys/resource.h>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view sample = "Z+O 7.0 for Oracle\nCTZOF x\n\nUSE sales;\nselect 'a\nb'\nfrom t ;\n"
                                    "[ Notes ]\n\nnote\n[PAGE_LAYOUT] \nwide\n\nhigh\n[parameters]\nlower";

class QueryFile : public ErrorTest {
protected:
    void open(std::string_view contents) {
        writeFile(path, contents);
        ASSERT_EQ(file.openFile(path), Status::Ok);
    }

    std::string section(ZoQueryFile::SectionName name) {
        ZoString text;
        EXPECT_EQ(file.getSectionChunk(name, text), Status::Ok);
        return text.str();
    }

    std::string_view statement() {
        std::string_view text;
        EXPECT_EQ(file.getSqlStmt(text), Status::Ok);
        return text;
    }

    std::size_t fileCount() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(directory.path()), {}));
    }

    TemporaryDirectory directory;
    std::string path = directory.file("query.zof");
    ZoQueryFile file;
};

TEST_F(QueryFile, ReadsEveryFormOfHeader) {
    const std::tuple<const char*, QueryFileVersion, const char*> cases[] = {
        {"z&o 2.1.4 for Oracle", {2, 1, 4}, "Oracle"},
        {"Z+O 3.1.4b FOR SQL Server  \r\n", {3, 1, 4}, "SQL Server"},
        {"Z+O 7.2 for Oracle (2)\n", {7, 2, 0}, "Oracle"},
        {"Z+O for NRQ\n", {1, 0, 0}, "NRQ"},
    };
    for (const auto& [header, version, type] : cases) {
        open(header);
        EXPECT_EQ(file.version(), version) << header;
        EXPECT_EQ(file.dbType(), type);
        EXPECT_EQ(statement(), "");
    }
    for (const char* header : {"", "Z+O for", "Z+O 7.0 Oracle", "ZO 7.0 for Oracle", "Z+O 7. for Oracle",
                               "Z+O for Oracle (x)", "Z+O for Oracle (2) x", "Z+O for (2)"}) {
        errors.clear();
        writeFile(path, header);
        EXPECT_EQ(file.openFile(path), Status::Failed) << header;
        EXPECT_THAT(errors.numbers(), ElementsAre(QueryFileMessage::BadHeader));
        EXPECT_THAT(errors.texts(), ElementsAre(HasSubstr(path)));
    }
}

TEST_F(QueryFile, FindsSectionsInAnyOrderByTheirExactNames) {
    open(sample);
    EXPECT_TRUE(file.hasCtzofMark());
    EXPECT_EQ(file.dbName(), "sales");
    EXPECT_EQ(section(SectionType::PageLayout), "wide\n\nhigh\n\n");
    EXPECT_EQ(section(" Notes "), "note\n\n");
    EXPECT_EQ(statement(), "select 'a\nb' from t ");
    EXPECT_EQ(section("parameters"), "lower\n\n");
    bool exists = true;
    ASSERT_EQ(file.doesSectionExist(SectionType::Parameters, exists), Status::Ok);
    EXPECT_FALSE(exists);
    std::int64_t offset = 0;
    ASSERT_EQ(file.getFirstSectionOffset(offset), Status::Ok);
    EXPECT_EQ(static_cast<std::size_t>(offset), sample.find('['));
}

TEST_F(QueryFile, KeepsNothingOfOneFileForTheNext) {
    open("Z+O 2 for Oracle\nselect 1;\n\nold text\n[X]\n");
    EXPECT_EQ(section(SectionType::Definition), "old text\n\n");
    EXPECT_EQ(section("X"), "");
    open("Z+O for Oracle\nselect 2;\n\nstray text\n");
    EXPECT_EQ(section(SectionType::Definition), "");
    std::int64_t offset = -1;
    ASSERT_EQ(file.getFirstSectionOffset(offset), Status::Ok);
    EXPECT_EQ(offset, 0);
}

TEST_F(QueryFile, AVersion2FileMayGiveItsDefinitionAHeader) {
    for (const std::string before : {"", "[X]\nother\n"}) {
        open("Z+O 2 for Oracle\nselect 1;\n" + before + "[DEFINITION]\ntext\n");
        EXPECT_EQ(section(SectionType::Definition), "text\n\n");
    }
}

TEST_F(QueryFile, SavesStandardSectionsFirstAndLeavesRemovedOnesOut) {
    open(sample);
    ASSERT_EQ(file.setHugeSectionChunk("New", ""), Status::Ok);
    ASSERT_EQ(file.setDescription("first"), Status::Ok);
    ASSERT_EQ(file.setDescription("it's mine"), Status::Ok);
    EXPECT_EQ(file.setDescription(std::string(ZoQueryFile::longestDescription + 1, 'd')), Status::Failed);
    EXPECT_EQ(file.setDescription("two\nlines"), Status::Failed);
    ASSERT_EQ(file.removeSection(SectionType::PageLayout), Status::Ok);
    EXPECT_NE(section(SectionType::PageLayout), "");
    ASSERT_EQ(file.save(), Status::Ok);

    EXPECT_EQ(readFile(path), "Z+O 7.0 for Oracle\n\nuse sales;\nselect 'a\nb' from t ;\n\n[parameters]\nlower\n\n"
                              "[DEFINITION]\nSET.QUERY.DESCRIPTION ('it's mine')\n\n[ Notes ]\nnote\n\n[New]\n\n");
    ZoString description;
    ASSERT_EQ(file.getDescription(description), Status::Ok);
    EXPECT_EQ(description.view(), "it's mine");
}

TEST_F(QueryFile, RoundTripsPlainAndScrambled) {
    // Each filler puts a line's end behind the next word.
    const std::string filler(70, 'f');
    const std::string sql = "select " + filler + "; [" + filler + "] " + filler + " '" + filler + " " + filler + "'";
    const std::string huge = std::string(100000, 'h') + "\n\n";
    ZoArray<ZofParam> parameters;
    ASSERT_EQ(parameters.setCount(2), Status::Ok);
    ASSERT_EQ(parameters[1].initialize("PARAMETER.ITEM ('it''s', '', '\"', 'a, b', 4294967295)"), Status::Ok);

    for (const bool scrambled : {false, true}) {
        ASSERT_EQ(file.closeFile(), Status::Ok);
        file.setScrambledSaving(scrambled);
        ASSERT_EQ(file.initialize("Oracle", sql), Status::Ok);
        ASSERT_EQ(file.setParams(parameters), Status::Ok);
        ASSERT_EQ(file.setHugeSectionChunk(SectionType::UserCommands, huge), Status::Ok);
        ASSERT_EQ(file.saveAs(path), Status::Ok);

        EXPECT_EQ(readFile(path).find("select") == notFound, scrambled);
        EXPECT_EQ(statement(), sql);
        RamBlock<char> buffer;
        std::size_t length = 0;
        ASSERT_EQ(file.getHugeSectionChunk(SectionType::UserCommands, buffer, length), Status::Ok);
        EXPECT_TRUE(std::string_view(buffer.get(), length) == huge);
        ZoArray<ZofParam> read;
        ASSERT_EQ(file.getParams(read), Status::Ok);
        ASSERT_EQ(read.size(), 2u);
        const auto& texts = read[1].texts;
        EXPECT_THAT((std::array{texts[0].str(), texts[1].str(), texts[2].str(), texts[3].str()}),
                    ElementsAre("it's", "", "\"", "a, b"));
        EXPECT_EQ(read[1].number, 4294967295u);
    }
    EXPECT_EQ(parameters[0].initialize("PARAMETER.ITEM ('', '', '', '', 4294967296)"), Status::Failed);
}

TEST_F(QueryFile, SavesOverTheOpenFileUnderAnyNameWithoutHarmingAnother) {
    namespace fs = std::filesystem;
    const std::string bystander = directory.file("query.zo$");
    const std::string link = directory.file("link");
    writeFile(bystander, sample);
    fs::create_symlink(path, link);
    open(sample);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_EQ(file.saveToFile(link), Status::Ok);
    ASSERT_EQ(file.setWriteFileName(path), Status::Ok);
    ASSERT_EQ(file.saveAndClose(), Status::Ok);
    EXPECT_THAT(readFile(path), HasSubstr("[PAGE_LAYOUT]\nwide"));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(bystander), sample);

    ASSERT_EQ(file.openFile(bystander), Status::Ok);
    ASSERT_EQ(file.saveAndClose(), Status::Ok);
    EXPECT_EQ(readFile(bystander), readFile(path));
    EXPECT_EQ(fileCount(), 3u);
}

TEST_F(QueryFile, AFailedSaveLeavesTheOriginal) {
    EXPECT_EQ(file.saveAndClose(), Status::Failed);
    open(sample);
    EXPECT_EQ(file.setWriteFileName(std::string(2000, 'p')), Status::Failed);
    errors.clear();

    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit tiny{10, limit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &tiny);
    const Status elsewhere = file.saveAs(directory.file("other"));
    const auto errorsElsewhere = errors.numbers();
    const Status inPlace = file.save();
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, handler);

    EXPECT_EQ(elsewhere, Status::Failed);
    EXPECT_THAT(errorsElsewhere, Not(Contains(QueryFileMessage::CannotReplace)));
    EXPECT_EQ(inPlace, Status::Failed);
    EXPECT_THAT(errors.numbers(), Contains(QueryFileMessage::CannotReplace));
    EXPECT_EQ(readFile(path), sample);
    EXPECT_EQ(fileCount(), 1u);
    EXPECT_EQ(file.save(), Status::Ok);
}

} // namespace
} // namespace vantorel::test

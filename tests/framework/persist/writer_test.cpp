#include "framework/persist/pending_file.h"
#include "framework/persist/persistence.h"
#include "support/errors/errors.h"
#include "tests/harness/sandbox.h"

#include <gmock/gmock.h>

#include <limits>

namespace vantorel::test {
namespace {

using testing::ElementsAre;

ByteView bytesOfText(std::string_view text) {
    return bytesOf(text.data(), text.size());
}

class XmlWriter : public testing::Test {
protected:
    std::u16string path(std::string_view name) const { return (folder.path() / name).u16string(); }

    Status write(const XmlColumnInfo& column, std::optional<ByteView> value) {
        errors.clear();
        std::unique_ptr<XPstPersist> writer;
        XPstTempData values;
        RETURN_IF_FAILED(xpstCreate(path("x.xml"), PersistMode::InlineSchema, writer));
        RETURN_IF_FAILED(xpstWriteSchema(*writer, {&column, 1}));
        RETURN_IF_FAILED(values.append(value));
        RETURN_IF_FAILED(xpstWriteData(*writer, values, 1));
        return xpstCommit(std::move(writer));
    }

    std::vector<std::int32_t> posted() const {
        std::vector<std::int32_t> numbers;
        for (const ErrorPtr& record : errors.records()) {
            numbers.push_back(record->messageNumber().number());
        }
        return numbers;
    }

    TemporaryDirectory folder;
    PrivateErrorList errors;
};

TEST_F(XmlWriter, ValuesArePaddedAndEncoded) {
    const float tenth = 0.1F;
    const double infinite = -std::numeric_limits<double>::infinity();
    const struct {
        XmlColumnInfo column;
        ByteView value;
        std::string text;
    } cases[] = {
        {{u"v", SQL_CHAR, 5}, bytesOfText("ü&"), "ü&amp;  "},
        {{u"v", SQL_CHAR, 2}, bytesOfText("abc"), "abc"},
        {{u"v", SQL_VARCHAR, 5}, bytesOfText("a\xFF"), "a\uFFFD"},
        {{u"v", SQL_BINARY, 4}, bytesOfText("\x0A\xFF"), "0AFF0000"},
        {{u"v", SQL_VARBINARY, 4}, bytesOfText("\x0A\xFF"), "0AFF"},
        {{u"v", SQL_VARBINARY, 4}, bytesOfText(""), ""},
        {{u"v", SQL_BIT}, bytesOfText("\x02"), "true"},
        {{u"v", SQL_TINYINT}, bytesOfText("\xFF"), "-1"},
        {{.name = u"v", .sqlType = SQL_TINYINT, .isUnsigned = true}, bytesOfText("\xFF"), "255"},
        {{u"v", SQL_REAL}, bytesOf(&tenth, sizeof tenth), ".1"},
        {{u"v", SQL_DOUBLE}, bytesOf(&infinite, sizeof infinite), "-INF"},
    };
    for (const auto& [column, value, text] : cases) {
        ASSERT_EQ(write(column, value), Status::Ok) << text;
        EXPECT_THAT(readFile(folder.file("x.xml")), testing::HasSubstr("<v>" + text + "</v>"));
    }
}

TEST_F(XmlWriter, FailuresKeepTheirReasonsAndTheOldFile) {
    writeFile(folder.file("x.xml"), "old");
    EXPECT_EQ(write({u"v", SQL_GUID}, bytesOfText("")), Status::Failed);
    EXPECT_THAT(posted(), ElementsAre(1023, 1005));
    EXPECT_EQ(write({u"v", SQL_INTEGER}, std::nullopt), Status::Failed);
    EXPECT_THAT(posted(), ElementsAre(1032, 1012));
    EXPECT_EQ(readFile(folder.file("x.xml")), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST_F(XmlWriter, StoredValuesSurviveTheirFiles) {
    const std::string large(70000, 'x');
    XPstTempData saved;
    ASSERT_EQ(saved.append(std::nullopt), Status::Ok);
    ASSERT_EQ(saved.append(ByteView()), Status::Ok);
    ASSERT_EQ(saved.append(bytesOfText(large)), Status::Ok);
    ASSERT_EQ(saved.saveToFiles(path("v"), path("o"), path("l")), Status::Ok);

    XPstTempData loaded;
    ASSERT_EQ(loaded.loadFromFiles(path("v"), path("o"), path("l")), Status::Ok);
    std::vector<std::string> texts;
    for (std::optional<ByteView> value; succeeded(loaded.read(value));) {
        texts.push_back(value ? std::string(reinterpret_cast<const char*>(value->data()), value->size()) : "NULL");
    }
    EXPECT_TRUE((texts == std::vector<std::string>{"NULL", "", large}));
}

TEST_F(XmlWriter, PendingFileNeverTakesOverAnExistingFile) {
    writeFile(folder.file("taken.xml"), "someone else's");
    {
        PendingFile file;
        EXPECT_EQ(file.create(path("taken.xml")), Status::Failed);
        EXPECT_FALSE(errors.records().empty());
    }
    EXPECT_EQ(readFile(folder.file("taken.xml")), "someone else's");

    writeFile(folder.file("target.xml"), "old");
    PendingFile file;
    ASSERT_EQ(file.create(path("new.xml")), Status::Ok);
    ASSERT_EQ(file.write("new"), Status::Ok);
    ASSERT_EQ(file.close(), Status::Ok);
    ASSERT_EQ(file.moveTo(path("target.xml")), Status::Ok);
    file.discard();
    EXPECT_EQ(readFile(folder.file("target.xml")), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

} // namespace
} // namespace vantorel::test

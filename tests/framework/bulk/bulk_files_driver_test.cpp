// What the application sees of a description file that cannot be read, through the driver's exported functions and
// the in-memory driver.

#include "tests/framework/bulk/bulk_functions.h"
#include "tests/framework/memory_driver/memory_fixture.h"

namespace vantorel::test {
namespace {

using testing::Contains;
using testing::HasSubstr;

std::string description(std::string_view columns, std::string_view codePage = "UTF-8") {
    return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<table codepage=\"" + std::string(codePage) +
           "\">\n  <row>\n" + std::string(columns) + "  </row>\n</table>\n";
}

class BulkDescriptionThroughTheDriver : public MemoryDriverTest {
protected:
    // The connection must be open before its driver handle can be asked for, and table t must
    // exist before validate() names it. bulk_ is an optional so that it can be built at this point
    // and not together with the fixture.
    void SetUp() override {
        connect();
        bulk_.emplace(libraryFile("memwire"));
        driver_ = BulkFunctions::driverHandle(connection());
        run("CREATE TABLE t (id INTEGER, s VARCHAR(10))");
    }

    // Replaces t.xml on each call and returns just the return code. What lands in the local buffer
    // and count is dropped; tests take the texts from diagnostics() or messages() on the same
    // driver handle.
    SQLRETURN validate(const std::string& text) {
        writeFile(folder_.path() / "t.xml", text);
        SQLCHAR messages[4096] = {};
        SQLINTEGER count = 0;
        return bulk_->validateTable(driver_, narrow("t"), narrow(folder_.file("t.xml")), messages, sizeof messages,
                                    &count);
    }

    std::vector<Diagnostic> diagnostics() const { return bulk_->diagnostics(driver_); }
    std::string messages() const { return bulk_->messages(driver_); }

private:
    TemporaryDirectory folder_;
    std::optional<BulkFunctions> bulk_;
    SQLHDBC driver_ = nullptr;
};

TEST_F(BulkDescriptionThroughTheDriver, EachMalformedDescriptionGivesItsMessage) {
    const struct {
        std::string text;
        std::string detail;
    } cases[] = {
        {description(""), "not laid out as a bulk description: see its element on line 3"},
        {description("    <column datatype=\"INTEGER\">id</column>\n", "no-such-page"), "no-such-page of file"},
        {description("    <column datatype=\"VARCHAR2\" length=\"10\">id</column>\n"), "VARCHAR2 of column id"},
        {description("    <column length=\"10\">id</column>\n"), "datatype of column id is missing"},
        {description("    <column datatype=\"VARCHAR\" length=\"ten\">s</column>\n"),
         "'ten' is not a whole number. The description file is not laid out as a bulk description: see its element "
         "on line 4"},
        {description("    <column datatype=\"INTEGER\" nullable=\"TRUE\">id</column>\n"),
         "value TRUE of the attribute"},
    };
    for (const auto& [text, detail] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(validate(text), SQL_ERROR);
        bool found = false;
        for (const Diagnostic& record : diagnostics()) {
            // State and text must match in the same record, so a fitting text under another state
            // does not count. Other records may stand beside it.
            found = found || (record.state == "HY000" && record.message.find(detail) != std::string::npos);
        }
        EXPECT_TRUE(found) << messages();
    }
}

TEST_F(BulkDescriptionThroughTheDriver, OneReadingReportsEveryColumnsErrors) {
    // Both columns are wrong, each in its own way: FLOAT is not a known type name and the VARCHAR
    // has no length. A reading that stopped at id would leave out the message for s.
    EXPECT_EQ(validate(description("    <column datatype=\"FLOAT\">id</column>\n"
                                   "    <column datatype=\"VARCHAR\">s</column>\n")),
              SQL_ERROR);
    std::vector<std::string> texts;
    for (const Diagnostic& record : diagnostics()) {
        texts.push_back(record.message);
    }
    EXPECT_THAT(texts, Contains(HasSubstr("data type FLOAT of column id"))) << messages();
    EXPECT_THAT(texts, Contains(HasSubstr("attribute length of column s is missing"))) << messages();
}

} // namespace
} // namespace vantorel::test

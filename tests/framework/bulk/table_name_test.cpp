// The table names that a bulk call puts into SQL as they stand.

#include "framework/bulk/bulk_table_name.h"
#include "tests/error_fixture/error_fixture.h"

namespace vantorel::test {
namespace {

using testing::ElementsAre;

// Inside quotes or brackets a name may hold spaces and even a semicolon, and a doubled closing
// delimiter stands for one: [a]]b] passes, while [a]b], where the bracket closes too early, is
// refused below.
TEST(BulkTableName, AcceptsNamesThatCannotCarryFurtherSql) {
    const std::u16string_view accepted[] = {
        u"t",     u"dbo.t",  u"db..t",     u"srv.db.dbo.t", u"lib/t",     u"t@remote",
        u"#temp", u"$sys_1", u"t\u00EBst", u"\u8868",       u"\"a b\"",   u"\"a\"\"b\".t",
        u"[a b]", u"[a]]b]", u"[x].[y]",   u"\"S\".\"T\"",  u"a.\"b;c\"", u"1a",
    };
    for (const std::u16string_view name : accepted) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(name)));
        CapturedErrors errors;
        EXPECT_EQ(checkBulkTableName(name), Status::Ok) << errors.describe();
    }
}

TEST(BulkTableName, RefusesAnythingElseAsASyntaxError) {
    // An empty part passes in the middle of db..t above, but not at either end (.a, a.) nor twice
    // in a row (a...b). Letters outside ASCII pass too, but the no-break space in the last entry
    // does not.
    const std::u16string_view refused[] = {
        u"",        u"t WHERE 1=1", u"t;DROP TABLE t", u"t--", u"t/*",  u"a b", u"a.",
        u".a",      u"a...b",       u"a./b",           u"\"a", u"\"\"", u"[a",  u"[]",
        u"[a]b",    u"\"a\"b",      u"t(1)",           u"t,u", u"t'",   u"t\n", u"a@",
        u"\"a\"\"", u"t\u00A0",
    };
    for (const std::u16string_view name : refused) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(name)));
        CapturedErrors errors;
        EXPECT_EQ(checkBulkTableName(name), Status::Failed);
        EXPECT_THAT(errors.states(), ElementsAre("42000"));
    }
}

} // namespace
} // namespace vantorel::test

// The type rows that a procedure's parameters are described with.

#include "tds/statement/statement.h"
#include "tds/types/type_table.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorel {
namespace {

TEST(ProcedureParameterTypes, UnknownTypeNamesFallBackByTheirSqlType) {
    struct Case {
        SQLSMALLINT sqlType;
        std::u16string_view typeName;
    };
    // A date and time goes as datetime, not as the binary row version that the server calls timestamp, and a
    // double precision number as float.
    constexpr Case cases[] = {
        {SQL_TYPE_TIMESTAMP, u"datetime"}, {SQL_FLOAT, u"float"},       {SQL_REAL, u"real"},
        {SQL_TYPE_TIME, u"time"},          {SQL_WVARCHAR, u"nvarchar"}, {SQL_INTERVAL_DAY, u"varchar"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.sqlType);
        TdsProcedureParameter entry;
        entry.dataType = test.sqlType;
        entry.typeName = u"no_such_type";
        EXPECT_EQ(typeInfoForProcColumn(entry).typeName, test.typeName);
    }
}

TEST(ProcedureParameterTypes, TypeNameChoosesTheRowIgnoringCase) {
    TdsProcedureParameter entry;
    entry.dataType = SQL_VARBINARY;
    entry.typeName = u"TIMESTAMP";
    EXPECT_EQ(typeInfoForProcColumn(entry).typeName, u"timestamp");
}

} // namespace
} // namespace vantorel

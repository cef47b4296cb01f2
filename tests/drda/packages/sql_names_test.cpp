// How names and grantees are written into the SQL that goes to the server.

#include "drda/packages/sql_names.h"

#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

// Pins down, through tables of input and expected result, which names enter SQL text bare and
// which grantee texts are accepted. A name that is no ordinary identifier is still usable, put in
// double quotes with inner quotes doubled. A grantee text is only accepted or refused as a whole.
TEST(SqlNamesTest, OnlyOrdinaryIdentifiersStandAsTheyAre) {
    struct Case {
        std::u16string_view name;
        std::u16string_view text;
    };
    const Case cases[] = {
        {u"NULLID", u"NULLID"},     {u"HXOC510A", u"HXOC510A"},   {u"MY_COLL", u"MY_COLL"},
        {u"nullid", u"\"nullid\""}, {u"MY COLL", u"\"MY COLL\""}, {u"1ST", u"\"1ST\""},
        {u"A\"B", u"\"A\"\"B\""},   {u"X.Y", u"\"X.Y\""},         {u"", u"\"\""},
    };
    for (const Case& shape : cases) {
        EXPECT_EQ(nrqIdentifierText(shape.name), shape.text);
    }
    EXPECT_EQ(nrqStringLiteral(u"O'NEIL"), u"'O''NEIL'");
}

TEST(SqlNamesTest, GranteesAreListsOfAuthorizationNames) {
    struct Case {
        std::u16string_view grantee;
        bool taken;
    };
    // USER, GROUP and ROLE act as keywords only when a name follows, so USER alone is itself a
    // name. A semicolon passes only inside quotes, and an empty name fails even when quoted.
    const Case cases[] = {
        {u"PUBLIC", true},
        {u"bob", true},
        {u"USER BOB, GROUP STAFF,ROLE \"Auditors \"\"A\"\"\"", true},
        {u"  ALICE ,  BOB  ", true},
        {u"USER", true},
        {u"USER, ROLE", true},
        {u"\"x;y\"", true},
        {u"", false},
        {u"PUBLIC;", false},
        {u"PUBLIC; DROP TABLE T", false},
        {u"A,,B", false},
        {u"A,", false},
        {u"USER BOB CAROL", false},
        {u"PUBLIC WITH GRANT OPTION", false},
        {u"\"unended", false},
        {u"\"\"", false},
        {u"A'B", false},
        {u"1ST", false},
    };
    for (const Case& shape : cases) {
        EXPECT_EQ(isAuthorizationNameList(shape.grantee), shape.taken)
            << std::string(shape.grantee.begin(), shape.grantee.end());
    }
}

} // namespace
} // namespace vantorel::test

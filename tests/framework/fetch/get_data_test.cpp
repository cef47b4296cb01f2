#include "tests/framework/fetch/fetch_fixture.h"

#include <functional>

namespace vantorel::test {
namespace {

std::string wideBytes(std::string_view text) {
    const std::u16string wide = utf16(text);
    return {reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t)};
}

class GetDataTest : public FetchTest {
protected:
    struct Piece {
        SQLRETURN result;
        SQLLEN length;
        /// Without the terminator.
        std::string bytes;
    };

    void createValue(const std::string& type, const std::string& literal) {
        run("CREATE TABLE t (v " + type + ", other INTEGER)");
        run("INSERT INTO t VALUES (" + literal + ", 7)");
    }

    /// The buffer has exactly the capacity, so that the sanitizer sees a byte too many.
    Piece getPiece(SQLSMALLINT cType, std::size_t capacity, SQLUSMALLINT column = 1) {
        std::vector<char> buffer(std::max<std::size_t>(capacity, 1), '#');
        Piece piece{.length = -99};
        piece.result =
            SQLGetData(statement(), column, cType, buffer.data(), static_cast<SQLLEN>(capacity), &piece.length);
        std::size_t size = 0;
        if (piece.result == SQL_SUCCESS) {
            size = static_cast<std::size_t>(std::max<SQLLEN>(piece.length, 0));
        } else if (piece.result == SQL_SUCCESS_WITH_INFO && cType == SQL_C_BINARY) {
            size = capacity;
        } else if (piece.result == SQL_SUCCESS_WITH_INFO) {
            const std::size_t unit = cType == SQL_C_WCHAR ? 2 : 1;
            while (size + unit <= capacity && (buffer[size] != 0 || buffer[size + unit - 1] != 0)) {
                size += unit;
            }
        }
        piece.bytes.assign(buffer.data(), std::min(size, capacity));
        return piece;
    }

    std::string joinPieces(SQLSMALLINT cType, std::size_t capacity) {
        std::string whole;
        for (int calls = 0; calls < 200; ++calls) {
            const Piece piece = getPiece(cType, capacity);
            whole += piece.bytes;
            if (piece.result != SQL_SUCCESS_WITH_INFO) {
                EXPECT_EQ(piece.result, SQL_SUCCESS) << statement().messages();
                break;
            }
        }
        EXPECT_EQ(getPiece(cType, capacity).result, SQL_NO_DATA);
        return whole;
    }
};

/// The ways by which a value reaches the application.
struct Route {
    const char* name;
    const char* options;
    SQLULEN cursorType = SQL_CURSOR_FORWARD_ONLY;
};

void PrintTo(const Route& route, std::ostream* stream) {
    *stream << route.name;
}

class RouteTest : public GetDataTest, public testing::WithParamInterface<Route> {
protected:
    void SetUp() override {
        connect(std::string("IANAAppCodePage=106;") + GetParam().options);
        set(SQL_ATTR_CURSOR_TYPE, GetParam().cursorType);
    }
};

INSTANTIATE_TEST_SUITE_P(, RouteTest,
                         testing::Values(Route{"Converted", ""}, Route{"Streamed", "Switches=streamsAllColumns 1"},
                                         Route{"Spooled", "GetDataLength=2;Switches=streamsAllColumns 1"},
                                         Route{"Cached", "", SQL_CURSOR_STATIC},
                                         Route{"StreamedIntoCache", "Switches=streamsAllColumns 1", SQL_CURSOR_STATIC}),
                         [](const auto& route) { return route.param.name; });

TEST_P(RouteTest, TenCharactersComeAsThreeThreeThreeOne) {
    createValue("TEXT", "'0123456789'");
    openAndFetch("SELECT * FROM t");
    const bool knowsLength = GetParam().name != std::string("Streamed");
    SQLLEN rest = 10;
    for (const char* expected : {"012", "345", "678"}) {
        const Piece piece = getPiece(SQL_C_CHAR, 4);
        EXPECT_EQ(piece.result, SQL_SUCCESS_WITH_INFO);
        EXPECT_THAT(statement().states(), ElementsAre("01004"));
        EXPECT_EQ(piece.bytes, expected);
        EXPECT_EQ(piece.length, knowsLength ? std::exchange(rest, rest - 3) : SQL_NO_TOTAL);
    }
    const Piece last = getPiece(SQL_C_CHAR, 4);
    EXPECT_EQ(last.result, SQL_SUCCESS);
    EXPECT_EQ(last.bytes, "9");
    EXPECT_EQ(getPiece(SQL_C_CHAR, 4).result, SQL_NO_DATA);
}

TEST_P(RouteTest, PiecesOfAnySizeJoinToTheValue) {
    const std::string text = "aä€😀 z😀ß";
    const std::string hex = "410042004300AC20";
    const struct {
        const char* type;
        std::string literal;
        SQLSMALLINT cType;
        std::size_t leastCapacity;
        std::string expected;
    } cases[] = {
        {"NTEXT", text, SQL_C_CHAR, 2, text},
        {"VARCHAR", text, SQL_C_WCHAR, 4, wideBytes(text)},
        {"IMAGE", "ABC€", SQL_C_BINARY, 1, wideBytes("ABC€")},
        {"VARBINARY", "ABC€", SQL_C_CHAR, 3, hex},
        {"IMAGE", "ABC€", SQL_C_WCHAR, 6, wideBytes(hex)},
        {"DECIMAL(18, 9)", "12.345678915", SQL_C_CHAR, 4, "12.345678915"},
        {"DOUBLE", "1.987654321", SQL_C_WCHAR, 6, wideBytes("1.987654321")},
        {"TIMESTAMP(29, 9)", "2024-02-29 10:20:30.123456789", SQL_C_CHAR, 20, "2024-02-29 10:20:30.123456789"},
    };
    for (const auto& value : cases) {
        createValue(value.type, "'" + value.literal + "'");
        for (std::size_t capacity = value.leastCapacity; capacity <= value.expected.size() + 3; ++capacity) {
            openAndFetch("SELECT * FROM t");
            ASSERT_EQ(joinPieces(value.cType, capacity), value.expected) << value.type << " in " << capacity;
        }
    }
}

TEST_P(RouteTest, NoDigitsFollowAnExponentFormThatWasCut) {
    createValue("DOUBLE", "'1.23456789E20'");
    openAndFetch("SELECT * FROM t");
    EXPECT_EQ(joinPieces(SQL_C_CHAR, 8), "1.23E20");
}

TEST_P(RouteTest, MaxLengthEndsALongValueSilently) {
    set(SQL_ATTR_MAX_LENGTH, 6);
    const struct {
        const char* type;
        SQLSMALLINT cType;
        std::string expected;
    } cases[] = {
        {"TEXT", SQL_C_CHAR, "ABCDEF"},
        {"TEXT", SQL_C_WCHAR, wideBytes("ABC")},
        {"IMAGE", SQL_C_BINARY, wideBytes("ABC")},
        {"IMAGE", SQL_C_CHAR, "410042004300"},
        {"IMAGE", SQL_C_WCHAR, wideBytes("410042004300")},
        {"VARCHAR", SQL_C_CHAR, "ABCDEFGHIJKLMNOP"},
    };
    for (const auto& value : cases) {
        createValue(value.type, "'ABCDEFGHIJKLMNOP'");
        for (const std::size_t capacity : {6, 10, 50}) {
            openAndFetch("SELECT * FROM t");
            EXPECT_EQ(joinPieces(value.cType, capacity), value.expected) << value.type << " in " << capacity;
        }
    }
}

TEST_P(RouteTest, TypeMayChangeUntilSomethingWasDelivered) {
    createValue("TEXT", "'0123456789'");
    openAndFetch("SELECT * FROM t");
    EXPECT_EQ(getPiece(SQL_C_WCHAR, 0).result, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(getPiece(SQL_C_CHAR, 4).bytes, "012");
    EXPECT_EQ(failure(getPiece(SQL_C_WCHAR, 20).result), "HY003");
    EXPECT_EQ(getPiece(SQL_C_CHAR, 4).bytes, "345");

    // Coming back from another column starts at the beginning.
    EXPECT_EQ(statement().text(2), "7");
    EXPECT_EQ(joinPieces(SQL_C_WCHAR, 8), wideBytes("0123456789"));
}

TEST_P(RouteTest, NullAndBoundLongValuesArrive) {
    run("CREATE TABLE t (n INTEGER, word TEXT)");
    run("INSERT INTO t VALUES (1, 'short'), (NULL, NULL), (3, 'far too long'), (4, '')");
    bindRowset(4);
    words[1][0] = words[3][0] = '#';
    open("SELECT * FROM t");
    ASSERT_EQ(SQLFetch(statement()), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(std::vector<std::string>(words, words + 4), ElementsAre("short", "", "far too", ""));
    EXPECT_EQ(numberLengths[1], SQL_NULL_DATA);
    EXPECT_THAT(std::vector(&wordLengths[0], &wordLengths[4]),
                ElementsAre(5, SQL_NULL_DATA, testing::AnyOf(12, SQL_NO_TOTAL), 0));
}

TEST_F(GetDataTest, ColumnsThatCannotBeReadAreRefused) {
    createNumbers(4);
    run("SET readsColumnsInOrder 1");
    openAndFetch("SELECT n, word, n FROM t");
    EXPECT_EQ(failure(getPiece(SQL_C_CHAR, 9, 4).result), "07009");
    EXPECT_EQ(failure(getPiece(SQL_C_TYPE_DATE, 9, 1).result), "07006");
    EXPECT_EQ(getPiece(SQL_C_CHAR, 9, 1).bytes, "1");
    EXPECT_EQ(getPiece(SQL_C_CHAR, 2, 2).bytes, "w");
    EXPECT_EQ(failure(getPiece(SQL_C_CHAR, 9, 1).result), "07009");
    EXPECT_EQ(getPiece(SQL_C_CHAR, 2, 2).bytes, "1");

    SQLBindCol(statement(), 2, SQL_C_CHAR, words, sizeof words[0], nullptr);
    SQLFetch(statement());
    EXPECT_EQ(failure(getPiece(SQL_C_CHAR, 9, 1).result), "07009");
    EXPECT_EQ(failure(getPiece(SQL_C_CHAR, 9, 2).result), "07009");
    EXPECT_EQ(getPiece(SQL_C_CHAR, 9, 3).bytes, "2");

    set(SQL_ATTR_ROW_ARRAY_SIZE, 2);
    SQLFetch(statement());
    EXPECT_EQ(failure(getPiece(SQL_C_CHAR, 9, 3).result), "HY109");
}

// Once a row was found readable, the later calls in it ask nothing again that they need not: whatever changed in
// between must still fail the call that it concerns, with its own SQLSTATE.
TEST_F(GetDataTest, RefusalsStillComeAfterTheRowWasRead) {
    const auto setPos = [this](SQLSETPOSIROW row) {
        ASSERT_SQL(statement(), SQLSetPos(statement(), row, SQL_POSITION, SQL_LOCK_NO_CHANGE));
    };
    char boundText[8] = {};
    const struct {
        const char* name;
        SQLULEN cursorType;
        std::function<void()> between;
        SQLUSMALLINT column;
        SQLSMALLINT cType;
        /// The SQLSTATE, or the text of the value.
        std::string expected;
    } cases[] = {
        {"nothing", SQL_CURSOR_FORWARD_ONLY, [] {}, 2, SQL_C_CHAR, "w2"},
        {"beyond the columns", SQL_CURSOR_FORWARD_ONLY, [] {}, 4, SQL_C_CHAR, "07009"},
        {"a conversion that is not allowed", SQL_CURSOR_FORWARD_ONLY, [] {}, 3, SQL_C_TYPE_DATE, "07006"},
        {"an earlier column, in order only", SQL_CURSOR_FORWARD_ONLY, [this] { EXPECT_EQ(statement().text(3), "2"); },
         2, SQL_C_CHAR, "07009"},
        {"a column that was read", SQL_CURSOR_FORWARD_ONLY, [] {}, 1, SQL_C_CHAR, "result 100"},
        {"a later column bound through the descriptor", SQL_CURSOR_FORWARD_ONLY,
         [&] {
             SQLHDESC ard = nullptr;
             SQLGetStmtAttr(statement(), SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
             ASSERT_EQ(SQLSetDescRec(ard, 3, SQL_C_CHAR, 0, sizeof boundText, 0, 0, boundText, nullptr, nullptr),
                       SQL_SUCCESS);
         },
         2, SQL_C_CHAR, "07009"},
        {"the rest of a later column that was cut", SQL_CURSOR_FORWARD_ONLY,
         [this] {
             const Piece cut = getPiece(SQL_C_CHAR, 2, 2);
             EXPECT_EQ(cut.result, SQL_SUCCESS_WITH_INFO);
             EXPECT_EQ(cut.bytes, "w");
         },
         2, SQL_C_CHAR, "2"},
        {"the column after one that was cut", SQL_CURSOR_FORWARD_ONLY,
         [this] { EXPECT_EQ(getPiece(SQL_C_CHAR, 2, 2).result, SQL_SUCCESS_WITH_INFO); }, 3, SQL_C_CHAR, "2"},
        {"the column after one that failed", SQL_CURSOR_FORWARD_ONLY,
         [this] { EXPECT_EQ(failure(getPiece(SQL_C_SLONG, 4, 2).result), "22018"); }, 3, SQL_C_CHAR, "2"},
        {"another row of the rowset", SQL_CURSOR_KEYSET_DRIVEN, [&] { setPos(3); }, 2, SQL_C_CHAR, "w6"},
        {"a deleted row of the rowset", SQL_CURSOR_KEYSET_DRIVEN, [&] { setPos(2); }, 2, SQL_C_CHAR, "HY109"},
        {"the first column of a deleted row", SQL_CURSOR_KEYSET_DRIVEN, [&] { setPos(2); }, 1, SQL_C_CHAR, "HY109"},
        {"the first column of another row of the rowset", SQL_CURSOR_KEYSET_DRIVEN, [&] { setPos(3); }, 1, SQL_C_CHAR,
         "6"},
    };
    for (const auto& test : cases) {
        connect();
        createNumbers(7);
        run("SET readsColumnsInOrder 1");
        run("SET deletedRow 5");
        set(SQL_ATTR_CURSOR_TYPE, test.cursorType);
        set(SQL_ATTR_ROW_ARRAY_SIZE, test.cursorType == SQL_CURSOR_FORWARD_ONLY ? 1 : 3);
        open("SELECT n, word, n FROM t");
        // The first row settles the C type of each column, the second is found readable by its first column.
        ASSERT_SQL(statement(), SQLFetch(statement()));
        for (SQLUSMALLINT column = 1; column <= 3; ++column) {
            EXPECT_EQ(getPiece(SQL_C_CHAR, 9, column).result, SQL_SUCCESS) << test.name;
        }
        ASSERT_SQL(statement(), SQLFetchScroll(statement(), SQL_FETCH_NEXT, 0));
        EXPECT_EQ(getPiece(SQL_C_CHAR, 9, 1).bytes, test.cursorType == SQL_CURSOR_FORWARD_ONLY ? "2" : "4")
            << test.name;
        test.between();
        const Piece piece = getPiece(test.cType, 9, test.column);
        EXPECT_EQ(piece.result == SQL_SUCCESS ? piece.bytes : failure(piece.result), test.expected) << test.name;
    }
}

TEST_F(GetDataTest, StreamThatTheDriverCutHasNoFurtherPiece) {
    connect("Switches=streamsLongColumns 1 dropsEndOfStreams 1");
    createValue("TEXT", "'abc'");
    openAndFetch("SELECT * FROM t");
    const Piece piece = getPiece(SQL_C_CHAR, 20);
    EXPECT_EQ(piece.bytes, "abc");
    EXPECT_EQ(piece.length, SQL_NO_TOTAL);
    EXPECT_THAT(statement().messages(), HasSubstr("column 1 was cut"));
    EXPECT_EQ(getPiece(SQL_C_CHAR, 20).result, SQL_NO_DATA);
}

TEST_F(GetDataTest, WorkaroundsChangeEmptyValuesAndEmptyBuffers) {
    createValue("VARCHAR", "''");
    connect("WorkArounds=128");
    openAndFetch("SELECT * FROM t");
    EXPECT_EQ(getPiece(SQL_C_CHAR, 4).length, SQL_NULL_DATA);

    connect("WorkArounds2=4096");
    openAndFetch("SELECT * FROM t");
    EXPECT_EQ(getPiece(SQL_C_BINARY, 4).bytes, std::string(1, '\0'));

    connect("WorkArounds2=256;DefaultLongDataBuffLen=2;Switches=streamsLongColumns 1");
    createValue("TEXT", "'abcdef'");
    openAndFetch("SELECT * FROM t");
    EXPECT_EQ(getPiece(SQL_C_CHAR, 1).length, 2048);
    EXPECT_EQ(joinPieces(SQL_C_CHAR, 4), "abcdef");
}

} // namespace
} // namespace vantorel::test

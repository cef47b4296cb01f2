/*
 * Lets tests decide what the ODBC catalog functions find, and turns the answers into lines of text
 * that are easy to compare. SetUp() and give() create a sys_ table for a hook, and thin wrappers
 * then call the wide ODBC functions on the fixture's one statement. Their return code goes
 * straight into result() or description(), which read the open cursor and close it so that the
 * statement is free for the next call. The hook calls made on the way can be read through
 * logged().
 */
#include "tests/framework/catalog/catalog_fixture.h"

#include <sstream>

namespace vantorel::test {
namespace {

constexpr std::size_t longestRow = 18;

// Turns a test's name into a wide argument and keeps a null name null, since ODBC tells a missing
// argument from an empty one. As a temporary in a call's argument list it lives until that call
// has returned, and its text with it.
class Argument {
public:
    // The text's initializer reads isNull_, so isNull_ has to stay declared before text_.
    explicit Argument(Name name) : isNull_(name == nullptr), text_(utf16(isNull_ ? "" : name)) {}
    operator SQLWCHAR*() const { return isNull_ ? nullptr : sqlText(text_); }

private:
    bool isNull_;
    std::u16string text_;
};

// Builds the VALUES list for one row, padded with NULL up to count: "C|-|O'N" with a count of 4
// gives 'C', NULL, 'O''N', NULL. Cells beyond count are dropped.
std::string valuesOf(const std::string& line, std::size_t count) {
    // The added bar keeps an empty last cell: "a|" is read as a and an empty text, where without
    // it the second cell would be missing and become NULL.
    std::istringstream cells(line + "|");
    std::string values;
    for (std::size_t index = 0; index < count; ++index) {
        std::string cell;
        const bool isNull = !std::getline(cells, cell, '|') || cell == "-";
        // The search goes on behind both quotes; from quote + 1 it would find the second one and
        // double it without end.
        for (std::size_t quote = cell.find('\''); quote != std::string::npos; quote = cell.find('\'', quote + 2)) {
            cell.insert(quote, "'");
        }
        values += (index == 0 ? "" : ", ") + (isNull ? "NULL" : "'" + cell + "'");
    }
    return values;
}

} // namespace

void CatalogTest::SetUp() {
    // These two are not created again below, so a test that wants them has to call give() itself.
    run("DROP TABLE sys_special_columns; DROP TABLE sys_table_types");
    for (const char* hook : {"tables", "columns", "column_privileges", "table_privileges", "primary_keys",
                             "foreign_keys", "statistics", "procedures", "procedure_columns", "type_info"}) {
        give(hook, {});
    }
}

// The extra columns are appended as they stand, so the text must begin with a comma. Each comma in
// it counts as one more value per row: ", a INTEGER, b INTEGER" adds two, but a type with a comma
// of its own, such as DECIMAL(10, 2), would throw the count off.
void CatalogTest::give(const std::string& hook, const Lines& rows, std::string_view extraColumns) {
    std::size_t count = hook == "columns" ? longestRow : longestRow + 1;
    std::string definition;
    for (std::size_t number = 1; number <= count; ++number) {
        definition += (number == 1 ? "c" : ", c") + std::to_string(number) + " NVARCHAR(4000)";
    }
    count += static_cast<std::size_t>(std::count(extraColumns.begin(), extraColumns.end(), ','));
    run("CREATE TABLE sys_" + hook + " (" + definition + std::string(extraColumns) + ")");
    for (const std::string& row : rows) {
        run("INSERT INTO sys_" + hook + " VALUES (" + valuesOf(row, count) + ")");
    }
    // Called for its effect alone, so that the statements above do not turn up in what a test
    // reads later.
    hookLog();
}

SQLRETURN CatalogTest::tables(Name catalog, Name schema, Name table, Name types) {
    return SQLTablesW(statement(), Argument(catalog), SQL_NTS, Argument(schema), SQL_NTS, Argument(table), SQL_NTS,
                      Argument(types), SQL_NTS);
}

SQLRETURN CatalogTest::columns(Name catalog, Name schema, Name table, Name column) {
    return SQLColumnsW(statement(), Argument(catalog), SQL_NTS, Argument(schema), SQL_NTS, Argument(table), SQL_NTS,
                       Argument(column), SQL_NTS);
}

SQLRETURN CatalogTest::columnPrivileges(Name catalog, Name schema, Name table, Name column) {
    return SQLColumnPrivilegesW(statement(), Argument(catalog), SQL_NTS, Argument(schema), SQL_NTS, Argument(table),
                                SQL_NTS, Argument(column), SQL_NTS);
}

SQLRETURN CatalogTest::tablePrivileges(Name catalog, Name schema, Name table) {
    return SQLTablePrivilegesW(statement(), Argument(catalog), SQL_NTS, Argument(schema), SQL_NTS, Argument(table),
                               SQL_NTS);
}

SQLRETURN CatalogTest::primaryKeys(Name catalog, Name schema, Name table) {
    return SQLPrimaryKeysW(statement(), Argument(catalog), SQL_NTS, Argument(schema), SQL_NTS, Argument(table),
                           SQL_NTS);
}

SQLRETURN CatalogTest::foreignKeys(Name primaryTable, Name foreignTable) {
    return SQLForeignKeysW(statement(), Argument("PC"), SQL_NTS, Argument("PS"), SQL_NTS, Argument(primaryTable),
                           SQL_NTS, Argument("FC"), SQL_NTS, Argument("FS"), SQL_NTS, Argument(foreignTable), SQL_NTS);
}

SQLRETURN CatalogTest::statistics(Name table, SQLUSMALLINT unique) {
    return SQLStatisticsW(statement(), nullptr, 0, nullptr, 0, Argument(table), SQL_NTS, unique, SQL_QUICK);
}

SQLRETURN CatalogTest::specialColumns(Name table, SQLUSMALLINT nullable, SQLUSMALLINT kind) {
    return SQLSpecialColumnsW(statement(), kind, Argument("C"), SQL_NTS, Argument("S"), SQL_NTS, Argument(table),
                              SQL_NTS, SQL_SCOPE_CURROW, nullable);
}

SQLRETURN CatalogTest::procedures(Name catalog, Name schema, Name procedure) {
    return SQLProceduresW(statement(), Argument(catalog), SQL_NTS, Argument(schema), SQL_NTS, Argument(procedure),
                          SQL_NTS);
}

SQLRETURN CatalogTest::procedureColumns(Name catalog, Name schema, Name procedure, Name column) {
    return SQLProcedureColumnsW(statement(), Argument(catalog), SQL_NTS, Argument(schema), SQL_NTS, Argument(procedure),
                                SQL_NTS, Argument(column), SQL_NTS);
}

SQLRETURN CatalogTest::typeInfo(SQLSMALLINT type) {
    return SQLGetTypeInfoW(statement(), type);
}

// Any code but SQL_SUCCESS, SQL_SUCCESS_WITH_INFO included, yields the SQLSTATEs in place of rows.
// The wanted column numbers start at 1, and an empty list takes the whole row; NULL is written as
// a dash, as in the rows for give().
Lines CatalogTest::result(SQLRETURN call, const std::vector<std::size_t>& wanted) {
    if (call != SQL_SUCCESS) {
        return statement().states();
    }
    Lines lines;
    for (const std::vector<std::string>& row : statement().rows()) {
        std::string& line = lines.emplace_back();
        for (std::size_t index = 0; index < (wanted.empty() ? row.size() : wanted.size()); ++index) {
            const std::string& value = row.at(wanted.empty() ? index : wanted[index] - 1);
            line += (index == 0 ? "" : "|") + (value == "NULL" ? "-" : value);
        }
    }
    statement().require(SQLCloseCursor(statement()));
    return lines;
}

// Describes each result column as name, type and size, with a question mark if it is nullable: a
// nullable SQL_INTEGER column N of size 10 reads "N 4 10?".
Lines CatalogTest::description(SQLRETURN call) {
    statement().require(call);
    SQLSMALLINT count = 0;
    statement().require(SQLNumResultCols(statement(), &count));
    Lines lines;
    for (SQLUSMALLINT column = 1; column <= count; ++column) {
        char16_t name[64] = {};
        SQLSMALLINT type = 0;
        SQLSMALLINT nullable = 0;
        SQLULEN size = 0;
        statement().require(SQLDescribeColW(statement(), column, reinterpret_cast<SQLWCHAR*>(name), std::size(name),
                                            nullptr, &type, &size, nullptr, &nullable));
        lines.push_back(utf8(name) + " " + std::to_string(type) + " " + std::to_string(size) +
                        (nullable == SQL_NULLABLE ? "?" : ""));
    }
    statement().require(SQLCloseCursor(statement()));
    return lines;
}

Lines CatalogTest::logged(std::string_view prefix) {
    Lines lines = hookLog();
    std::erase_if(lines, [prefix](const std::string& line) { return !line.starts_with(prefix); });
    return lines;
}

} // namespace vantorel::test

#pragma once

#include "tests/framework/memory_driver/memory_fixture.h"

#include <functional>

namespace vantorel::test {

/// Rows with "|" between their values and "-" for NULL.
using Lines = std::vector<std::string>;

/// A name argument, in UTF-8; null for none.
using Name = const char*;

class CatalogTest : public MemoryDriverTest {
protected:
    void SetUp() override;

    /// Replaces the rows with which the driver answers a hook, such as "tables". Values that a line lacks are NULL.
    void give(const std::string& hook, const Lines& rows, std::string_view extraColumns = "");

    SQLRETURN tables(Name catalog, Name schema, Name table, Name types = nullptr);
    SQLRETURN columns(Name catalog, Name schema, Name table, Name column = nullptr);
    SQLRETURN columnPrivileges(Name catalog, Name schema, Name table, Name column = nullptr);
    SQLRETURN tablePrivileges(Name catalog, Name schema, Name table);
    SQLRETURN primaryKeys(Name catalog, Name schema, Name table);
    SQLRETURN foreignKeys(Name primaryTable, Name foreignTable = nullptr);
    SQLRETURN statistics(Name table, SQLUSMALLINT unique = SQL_INDEX_ALL);
    SQLRETURN specialColumns(Name table, SQLUSMALLINT nullable = SQL_NULLABLE, SQLUSMALLINT kind = SQL_BEST_ROWID);
    SQLRETURN procedures(Name catalog, Name schema, Name procedure);
    SQLRETURN procedureColumns(Name catalog, Name schema, Name procedure, Name column = nullptr);
    SQLRETURN typeInfo(SQLSMALLINT type);

    /// Reads these columns, or all, of the result of a call, and closes it. A failure gives its SQLSTATEs instead.
    Lines result(SQLRETURN call, const std::vector<std::size_t>& wanted = {});
    /// Each column of a call's result as "NAME type size", with "?" behind a nullable one. It closes the result.
    Lines description(SQLRETURN call);
    /// The entries of the driver's log since the last look that begin so.
    Lines logged(std::string_view prefix);
};

} // namespace vantorel::test

#pragma once

// The catalog of the in-memory driver. Each hook logs its arguments and selects all rows of a table that the test has
// made: sys_tables, sys_columns, sys_statistics and so on. So all filtering and ordering is the framework's.
//
// Without sys_special_columns or sys_table_types the driver leaves these to the framework. Further columns of
// sys_columns are its extra columns. A query on a table named FAILS_n fails with the condition of that number.
// The parameters of a call are described from the catalog.

#include "tests/framework/memory_driver/memory_statement.h"

namespace vantorel::test {

class MemoryCatalogStatement final : public MemoryStatement {
public:
    using MemoryStatement::MemoryStatement;

    Status prepareStatement(BaseSqlStringW& text) override;

    Status queryColumnPrivileges() override { return select(u"sys_column_privileges"); }
    Status queryColumns() override { return select(u"sys_columns"); }
    Status queryForeignKeys() override { return select(u"sys_foreign_keys"); }
    Status queryPrimaryKeys() override { return select(u"sys_primary_keys"); }
    Status queryProcedureColumns() override { return select(u"sys_procedure_columns"); }
    Status queryProcedures() override { return select(u"sys_procedures"); }
    Status querySpecialColumns(bool& notHandled) override;
    Status queryStatistics(bool /*internalCall*/) override { return select(u"sys_statistics"); }
    Status queryTablePrivileges() override { return select(u"sys_table_privileges"); }
    Status queryTables(BaseInStringW types) override;
    Status queryTypeInfo(SQLSMALLINT /*type*/) override { return select(u"sys_type_info"); }
    std::span<const SQLUSMALLINT> getCatalogExtraColumns(CatalogKind kind) override;

private:
    Status select(std::u16string_view table);
};

/// False for a name that is no switch of the catalog.
bool setCatalogSwitch(BaseConnection& connection, std::u16string_view name, bool on);

} // namespace vantorel::test

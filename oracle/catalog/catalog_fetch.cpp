// What the fetch does for a catalog function: the single ROWID row of SQLSpecialColumns, which the server is not asked
// for, and the ordinal positions of SQLProcedureColumns, whose REF CURSOR arguments are left out.

#include "framework/catalog/catalog_info.h"
#include "oracle/catalog/catalog_queries.h"
#include "oracle/catalog/catalog_values.h"
#include "oracle/statement/statement.h"

#include <algorithm>
#include <cstring>

namespace vantorel {

bool Or8Statement::fetchRowWithoutServer(bool& atEnd) {
    if (catalogInfoOf(*this).kind != CatalogKind::SpecialColumns) {
        return false;
    }
    atEnd = noMoreResults;
    noMoreResults = true;
    return true;
}

bool Or8Statement::keepsCatalogRow() {
    if (catalogInfoOf(*this).kind != CatalogKind::ProcedureColumns) {
        return true;
    }
    using Query = ProcedureColumnsQueryColumn;
    ByteView raw;
    std::int32_t position = 0;
    if (getRawColumnValue(Query::Position, raw)) {
        std::memcpy(&position, raw.data(), std::min(raw.size(), sizeof position));
    }
    // The arguments of the next procedure or overload begin again at a lower position.
    if (position <= static_cast<std::int32_t>(procColumnOrdinal)) {
        procColumnOrdinal = 0;
    }
    if (sqlTypeFromTypeName(Query::TypeName, Query::Precision, Query::Scale) == CatalogSqlType::RefCursor) {
        return false;
    }
    if (position != 0) {
        ++procColumnOrdinal;
    }
    return true;
}

} // namespace vantorel

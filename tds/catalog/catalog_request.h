#pragma once

// One request of a catalog hook: the server's catalog procedure called by its name, or a query of the hook's own.
// The session's ROWCOUNT is lifted first, since a catalog result must be whole.

#include "framework/catalog/catalog_info.h"
#include "tds/statement/statement.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

/// Which catalog procedures a TDS version has.
enum class CatalogGeneration {
    /// The plain procedures, which know only the older types.
    Early,
    /// TDS 7.2: the "_90" procedures.
    Tds72,
    /// TDS 7.3 and later: the "_100" procedures.
    Tds73,
};

CatalogGeneration catalogGenerationOf(const TdsEngineConnection& connection);

/// The procedure's name, in the catalog's database when one is given. `name` may begin with "[sys].".
std::u16string qualifiedProcedureName(const CatalogArgument& catalog, std::u16string_view name);

class CatalogRequest {
public:
    explicit CatalogRequest(SswpStatement& statement) : statement_(statement) {}

    /// Starts the call of a procedure.
    Status begin(std::u16string_view procedure);
    /// None is NULL.
    Status argument(const std::optional<std::u16string>& value);
    Status text(std::u16string_view value);
    Status smallInteger(std::uint8_t value);

    /// Sends the call and reads its reply up to the first row. A procedure that fails leaves an empty result;
    /// `procedureFailed` tells of it.
    Status send(bool& procedureFailed);
    /// Sends the call. A server error fails it and stays in the diagnostics.
    Status sendOrFail();

    /// Runs a query of the hook's own, whose result is the catalog result.
    Status runQuery(std::u16string_view text);

private:
    SswpStatement& statement_;
};

} // namespace vantorel

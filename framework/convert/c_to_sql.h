#pragma once

#include "framework/convert/conversion_settings.h"
#include "framework/convert/value.h"
#include "support/base/status.h"

#include <optional>

namespace vantorel {

/// Checks the values that an application gives in one C type for one parameter or column, and brings them into the
/// form that the driver asks for. It is small and can be copied; make it anew when the description, the C type or the
/// settings change.
class CToSqlConverter {
public:
    /// Refuses every value.
    CToSqlConverter();

    /// `cType` is a concise ODBC 3 type with SQL_C_DEFAULT resolved. `numericScale` is the scale of a parameter's
    /// application record; without it an SQL_NUMERIC_STRUCT has its own.
    CToSqlConverter(const ConversionContext& context, SQLSMALLINT cType, const SqlDescription& column,
                    std::optional<std::int16_t> numericScale = {});

    /// `value` is not NULL and has SQL_NTS resolved; its size is not read for a C type of fixed size. `length` receives
    /// the bytes written, and no terminator follows them. What does not fit the column or the target fails with 22001
    /// for an ODBC 3 application and is cut with 01004 for an ODBC 2 application. A pair of types that cannot be
    /// converted fails with 07006.
    Status convert(ByteView value, const ValueTarget& target, std::size_t& length) const {
        const ValueSource source{plan_.sourceKind, value.data(), value.size(), plan_.sourceCodePage};
        return procedure_(plan_, source, target, length);
    }

    /// For a caller that keeps no length: text is followed by a terminator, inside the target's capacity.
    Status convert(ByteView value, const ValueTarget& target) const;

    struct Plan;
    using Procedure = Status (*)(const Plan&, const ValueSource&, const ValueTarget&, std::size_t&);

    /// What is settled once for all values.
    struct Plan {
        ConversionContext context;
        SqlDescription column;
        SQLSMALLINT cType = SQL_UNKNOWN_TYPE;
        ValueKind sourceKind = ValueKind::Bytes;
        std::int32_t sourceCodePage = 0;
        ValueKind columnKind = ValueKind::Bytes;
        std::optional<std::int16_t> numericScale;
        /// Takes over once the application's value has been checked.
        Procedure toColumn = nullptr;
    };

private:
    Plan plan_;
    Procedure procedure_;
};

/// Converts a single value.
inline Status convertCToSql(const ConversionContext& context, SQLSMALLINT cType, const SqlDescription& column,
                            ByteView value, const ValueTarget& target, std::size_t& length,
                            std::optional<std::int16_t> numericScale = {}) {
    return CToSqlConverter(context, cType, column, numericScale).convert(value, target, length);
}

} // namespace vantorel

#pragma once

#include "framework/convert/conversion_settings.h"
#include "framework/convert/piecewise_value.h"
#include "framework/convert/value.h"
#include "support/base/status.h"

#include <optional>

namespace vantorel {

class BaseOutString;

/// The precision and scale that an application has set in its descriptor record for SQL_C_NUMERIC.
struct NumericLayout {
    std::int16_t precision = 0;
    std::int16_t scale = 0;
};

/// Delivers the values of one column or parameter to the application in one C type. It is small and can be copied;
/// make it anew when the description, the C type or the settings change.
class SqlToCConverter {
public:
    /// Refuses every value.
    SqlToCConverter();

    /// `cType` is a concise ODBC 3 type with SQL_C_DEFAULT resolved, or one of the unterminated text types.
    SqlToCConverter(const ConversionContext& context, const SqlDescription& column, SQLSMALLINT cType,
                    std::optional<NumericLayout> numericLayout = {});

    /// Writes a value that is not NULL, and its length. Text and binary data go on from the offset of `piece` and
    /// report the length that is left; when they are cut the warning is 01004. Numbers, dates, times and intervals
    /// in their own C types take no notice of the buffer's capacity. A pair of types that cannot be converted fails
    /// with 07006.
    Status convert(const ValueSource& value, const BaseOutString& output, PiecewiseValue& piece) const {
        return procedure_(plan_, value, output, piece);
    }

    /// What is settled once for all values.
    struct Plan {
        ConversionContext context;
        SqlDescription column;
        SQLSMALLINT cType = SQL_UNKNOWN_TYPE;
        ValueKind kind = ValueKind::Bytes;
        std::int32_t codePage = 0;
        std::uint8_t unitSize = 1;
        std::uint8_t terminatorSize = 0;
        std::optional<NumericLayout> numericLayout;
    };

    using Procedure = Status (*)(const Plan&, const ValueSource&, const BaseOutString&, PiecewiseValue&);

private:
    Plan plan_;
    Procedure procedure_;
};

/// Converts a single value.
inline Status convertSqlToC(const ConversionContext& context, const SqlDescription& column, SQLSMALLINT cType,
                            const ValueSource& value, const BaseOutString& output, PiecewiseValue& piece,
                            std::optional<NumericLayout> numericLayout = {}) {
    return SqlToCConverter(context, column, cType, numericLayout).convert(value, output, piece);
}

} // namespace vantorel

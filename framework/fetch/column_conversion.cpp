// The conversions between the values of result columns and the application's.

#include "framework/convert/c_to_sql.h"
#include "framework/convert/data_types.h"
#include "framework/fetch/fetch_plan.h"
#include "framework/fetch/messages.h"

#include <array>

namespace vantorel {
namespace {

/// The column's values are no text or bytes: their text is written anew for each call.
bool isFormatted(SQLSMALLINT sqlType) {
    return !isCharacterOrBinaryType(sqlType) && intervalCodeOfSqlType(sqlType) == 0;
}

/// Serves a later piece of the text of a number or a date.
Status convertRestOfText(BaseStatement& statement, const SqlDescription& column, SQLSMALLINT cType,
                         const ValueSource& value, const BaseOutString& output) {
    // A digit record written out in full is the longest; its zeros take as much room again.
    std::array<std::byte, 2 * DecimalDigitRecord::maxDigits * sizeof(char16_t)> text;
    SQLLEN length = 0;
    PiecewiseValue fromStart;
    const ConversionContext context = statement.conversionContext();
    RETURN_IF_FAILED(convertSqlToC(context, column, cType, value, {text.data(), text.size(), &length}, fromStart));
    const ByteView whole = ByteView(text).first(std::min(static_cast<std::size_t>(length), text.size()));
    return convertSqlToC(context, {.sqlType = SQL_VARCHAR}, cType,
                         ValueSource::text(whole, codePageOfCType(statement.connection(), cType)), output,
                         statement.reading.piece);
}

/// For what a converter that is kept for the column cannot do.
[[gnu::noinline]] Status convertWithoutPlan(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType,
                                            const BaseOutString& output, ValueSource value) {
    const BaseIRDRecord& record = statement.ird().record(column);
    if (value.kind == ValueKind::Text && value.codePage == 0) {
        value.codePage = record.codePage;
    }
    PiecewiseValue& piece = statement.reading.piece;
    if (piece.offset != 0 && isTextCType(cType) && isFormatted(record.type)) {
        return convertRestOfText(statement, record.description(column), cType, value, output);
    }
    // The application may change the layout of a number between any two calls.
    const BaseAXD& ard = statement.ard();
    const auto layout = column <= ard.count() ? ard.record(column).numericLayout() : std::nullopt;
    return convertSqlToC(statement.conversionContext(), record.description(column), cType, value, output, piece,
                         layout);
}

[[gnu::cold]] void nameColumnInDiagnostics(BaseErrorList& errors, std::size_t position, SQLUSMALLINT column) {
    for (; position < errors.size(); ++position) {
        appendTextToErrorAtPos(FetchMessage::InColumn, position) << column;
    }
}

} // namespace

Status BaseStatement::convertColumnToC(SQLUSMALLINT column, SQLSMALLINT cType, const BaseOutString& output,
                                       const ValueSource& value) {
    BaseErrorList& list = errors();
    const std::size_t mark = list.size();
    FetchPlan& plan = FetchPlan::of(*this);
    const bool isPlanned = plan.hasColumn(column) && cType != SQL_C_NUMERIC && reading.piece.offset == 0 &&
                           (value.kind != ValueKind::Text || value.codePage != 0);
    const Status outcome = isPlanned ? plan.converter(*this, column, cType).convert(value, output, reading.piece)
                                     : convertWithoutPlan(*this, column, cType, output, value);
    if (list.size() > mark) [[unlikely]] {
        nameColumnInDiagnostics(list, mark, column);
    }
    return outcome;
}

Status BaseStatement::convertColumnValueToSql(SQLUSMALLINT column, SQLSMALLINT cType, ByteView value, ByteSpan room,
                                              ValueSource& converted) {
    const BaseIRDRecord& record = ird().record(column);
    const SqlDescription description = record.description(0);
    const ValueTarget target{valueKindOfColumn(description, connection().conversion.graphicAsCharacter), room.data(),
                             room.size(), record.codePage};
    converted = {target.kind, room.data(), 0, record.codePage};
    return convertCToSql(conversionContext(), cType, description, value, target, converted.size);
}

} // namespace vantorel

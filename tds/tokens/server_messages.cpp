/*
 * Turns the error and info messages of the server into diagnostics of the statement. A table maps
 * server error numbers to conditions; errors are looked up there and posted as warnings or errors
 * by the condition's place in the `Error` enumeration, while info messages go by a short switch
 * and do not use the table. Each posted record gets the current row number if there is one, and
 * only what is posted as an error sets `reply.errorSeen`.
 */
#include "tds/tokens/server_messages.h"

#include "framework/diag/errors.h"
#include "tds/types/engine_state.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

namespace vantorel {
namespace {

struct ServerErrorClass {
    Error condition;
    std::initializer_list<std::int32_t> numbers;
};

// The entries are braced lists rather than ServerErrorClass{...}: a list inside such a temporary does not live on in
// a constant expression for every compiler.
// clang-format off
constexpr ServerErrorClass serverErrorClasses[] = {
    {Error::GeneralWarning, {919, 926, 3606, 3607, 3622, 5701, 5703, 8153}},
    {Error::UnableToConnect, {4060}},
    {Error::ServerRejectedConnection, {911, 916, 2740, 4017, 4019, 17809, 18450, 18458}},
    {Error::LinkFailure, {40197, 40501, 40544, 40545, 40549, 40550, 40551, 40552, 40553, 40613}},
    {Error::InsertValueListMismatch, {109, 110, 120, 121, 213}},
    {Error::DerivedTableMismatch, {4409, 4501, 4502}},
    {Error::StringRightTruncated, {8152}},
    {Error::NumericOutOfRange, {168, 220, 232, 234, 236, 237, 238, 240, 244, 246, 248, 519, 520, 521,
                                                522, 523, 524, 535, 1007, 8023, 8115}},
    {Error::InvalidDatetimeFormat, {210, 211, 241, 242, 295, 296, 517}},
    {Error::DivisionByZero, {8134}},
    {Error::InvalidCharacterValue, {206, 235, 245, 247, 249, 256, 305, 409, 518, 529}},
    {Error::IntegrityViolation, {221, 233, 272, 273, 515, 530, 544, 547, 1505, 1508, 2601, 2615, 2626,
                                                 2627, 3604, 3605, 4701, 8101}},
    {Error::InvalidCursorState, {16930, 16931}},
    {Error::InvalidTransactionState, {266, 277, 611, 628, 3902, 3903, 3906, 3908, 6401}},
    {Error::InvalidAuthorization, {4002, 18456, 18459}},
    {Error::InvalidCursorName, {16916}},
    {Error::SerializationFailure, {1205, 1211, 2625, 3309, 7112}},
    // 50000 is RAISERROR with a text of its own, which only comes as an error from class 11 on.
    {Error::SyntaxOrAccessViolation, {102, 105, 156, 170, 229, 230, 310, 1010, 1222, 2812, 50000}},
    {Error::TableExists, {2714}},
    {Error::TableNotFound, {208, 239, 267, 1906, 2501, 2706, 2728, 3701, 4314, 4401, 4902}},
    {Error::IndexExists, {1913}},
    {Error::IndexNotFound, {3001, 3703, 3718, 4313, 6226}},
    {Error::ColumnExists, {2705, 2727, 4506, 4509}},
    {Error::ColumnNotFound, {207, 1911, 4924}},
    {Error::OperationCanceled, {3621}},
    {Error::InvalidCursorPosition, {16902}},
    {Error::CursorOperationConflict, {16934, 16947}},
};
// clang-format on

/// The conditions up to this one are warnings.
constexpr Error lastWarningCondition = Error::FractionalTruncation;

// Compares the numeric values of the enumeration, so the order of `Error` matters: a condition
// added on the wrong side of the limit would change whether `errorSeen` is set.
bool isWarning(Error condition) {
    return static_cast<std::uint16_t>(condition) <= static_cast<std::uint16_t>(lastWarningCondition);
}

void setRow(BaseError& record, const TdsEngineStatement& statement) {
    const SQLLEN row = statement.handles.diagnosticRowNumber;
    // Zero or less means no row; the record's row number is then left alone.
    if (row > 0) {
        record.setRowNumber(static_cast<std::int32_t>(row));
    }
}

} // namespace

Error tdsConditionOfServerError(std::int32_t number) {
    // Searched from the top, so a number listed twice would take the first class. 1205 gives
    // SerializationFailure, and a number in no class gives General.
    for (const ServerErrorClass& errorClass : serverErrorClasses) {
        if (std::ranges::find(errorClass.numbers, number) != errorClass.numbers.end()) {
            return errorClass.condition;
        }
    }
    return Error::General;
}

void tdsServerError(TdsEngineStatement& statement, std::int32_t number, std::u16string_view text) {
    const Error condition = tdsConditionOfServerError(number);
    if (isWarning(condition)) {
        setRow(postWarningText(condition, number, text), statement);
        return;
    }
    statement.reply.errorSeen = true;
    setRow(postErrorText(condition, number, text), statement);
}

void tdsServerInfo(TdsEngineStatement& statement, std::int32_t number, std::u16string_view text) {
    switch (static_cast<TdsServerMessage>(number)) {
    case TdsServerMessage::StatementTerminated:
        // This one counts as an error although it arrives as information, so `errorSeen` is set as
        // in `tdsServerError`.
        statement.reply.errorSeen = true;
        setRow(postErrorText(Error::OperationCanceled, number, text), statement);
        return;
    case TdsServerMessage::OptimisticConcurrencyFailed:
    case TdsServerMessage::CursorRowsChanged:
        // Posted straight as a warning, whichever side of the limit the condition is on;
        // `errorSeen` stays as it is.
        setRow(postWarningText(Error::CursorOperationConflict, number, text), statement);
        return;
    case TdsServerMessage::CursorOptionsChanged:
        // Leaves by `break`, so the message is also posted below as a general warning, as are
        // numbers that no case names.
        statement.handles.cursorProcedure = false;
        break;
    }
    setRow(postWarningText(Error::GeneralWarning, number, text), statement);
}

} // namespace vantorel

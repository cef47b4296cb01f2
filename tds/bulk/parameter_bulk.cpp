// The parameter array of an INSERT of markers only, sent as the rows of one bulk load instead of one call per set.

#include "framework/connection/connection.h"
#include "framework/descriptor/application_descriptor.h"
#include "framework/diag/errors.h"
#include "framework/params/bound_value.h"
#include "tds/bulk/insert_bulk.h"
#include "tds/packet/channel.h"
#include "tds/statement/statement.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vantorel {
namespace {

std::u16string trimmed(std::u16string_view text) {
    const std::size_t first = text.find_first_not_of(u" \t\r\n");
    if (first == std::u16string_view::npos) {
        return {};
    }
    return std::u16string(text.substr(first, text.find_last_not_of(u" \t\r\n") - first + 1));
}

class ParameterBulkInsert final : public TdsBulkInsert {
public:
    bool rowsPending() const override { return rowsPending_; }
    Status sendRows(SswpStatement& statement) override;
    /// Rows written for an execution that failed are never loaded: the open message is ended as ignored.
    Status abandonRows(SswpStatement& statement);

    /// Describes the table on first use, and again after the statement was given another INSERT.
    Status prepare(SswpStatement& statement);
    /// The whole bound array, read by the driver.
    Status writeArray(SswpStatement& statement);
    /// One value of the sets that the framework walks itself: whole, or in pieces that end with an empty call. The
    /// values of a set arrive in the order of their parameters; the row is written with the last.
    Status writeValue(SswpStatement& statement, SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode);

private:
    /// The "insert bulk" batch and the start of the message; the writers are made on first use.
    Status openRows(SswpStatement& statement);
    Status writeSet(SswpStatement& statement, std::size_t set, bool& refused);
    Status refuseSet(SswpStatement& statement, std::size_t set);
    Status refuseWalkedSet(SswpStatement& statement);
    void setStatuses(SswpStatement& statement, SQLUSMALLINT status) const;
    bool isIgnored(const SswpStatement& statement, std::size_t set) const;

    std::u16string table_;
    std::u16string columns_;
    BulkTarget target_;
    std::u16string text_;
    /// Made with the first bulk load, and used by every later one; entry 0 and skipped columns are empty.
    std::vector<std::unique_ptr<DataWriter>> writers_;
    bool rowsPending_ = false;
    /// The rows come from sets that the framework walks. It hands the statuses of the sets that it sent on to their
    /// places, so they are written one behind the other.
    bool walked_ = false;
    /// A value that comes in pieces, as the application gave them.
    std::vector<std::byte> pieces_;
    bool piecesAreNull_ = false;
};

Status ParameterBulkInsert::prepare(SswpStatement& statement) {
    const TdsPreparedFlags& flags = statement.params.flags;
    if (target_.described() && table_ == trimmed(flags.insertTable) && columns_ == flags.insertColumns) {
        return Status::Ok;
    }
    target_.release();
    writers_.clear();
    text_.clear();
    table_ = trimmed(flags.insertTable);
    columns_ = flags.insertColumns;
    BaseConnection& connection = statement.connection();
    const std::uint32_t options = connection.options.bulk.loadOptions;
    RETURN_IF_FAILED(
        target_.describe(connection, table_, columns_.empty() ? u"*" : std::u16string_view(columns_), options));
    if (statement.getParamCount() != target_.columnCount()) {
        target_.release();
        return failWithTdsText(u" numParams != numCols");
    }
    if (failed(buildInsertBulkText(statement.engineConnection(), table_, target_, options, text_))) {
        target_.release();
        return Status::Failed;
    }
    return Status::Ok;
}

Status ParameterBulkInsert::openRows(SswpStatement& statement) {
    RETURN_IF_FAILED(sendInsertBulk(statement, text_));
    const bool makeWriters = writers_.empty();
    if (makeWriters) {
        writers_.resize(target_.columnCount() + 1U);
    }
    RETURN_IF_FAILED(beginBulkRows(statement, target_,
                                   makeWriters ? std::span<std::unique_ptr<DataWriter>>(writers_)
                                               : std::span<std::unique_ptr<DataWriter>>()));
    for (std::size_t number = 1; number < writers_.size(); ++number) {
        if (writers_[number] != nullptr) {
            // The column is fed by the parameter at its place.
            writers_[number]->setParameterNumber(static_cast<std::uint16_t>(number));
        }
    }
    // From now on the statement's executions go as bulk loads, whatever the size of their arrays.
    statement.params.flags.bulkBatch = true;
    return Status::Ok;
}

Status ParameterBulkInsert::writeArray(SswpStatement& statement) {
    walked_ = false;
    RETURN_IF_FAILED(openRows(statement));
    const std::size_t setCount = statement.apd().arraySize;
    setStatuses(statement, SQL_PARAM_DIAG_UNAVAILABLE);
    for (std::size_t set = 0; set < setCount; ++set) {
        statement.execution.setIndex = set;
        if (SQLULEN* processed = statement.ipd().rowsProcessedPtr) {
            *processed = set + 1;
        }
        if (isIgnored(statement, set)) {
            continue;
        }
        bool refused = false;
        const Status written = writeSet(statement, set, refused);
        if (refused) {
            return refuseSet(statement, set);
        }
        if (failed(written)) {
            statement.execution.setIndex = 0;
            ignoreOutcome(disposeBulkRows(statement));
            return Status::Failed;
        }
    }
    statement.execution.setIndex = 0;
    statement.params.setsProcessed = setCount;
    rowsPending_ = true;
    return Status::Ok;
}

Status ParameterBulkInsert::writeSet(SswpStatement& statement, std::size_t set, bool& refused) {
    RETURN_IF_FAILED(writeBulkRowToken(statement.engineConnection().requestWriter()));
    for (std::size_t number = 1; number < writers_.size(); ++number) {
        DataWriter* const writer = writers_[number].get();
        if (writer == nullptr) {
            continue;
        }
        const auto parameter = static_cast<SQLUSMALLINT>(number);
        const BaseIPDRecord& record = statement.getParamRecord(parameter);
        const BaseAXDRecord& binding = statement.apd().record(record.boundParameter);
        const BoundElement element = binding.element(set);
        SQLLEN length = element.inputLength();
        const ErrorMark mark;
        if (failed(resolveInputLength(statement.connection(), parameter, binding.type, element.data, length)) ||
            failed(writer->setFromClient(element.data, length))) {
            // The diagnostic names the parameter whose value the column refused.
            statement.tagParameterErrors(mark, parameter);
            refused = true;
            return Status::Failed;
        }
        RETURN_IF_FAILED(writer->writeValue());
    }
    return Status::Ok;
}

/// No row of the message may take effect: the set that failed is the error, every other set is unused.
Status ParameterBulkInsert::refuseSet(SswpStatement& statement, std::size_t set) {
    setStatuses(statement, SQL_PARAM_UNUSED);
    if (SQLUSMALLINT* statuses = statement.ipd().arrayStatusPtr) {
        statuses[set] = SQL_PARAM_ERROR;
    }
    statement.execution.setIndex = 0;
    statement.params.setsProcessed = set + 1;
    ignoreOutcome(disposeBulkRows(statement));
    return Status::Failed;
}

Status ParameterBulkInsert::writeValue(SswpStatement& statement, SQLUSMALLINT number, const void* data, SQLLEN length,
                                       SendMode mode) {
    if (number == 1 && !rowsPending_ && (mode == SendMode::WholeValue || mode == SendMode::FirstPiece)) {
        RETURN_IF_FAILED(prepare(statement));
    }
    DataWriter* const writer = number < writers_.size() ? writers_[number].get() : nullptr;
    if (writer != nullptr) {
        switch (mode) {
        case SendMode::FirstPiece:
            pieces_.clear();
            piecesAreNull_ = false;
            [[fallthrough]];
        case SendMode::NextPiece:
            if (length == SQL_NULL_DATA) {
                piecesAreNull_ = true;
            } else if (length > 0) {
                const ByteView piece = bytesOf(data, static_cast<std::size_t>(length));
                pieces_.insert(pieces_.end(), piece.begin(), piece.end());
            }
            return Status::Ok;
        case SendMode::EndOfValue:
            data = pieces_.data();
            length = piecesAreNull_ ? SQL_NULL_DATA : static_cast<SQLLEN>(pieces_.size());
            break;
        default:
            break;
        }
        const ErrorMark mark;
        if (failed(writer->setFromClient(data, length))) {
            statement.tagParameterErrors(mark, number);
            return refuseWalkedSet(statement);
        }
        if (mode == SendMode::EndOfValue) {
            // The pieces make room for the next value.
            RETURN_IF_FAILED(writer->keepCopy());
        }
    }
    if (number != statement.getParamCount() || mode == SendMode::FirstPiece || mode == SendMode::NextPiece) {
        return Status::Ok;
    }
    // The set is complete: only now is anything sent, so that a set that fails on its way leaves nothing open.
    if (!rowsPending_) {
        RETURN_IF_FAILED(openRows(statement));
        walked_ = true;
        rowsPending_ = true;
    }
    RETURN_IF_FAILED(writeBulkRowToken(statement.engineConnection().requestWriter()));
    for (const std::unique_ptr<DataWriter>& each : writers_) {
        if (each != nullptr) {
            RETURN_IF_FAILED(each->writeValue());
        }
    }
    return Status::Ok;
}

/// As for a whole array: no row of the message may take effect. The statuses are those of the sets sent so far, one
/// behind the other; the framework puts them in their places.
Status ParameterBulkInsert::refuseWalkedSet(SswpStatement& statement) {
    const std::size_t sent = statement.execution.setsDone;
    if (SQLUSMALLINT* statuses = statement.ipd().arrayStatusPtr) {
        std::fill_n(statuses, std::max<std::size_t>(statement.apd().arraySize, 1), SQLUSMALLINT{SQL_PARAM_UNUSED});
        statuses[sent] = SQL_PARAM_ERROR;
    }
    ignoreOutcome(abandonRows(statement));
    return Status::Failed;
}

Status ParameterBulkInsert::abandonRows(SswpStatement& statement) {
    if (!rowsPending_) {
        return Status::Ok;
    }
    rowsPending_ = false;
    return disposeBulkRows(statement);
}

Status ParameterBulkInsert::sendRows(SswpStatement& statement) {
    rowsPending_ = false;
    std::int64_t counted = 0;
    bool refused = false;
    const Status status = endBulkRows(statement, counted, refused);
    if (failed(status)) {
        if (!refused) {
            ignoreOutcome(disposeBulkRows(statement));
        }
        setStatuses(statement, SQL_PARAM_ERROR);
        return Status::Failed;
    }
    setStatuses(statement, SQL_PARAM_SUCCESS);
    statement.reply.rowCount = counted;
    if (walked_) {
        statement.params.setsProcessed = statement.apd().arraySize;
    }
    return Status::Ok;
}

void ParameterBulkInsert::setStatuses(SswpStatement& statement, SQLUSMALLINT status) const {
    SQLUSMALLINT* const statuses = statement.ipd().arrayStatusPtr;
    if (statuses == nullptr) {
        return;
    }
    for (std::size_t set = 0; set < statement.apd().arraySize; ++set) {
        statuses[set] = isIgnored(statement, set) ? SQLUSMALLINT{SQL_PARAM_UNUSED} : status;
    }
}

bool ParameterBulkInsert::isIgnored(const SswpStatement& statement, std::size_t set) const {
    // Of walked sets, only those sent are counted.
    const SQLUSMALLINT* operations = statement.apd().arrayStatusPtr;
    return !walked_ && operations != nullptr && operations[set] == SQL_PARAM_IGNORE;
}

} // namespace

Status SswpStatement::sendParameterToBulkLoad(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) {
    if (bulkInsert == nullptr) {
        bulkInsert = std::make_unique<ParameterBulkInsert>();
    }
    auto& state = static_cast<ParameterBulkInsert&>(*bulkInsert);
    if (mode != SendMode::BoundArray) {
        const Status status = state.writeValue(*this, number, data, length, mode);
        if (failed(status)) {
            ignoreOutcome(state.abandonRows(*this));
        }
        return status;
    }
    // A whole array is written once the framework has seen every parameter's: a value that comes at execution makes
    // it walk the sets itself instead.
    if (number != getParamCount()) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(state.prepare(*this));
    return state.writeArray(*this);
}

} // namespace vantorel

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

    /// Describes the table on first use, and again after the statement was given another INSERT.
    Status prepare(SswpStatement& statement);
    Status writeArray(SswpStatement& statement);

private:
    Status writeSet(SswpStatement& statement, std::size_t set, bool& refused);
    Status refuseSet(SswpStatement& statement, std::size_t set);
    void setStatuses(SswpStatement& statement, SQLUSMALLINT status) const;
    static bool isIgnored(const SswpStatement& statement, std::size_t set);

    std::u16string table_;
    std::u16string columns_;
    BulkTarget target_;
    std::u16string text_;
    /// Made with the first bulk load, and used by every later one; entry 0 and skipped columns are empty.
    std::vector<std::unique_ptr<DataWriter>> writers_;
    bool rowsPending_ = false;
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

Status ParameterBulkInsert::writeArray(SswpStatement& statement) {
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

bool ParameterBulkInsert::isIgnored(const SswpStatement& statement, std::size_t set) {
    const SQLUSMALLINT* operations = statement.apd().arrayStatusPtr;
    return operations != nullptr && operations[set] == SQL_PARAM_IGNORE;
}

} // namespace

Status SswpStatement::sendParameterToBulkLoad(SQLUSMALLINT number, const void* /*data*/, SQLLEN /*length*/,
                                              SendMode mode) {
    // Only whole arrays come here; they are written as the first parameter arrives.
    if (mode != SendMode::BoundArray) {
        return fail(Error::General);
    }
    if (number != 1) {
        return Status::Ok;
    }
    if (bulkInsert == nullptr) {
        bulkInsert = std::make_unique<ParameterBulkInsert>();
    }
    auto& state = static_cast<ParameterBulkInsert&>(*bulkInsert);
    RETURN_IF_FAILED(state.prepare(*this));
    return state.writeArray(*this);
}

} // namespace vantorel

// The bound parameter arrays of an INSERT as the rows of a direct-path load. The statement's binder has converted
// each set into the forms of the load's columns; this source hands those values out row by row, long ones in pieces so
// that the load streams them as it streams a file's, and gives up a set whose value its column could not take.

#include "framework/descriptor/application_descriptor.h"
#include "framework/diag/errors.h"
#include "oracle/statement/load_record.h"
#include "oracle/statement/statement.h"

#include <algorithm>
#include <vector>

namespace vantorel {
namespace {

/// The most bytes of one value handed out at a time.
constexpr std::size_t pieceSize = 64 * 1024;

class ParameterRows final : public BulkRowSource {
public:
    ParameterRows(Or8Statement& statement, std::vector<std::uint16_t> parameters)
        : statement_(statement), parameters_(std::move(parameters)) {}

    void restart(std::size_t setLimit, std::size_t rowLimit) {
        setLimit_ = setLimit;
        rowCount_ = rowLimit;
        row_ = 0;
        column_ = 0;
        setsBegun_ = 0;
        rejected_.clear();
        rest_ = {};
    }
    const std::vector<RejectedSet>& rejected() const { return rejected_; }
    std::size_t setsBegun() const { return setsBegun_; }

    Status readField(BulkField& field) override {
        if (!rest_.empty()) {
            nextPiece(field);
            return Status::Ok;
        }
        if (column_ == 0 && !skipIgnoredRows()) {
            field = {};
            return Status::Ok;
        }
        const SQLUSMALLINT parameter = parameters_[column_];
        currentColumn_ = static_cast<std::uint32_t>(column_ + 1);
        rowStart_ = row_;
        statement_.binder.loadField(parameter, setsBegun_ - 1, field);
        if (field.length > pieceSize) {
            rest_ = ByteView(field.data, field.length);
            nextPiece(field);
            return Status::Ok;
        }
        endColumn();
        return Status::Ok;
    }

    Status rejectRow(BulkField& field) override {
        // The row of the field returned last goes; the next call begins the next row.
        const bool inRow = column_ != 0 || !rest_.empty();
        rest_ = {};
        if (inRow) {
            previousRowStart_ = row_;
            ++row_;
            column_ = 0;
        }
        rejected_.push_back({static_cast<std::size_t>(rowStart_), setsBegun_ - 1});
        return readField(field);
    }

private:
    /// The next piece of a long value; after its last piece the next field is read.
    void nextPiece(BulkField& field) {
        const std::size_t length = std::min(rest_.size(), pieceSize);
        field.data = rest_.data();
        field.length = length;
        field.isNull = false;
        rest_ = rest_.subspan(length);
        field.continued = !rest_.empty();
        if (!field.continued) {
            endColumn();
        }
    }

    void endColumn() {
        if (++column_ == parameters_.size()) {
            column_ = 0;
            previousRowStart_ = row_;
            ++row_;
        }
    }

    /// Moves past the sets that the application marked to be ignored, and gives up those with a value that its
    /// column could not take; false at the end of the array.
    bool skipIgnoredRows() {
        const SQLUSMALLINT* operations = statement_.apd().arrayStatusPtr;
        while (true) {
            if (setsBegun_ == setLimit_) {
                rowStart_ = row_;
                return false;
            }
            while (row_ < rowCount_ && operations != nullptr && operations[row_] == SQL_PARAM_IGNORE) {
                ++row_;
            }
            if (row_ >= rowCount_) {
                rowStart_ = row_;
                return false;
            }
            ++rowsRead_;
            ++setsBegun_;
            if (!isRefused(setsBegun_ - 1)) {
                return true;
            }
            // The conversion's diagnostic stands for the set, which never reaches the load.
            rejected_.push_back({row_, setsBegun_ - 1});
            ++row_;
        }
    }

    bool isRefused(std::size_t element) const {
        return std::any_of(parameters_.begin(), parameters_.end(), [&](std::uint16_t parameter) {
            return statement_.binder.loadValueRefused(parameter, element);
        });
    }

    Or8Statement& statement_;
    std::vector<std::uint16_t> parameters_;
    std::size_t rowCount_ = 0;
    std::size_t row_ = 0;
    std::size_t column_ = 0;
    std::size_t setLimit_ = 0;
    std::size_t setsBegun_ = 0;
    std::vector<RejectedSet> rejected_;
    /// What is left of a value handed out in pieces.
    ByteView rest_;
};

} // namespace

Status makeParameterRows(Or8Statement& statement, const OracleLoadRecord& record, std::size_t loadColumnCount,
                         std::unique_ptr<BulkRowSource>& rows) {
    // The load's columns are the record's, as the server described them when the load was prepared.
    if (loadColumnCount != record.columnPositions.size()) {
        return fail(Error::General, OracleLoadMessage::LoadColumnsDoNotMatch);
    }
    rows = std::make_unique<ParameterRows>(statement, record.columnPositions);
    return Status::Ok;
}

void restartParameterRows(BulkRowSource& rows, std::size_t setLimit, std::size_t rowLimit) {
    static_cast<ParameterRows&>(rows).restart(setLimit, rowLimit);
}

const std::vector<RejectedSet>& rejectedParameterRows(BulkRowSource& rows) {
    return static_cast<ParameterRows&>(rows).rejected();
}

std::size_t parameterRowsSent(BulkRowSource& rows) {
    return static_cast<ParameterRows&>(rows).setsBegun();
}

} // namespace vantorel

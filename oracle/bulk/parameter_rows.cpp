// The bound parameter arrays of an INSERT as the rows of a direct-path load. Each value goes to the load as the
// application's bytes (binary data) or as text in UTF-8, converted by the framework from its C type, so that the load
// brings it into its column's form exactly as it does a data file's field. A floating-point value for a column that
// is no text goes as the shortest digits that read back as the same double, which is what an ordinary execution
// binds. Values longer than a piece go in pieces, so that the load streams a long value as it streams a file's.

#include "framework/bulk/bulk_files.h"
#include "framework/convert/c_to_sql.h"
#include "framework/convert/data_types.h"
#include "framework/descriptor/application_descriptor.h"
#include "framework/diag/errors.h"
#include "framework/params/bound_value.h"
#include "oracle/statement/load_record.h"
#include "oracle/statement/statement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace vantorel {
namespace {

constexpr std::int32_t utf8CodePage = 106;
/// Room for the text of any value of a fixed-size C type.
constexpr std::size_t fixedValueRoom = 128;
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
        field = {};
        RETURN_IF_FAILED(readValue(parameter, field));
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

    /// Moves past the sets that the application marked to be ignored; false at the end of the array.
    bool skipIgnoredRows() {
        if (setsBegun_ == setLimit_) {
            rowStart_ = row_;
            return false;
        }
        const SQLUSMALLINT* operations = statement_.apd().arrayStatusPtr;
        while (row_ < rowCount_ && operations != nullptr && operations[row_] == SQL_PARAM_IGNORE) {
            ++row_;
        }
        if (row_ >= rowCount_) {
            rowStart_ = row_;
            return false;
        }
        ++rowsRead_;
        ++setsBegun_;
        return true;
    }

    Status readValue(SQLUSMALLINT parameter, BulkField& field) {
        const BaseIPDRecord& record = statement_.getParamRecord(parameter);
        const BaseAXDRecord& binding = statement_.apd().record(record.boundParameter);
        const BoundElement element = binding.element(row_);
        SQLLEN length = element.inputLength();
        RETURN_IF_FAILED(resolveInputLength(statement_.connection(), parameter, binding.type, element.data, length));
        if (length == SQL_NULL_DATA || element.data == nullptr) {
            field.isNull = true;
            field.data = value_.data();
            return Status::Ok;
        }
        const ByteView bytes = bytesOf(element.data, static_cast<std::size_t>(std::max<SQLLEN>(length, 0)));
        if (binding.type == SQL_C_BINARY) {
            field.data = bytes.empty() ? value_.data() : bytes.data();
            field.length = bytes.size();
            field.codePage = bulkRawCodePage;
            return Status::Ok;
        }
        if ((binding.type == SQL_C_DOUBLE || binding.type == SQL_C_FLOAT) && !isCharacterType(record.type) &&
            shortestDigits(binding.type, bytes, field)) {
            return Status::Ok;
        }
        value_.resize(std::max(fixedValueRoom, bytes.size() * 4 + 4));
        const SqlDescription description{SQL_VARCHAR, 0, 0, false, parameter};
        std::size_t converted = 0;
        RETURN_IF_FAILED(convertCToSql(statement_.conversionContext(), binding.type, description, bytes,
                                       ValueTarget::text(ByteSpan(value_), utf8CodePage), converted));
        field.data = value_.data();
        field.length = std::min(converted, value_.size());
        field.codePage = utf8CodePage;
        return Status::Ok;
    }

    /// A finite double (or float, widened) as the shortest text that reads back as the same double.
    bool shortestDigits(SQLSMALLINT cType, ByteView bytes, BulkField& field) {
        double number = 0;
        if (cType == SQL_C_FLOAT) {
            float single = 0;
            if (bytes.size() < sizeof single) {
                return false;
            }
            std::memcpy(&single, bytes.data(), sizeof single);
            number = single;
        } else {
            if (bytes.size() < sizeof number) {
                return false;
            }
            std::memcpy(&number, bytes.data(), sizeof number);
        }
        if (!std::isfinite(number)) {
            return false;
        }
        value_.resize(std::max(value_.size(), fixedValueRoom));
        char* text = reinterpret_cast<char*>(value_.data());
        const std::to_chars_result written = std::to_chars(text, text + value_.size(), number);
        if (written.ec != std::errc{}) {
            return false;
        }
        field.data = value_.data();
        field.length = static_cast<std::size_t>(written.ptr - text);
        field.codePage = utf8CodePage;
        return true;
    }

    Or8Statement& statement_;
    std::vector<std::uint16_t> parameters_;
    std::size_t rowCount_ = 0;
    std::size_t row_ = 0;
    std::size_t column_ = 0;
    std::size_t setLimit_ = 0;
    std::size_t setsBegun_ = 0;
    std::vector<RejectedSet> rejected_;
    std::vector<std::byte> value_ = std::vector<std::byte>(fixedValueRoom);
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

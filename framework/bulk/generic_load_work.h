#pragma once

// The working state of one generic load, shared by the files that hold its steps: the set-up and the closing steps,
// reading rows and inserting them one at a time, and parameter arrays.

#include "framework/bulk/bulk_load_file.h"
#include "framework/bulk/bulk_request.h"
#include "framework/bulk/messages.h"
#include "framework/diag/errors.h"
#include "framework/statement/statement.h"
#include "support/base/status.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

/// BINARY, VARBINARY and LONGVARBINARY.
bool isBinaryColumn(SQLSMALLINT type);
/// The types whose column size is the IRD length rather than the precision.
bool isSizedByLength(SQLSMALLINT type);

/// A column of the table, and how it takes part in the insert.
struct LoadColumn {
    std::u16string name;
    SQLSMALLINT sqlType = 0;
    SQLULEN columnSize = 0;
    SQLSMALLINT scale = 0;
    SQLLEN length = 0;
    /// An auto-incrementing column gets no parameter, and its field is passed over.
    bool takesPart = true;
    // For parameter arrays, chosen once.
    std::int32_t codePage = 0;
    SQLSMALLINT cType = SQL_C_CHAR;
    std::size_t elementSize = 0;
};

/// One value of a row as it goes to the driver.
struct RowValue {
    std::string bytes;
    bool isNull = true;
    SQLSMALLINT cType = SQL_C_CHAR;
};

/// A row's bytes in the data file: from its first byte to the first byte of the next row.
struct RowRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    /// The row's number in its diagnostics, 1 for the first row loaded.
    std::size_t number = 0;
};

enum class RowOutcome { Complete, Rejected, NoRow };

/// One load, for the length of one call: its reader, its two statements, the parameter values and the counters.
class GenericLoad {
public:
    GenericLoad(BaseConnection& connection, const BulkLoadRequest& request)
        : connection_(connection), request_(request), errors_(connection.errors()) {}

    [[nodiscard]] Status run();

private:
    [[nodiscard]] Status load();
    [[nodiscard]] Status close(Status status, std::size_t firstLogged);

    // Set-up

    [[nodiscard]] Status prepareMetadataQuery(BaseStatement& statement, std::u16string_view query);

    /// Learns the table's columns from a query that is described and never executed.
    [[nodiscard]] Status describeTable();

    /// The code page in which a column's values are bound in arrays: its side files', else its own, else the file's.
    std::int32_t columnCodePage(const BulkColumnDescription* described) const;
    [[nodiscard]] Status chooseColumns();
    [[nodiscard]] Status quotedName(std::u16string_view name, std::u16string& text);
    [[nodiscard]] Status insertText(std::u16string& text);
    [[nodiscard]] Status prepareInsert();
    void bindParameterTypes();

    // Reading rows

    [[nodiscard]] Status nextField(BulkField& field);

    /// Reads the remaining pieces of a field and forgets them.
    [[nodiscard]] Status passOver(BulkField& field);

    /// Takes the pieces of a field whole. `tooLong` tells of a value past the limit, which is then cut there.
    [[nodiscard]] Status gather(BulkField& field, std::string& raw, bool& tooLong);

    /// The C type of a value: per column for arrays, per field one by one.
    SQLSMALLINT cTypeFor(const LoadColumn& column, std::int32_t fieldCodePage) const;

    /// Brings the bytes of a field into the form of its parameter. A failure fails only the row.
    [[nodiscard]] Status convertValue(const std::string& raw, std::int32_t fieldCodePage, RowValue& value);

    /// Reads the value of parameter `number` from its first piece on. `rejected` tells that the value failed its
    /// row, which the reader has then given up, leaving the next row's first field held.
    [[nodiscard]] Status takeValue(const LoadColumn& column, SQLUSMALLINT number, BulkField& field, bool& rejected);

    // One row at a time each value goes to the driver as soon as it is read.

    /// A long field goes on in pieces when the driver takes them and none needs converting.
    bool goesInPieces(const LoadColumn& column, const BulkField& field, SQLSMALLINT cType) const;

    /// Hands a value over, whole or as one piece. The driver may be told its length as the parameter's.
    [[nodiscard]] Status send(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode);
    void bindCType(SQLUSMALLINT number, SQLSMALLINT cType) { insert_->apd().record(number).setType(cType); }

    [[nodiscard]] Status sendWhole(SQLUSMALLINT number, BulkField& field, bool& rejected);
    [[nodiscard]] Status streamValue(SQLUSMALLINT number, BulkField& field, SQLSMALLINT cType, bool& rejected);

    /// The columns that a short row lacks are NULL.
    [[nodiscard]] Status sendNulls(std::size_t fromParameter);

    /// Gives up the row that is being read: the reader copies it into the failed-rows file, and the driver forgets
    /// the values that it has taken of it.
    [[nodiscard]] Status reject(BulkField& field, bool& rejected);
    bool toleranceExceeded();
    void setNull(std::size_t fromParameter);

    /// After the row's last column: reads over surplus fields up to the first field of the next row, which is held,
    /// and learns where the row ends.
    [[nodiscard]] Status readToNextRow(std::uint32_t lastColumn);

    /// Reads one row into `values_`.
    [[nodiscard]] Status readRow(RowOutcome& outcome);

    // Inserting

    /// Whether a failed execution lost the link, after which nothing more can be loaded.
    bool lostLink(const ErrorMark& mark) const;

    /// Executes the statement with the arrays as they are bound.
    [[nodiscard]] Status executeArrays(bool& succeededNow);
    [[nodiscard]] Status copyRow(const RowRange& range);

    /// Runs the insert with the values that the driver has taken.
    [[nodiscard]] Status insertRow();
    bool isDone() const { return stopped_ || endOfData_ || rowCounter_ >= request_.rowCount; }

    [[nodiscard]] Status loadRowByRow();

    // Parameter arrays

    /// Element sizes, C types and buffers of the arrays, bound column-wise.
    void bindArrays();
    void placeRow(std::size_t row);

    /// An execution numbers a row's diagnostics by the row's place in the batch: they take its number in the file.
    void numberBatchDiagnostics(const ErrorMark& mark) const;
    /// Executes the rows of the batch. Rows that fail are copied into the failed-rows file where they can be told.
    [[nodiscard]] Status executeBatch();
    [[nodiscard]] Status loadArrays();

    struct ParameterArray {
        std::vector<std::byte> data;
        std::vector<SQLLEN> lengths;
    };

    BaseConnection& connection_;
    const BulkLoadRequest& request_;
    BaseErrorList& errors_;
    BulkLoadFile file_;
    std::unique_ptr<BaseStatement> metadata_;
    std::unique_ptr<BaseStatement> insert_;
    std::vector<LoadColumn> columns_;
    std::size_t parameterCount_ = 0;
    bool rowByRow_ = false;
    bool usesArrays_ = false;
    std::uint32_t batchSize_ = 1;
    /// The last value handed over met a lost link.
    bool linkLost_ = false;

    std::size_t errorLimit_ = 0;
    std::size_t warningLimit_ = 0;
    /// The diagnostics of a row carry this plus 1: rows taken from the start row on.
    std::size_t rowCounter_ = 0;
    std::size_t currentColumn_ = 0;
    std::size_t rowsLoaded_ = 0;
    bool rowFailed_ = false;
    bool endOfData_ = false;
    bool stopped_ = false;
    bool warnedSurplus_ = false;

    std::optional<BulkField> held_;
    std::string raw_;
    std::vector<RowValue> values_;
    RowRange range_;
    std::vector<ParameterArray> arrays_;
    std::vector<RowRange> batch_;
    std::vector<SQLUSMALLINT> statuses_;
};

} // namespace vantorel

/*
 * Loads a data file into a table by describing the table, choosing the columns that take part,
 * preparing one INSERT and passing rows to the array or the row-by-row loop. run() always follows
 * load() with close(), which releases the statements, writes the log and decides the final status.
 * The set-up steps depend on each other in order: the description yields the columns, the columns
 * yield the INSERT text, and the prepared INSERT has the parameter records that get their types.
 * State is kept in the load object's members, which the row and array loops share.
 */
#include "framework/bulk/generic_load.h"

#include "framework/bulk/generic_load_work.h"
#include "framework/convert/data_types.h"
#include "framework/convert/text_conversion.h"
#include "framework/execute/execute_core.h"
#include "support/base/scope_exit.h"
#include "support/codepage/code_pages.h"

#include <algorithm>
#include <limits>
#include <optional>

// The set-up of a generic load, its closing steps and the summary, and the entry points.

namespace vantorel {

using enum BulkMessage;

bool isBinaryColumn(SQLSMALLINT type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// Tells whether a column's size is its record's length or its precision. For these types the size
// also limits the value text directly, while other types get sizes of their own in
// longestValueText().
bool isSizedByLength(SQLSMALLINT type) {
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case sqlGraphic:
    case sqlVarGraphic:
    case sqlLongVarGraphic:
        return true;
    default:
        return false;
    }
}

namespace {

/// Columns above this size go row by row.
constexpr SQLULEN largestArrayColumn = 4096;
/// The BulkLoadProtocol that asks for one row at a time.
constexpr std::uint16_t rowByRowProtocol = 3;
constexpr SQLLEN bytesPerKilobyte = 1024;
/// Only the low 31 bits of a tolerance count.
constexpr std::uint32_t toleranceBits = 0x7FFFFFFF;

// A column of such a type sends the whole load row by row, and its size is not cut to the
// description's length.
bool isLongColumnType(SQLSMALLINT type) {
    return type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR || type == SQL_LONGVARBINARY;
}

/// The connection works in the data file's code pages while the load runs, so that character fields need no
/// conversion as a rule.
class CodePageSwitch {
public:
    // The settings are copied in the initializer list, before the body changes them, so that the
    // destructor can put back exactly what was there. A Unicode file sets the wide code page; any
    // other sets the application code page.
    CodePageSwitch(BaseConnection& connection, std::int32_t fileCodePage)
        : connection_(connection), conversion_(connection.conversion), encodings_(connection.encodings) {
        if (fileCodePage == codePageUtf8 || fileCodePage == codePageUtf16Le) {
            connection.setWideCodePage(fileCodePage);
        } else {
            connection.conversion.applicationCodePage = fileCodePage;
        }
    }
    ~CodePageSwitch() {
        connection_.conversion = conversion_;
        connection_.encodings = encodings_;
    }
    // A copy would restore the settings a second time, perhaps over later changes.
    CodePageSwitch(const CodePageSwitch&) = delete;
    CodePageSwitch& operator=(const CodePageSwitch&) = delete;

private:
    BaseConnection& connection_;
    ConversionSettings conversion_;
    ConnectionEncodings encodings_;
};

} // namespace

// The error count is taken before loading, so that close() logs only the diagnostics that this
// load added.
Status GenericLoad::run() {
    const std::size_t firstLogged = errors_.size();
    const Status status = catchOutOfMemory([&] { return load(); });
    return close(status, firstLogged);
}

Status GenericLoad::load() {
    RETURN_IF_FAILED(file_.openW(request_.dataFile, request_.descriptionFile, request_.logFile, request_.failedRowsFile,
                                 request_.readBufferSize, connection_.options.bulk));
    // Start rows count from 1: 5 skips four rows, while 0 and 1 both skip none.
    if (request_.startRow > 1) {
        RETURN_IF_FAILED(file_.skipRows(request_.startRow - 1));
    }
    // With no rows asked for, the files have still been opened, so close() writes a summary;
    // having no loaded row, it then returns Failed.
    if (request_.rowCount == 0) {
        return Status::Ok;
    }
    // A batch of no rows would leave no room for a row.
    batchSize_ = std::max<std::uint32_t>(1, std::min(request_.rowCount, connection_.options.bulk.batchSize));
    // Needs the opened file for its code page, and must precede the column set-up and the binding,
    // which compare against the switched settings. The old settings return when load() ends,
    // before close() runs.
    const CodePageSwitch codePages(connection_, file_.tableCodePage());
    RETURN_IF_FAILED(describeTable());
    RETURN_IF_FAILED(chooseColumns());
    RETURN_IF_FAILED(prepareInsert());
    bindParameterTypes();

    // The limits are absolute counts that include diagnostics posted before the load. With 2
    // errors present and a tolerance of 5 the limit is 7, and the eighth error stops the load.
    errorLimit_ = errors_.errorCount() + (request_.errorTolerance & toleranceBits);
    warningLimit_ = errors_.warningCount() + (request_.warningTolerance & toleranceBits);
    errors_.setRowNumberSource(&rowCounter_);
    errors_.setColumnNumberSource(&currentColumn_);
    // The error list holds pointers to this object's members, so they are withdrawn on every way
    // out of load().
    const ScopeExit clearSources([&] {
        errors_.setRowNumberSource(nullptr);
        errors_.setColumnNumberSource(nullptr);
    });
    // Decided only after the prepare, since the array mode is asked of the prepared insert. One
    // long or oversized column is enough to rule arrays out for the whole load.
    usesArrays_ = !rowByRow_ && insert_->getParamArrayMode() != ParamArrayMode::SetBySet;
    return usesArrays_ ? loadArrays() : loadRowByRow();
}

Status GenericLoad::close(Status status, std::size_t firstLogged) {
    for (std::unique_ptr<BaseStatement>* statement : {&insert_, &metadata_}) {
        if (*statement != nullptr) {
            // A failed reset fails the load even if rows went in; a good one leaves the earlier
            // status as it was.
            status = failed((*statement)->resetForReuse()) ? Status::Failed : status;
            statement->reset();
        }
    }
    writeBulkLogErrors(&file_.logFile(), firstLogged, errors_);
    // The reader counts a row at its first field; a row whose first field waits unused was not taken.
    const bool nextRowBegun = held_ && !held_->atEnd();
    // Skipped rows and a row merely begun are taken off: 13 counted, 2 skipped and 1 held give 10
    // rows read.
    const std::int64_t rowsRead = std::int64_t{file_.rowsRead()} - file_.rowsSkipped() - (nextRowBegun ? 1 : 0);
    // A log that lacks its summary, as on a full disk, leaves the application nothing to count the rows by.
    if (failed(file_.writeLoadSummary(rowsRead, static_cast<std::int64_t>(rowsLoaded_)))) {
        status = Status::Failed;
    }
    // Errors keep their severity here; they are softened below only when the load counts as a
    // success.
    if (failed(status) || rowsLoaded_ == 0) {
        return Status::Failed;
    }
    // Comes after the log was written, so the log shows the errors as they were posted.
    errors_.changeErrorsToWarnings();
    if (rowFailed_) {
        postBulkCondition(ErrorType::Warning, Error::GeneralWarning, RowsNotLoaded);
    }
    return Status::Ok;
}

// Takes one of three routes: the full prepare for statements that need it, else a direct prepare
// in UTF-16 or a narrow rewrite, by what the driver works in.
Status GenericLoad::prepareMetadataQuery(BaseStatement& statement, std::u16string_view query) {
    if (statement.needsFullBulkPrepare()) {
        statement.origin = StatementOrigin::Prepared;
        return runToEnd(statement, [&] { return prepareText(statement, query); });
    }
    BaseSqlStringW text;
    RETURN_IF_FAILED(text.assign(query));
    if (connection_.driver.worksInUtf16) {
        return runToEnd(statement, [&] { return statement.prepareStatement(text); });
    }
    return runToEnd(statement, [&] { return statement.rewriteSqlNarrow(text); });
}

/// Learns the table's columns from a query that is described and never executed.
Status GenericLoad::describeTable() {
    metadata_ = connection_.createStatement();
    if (metadata_ == nullptr) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(prepareMetadataQuery(*metadata_, u"SELECT * FROM " + request_.tableName));
    // The prepare may already have described the result; the description is asked for only if it
    // has not.
    if (!metadata_->result.described) {
        RETURN_IF_FAILED(runToEnd(*metadata_, [&] { return metadata_->describeResultSet(); }));
    }
    metadata_->setFixedColumnSizes();
    return Status::Ok;
}

/// The code page in which a column's values are bound in arrays: its side files', else its own, else the file's.
std::int32_t GenericLoad::columnCodePage(const BulkColumnDescription* described) const {
    if (described != nullptr && !described->lobCodePageName.empty()) {
        return described->lobCodePage;
    }
    if (described != nullptr && described->sourceCodePage != 0) {
        return described->sourceCodePage;
    }
    return file_.tableCodePage();
}

// Builds one entry per table column, also for auto-unique ones, because readRow() must still read
// and pass over their fields. Only columns that take part count as parameters.
Status GenericLoad::chooseColumns() {
    const SQLUSMALLINT count = metadata_->result.columnCount;
    for (SQLUSMALLINT number = 1; number <= count; ++number) {
        const BaseIRDRecord& record = metadata_->ird().record(number);
        LoadColumn column{.name = record.name,
                          .sqlType = record.type,
                          .columnSize =
                              static_cast<SQLULEN>(isSizedByLength(record.type) ? record.length : record.precision),
                          .scale = record.scale,
                          .length = record.length,
                          .takesPart = !record.flags.autoUnique};
        // The description's column at the table column's own place, which is the field that fills it.
        const BulkColumnDescription* described = file_.column(number);
        // The description can only narrow a column. A column of 8000 described with length 200
        // becomes 200, which is below the array limit of 4096 and so leaves arrays possible.
        if (described != nullptr && described->length != 0 && described->length < column.columnSize &&
            !isLongColumnType(column.sqlType)) {
            column.columnSize = described->length;
        }
        column.codePage = columnCodePage(described);
        if (column.takesPart) {
            ++parameterCount_;
            rowByRow_ = rowByRow_ || isLongColumnType(column.sqlType) || column.columnSize > largestArrayColumn;
        }
        columns_.push_back(std::move(column));
    }
    rowByRow_ = rowByRow_ || connection_.options.bulk.protocol == rowByRowProtocol;
    if (parameterCount_ == 0) {
        postBulkCondition(ErrorType::Error, Error::General, NoInsertableColumn);
        return Status::Failed;
    }
    return Status::Ok;
}

// Appends to the text rather than replacing it. With a double quote as the quote character, a"b
// becomes "a""b"; a zero or blank quote character means that names go in as they are.
Status GenericLoad::quotedName(std::u16string_view name, std::u16string& text) {
    std::uint16_t quote = 0;
    RETURN_IF_FAILED(connection_.getInfoSmallInt(SQL_IDENTIFIER_QUOTE_CHAR, quote));
    if (quote == 0 || quote == u' ') {
        text += name;
        return Status::Ok;
    }
    // A quote character inside the name is doubled, so that the name stays one identifier.
    text += static_cast<char16_t>(quote);
    for (const char16_t character : name) {
        text += character;
        if (character == quote) {
            text += character;
        }
    }
    text += static_cast<char16_t>(quote);
    return Status::Ok;
}

// The column list is written only when some column is left out. For columns id, b and c with id
// auto-unique, the result is INSERT INTO t (b, c) VALUES (?,?), with the names quoted where the
// driver quotes.
Status GenericLoad::insertText(std::u16string& text) {
    text = u"INSERT INTO " + request_.tableName;
    if (parameterCount_ != columns_.size()) {
        text += u" (";
        bool first = true;
        for (const LoadColumn& column : columns_) {
            if (column.takesPart) {
                text += first ? u"" : u", ";
                first = false;
                RETURN_IF_FAILED(quotedName(column.name, text));
            }
        }
        text += u")";
    }
    text += u" VALUES (";
    for (std::size_t index = 0; index < parameterCount_; ++index) {
        text += index == 0 ? u"?" : u",?";
    }
    text += u")";
    return Status::Ok;
}

// Both descriptors get records for every parameter here, which bindParameterTypes() and the
// loading loops then look up by number.
Status GenericLoad::prepareInsert() {
    std::u16string text;
    RETURN_IF_FAILED(insertText(text));
    insert_ = connection_.createStatement();
    if (insert_ == nullptr) {
        return Status::Failed;
    }
    insert_->origin = StatementOrigin::Prepared;
    RETURN_IF_FAILED(runToEnd(*insert_, [&] { return prepareText(*insert_, text); }));
    insert_->apd().ensureRecord(parameterCount_);
    insert_->ipd().ensureRecord(parameterCount_);
    return Status::Ok;
}

// Parameter numbers count only the columns that take part, from 1, so they can differ from column
// numbers. readRow() numbers its values the same way, and the two must stay in step.
void GenericLoad::bindParameterTypes() {
    SQLUSMALLINT number = 0;
    for (const LoadColumn& column : columns_) {
        if (!column.takesPart) {
            continue;
        }
        BaseIPDRecord& parameter = insert_->ipd().record(++number);
        parameter.setType(column.sqlType);
        parameter.length = parameter.boundColumnSize =
            isSizedByLength(column.sqlType) ? static_cast<SQLLEN>(column.columnSize) : 0;
        // Precision is a 16-bit field, so a larger size is held at 32767 instead of wrapping to a
        // wrong or negative number.
        parameter.setPrecision(
            static_cast<SQLSMALLINT>(std::min<SQLULEN>(column.columnSize, std::numeric_limits<SQLSMALLINT>::max())));
        parameter.setScale(column.scale);
        parameter.parameterType = parameter.effectiveParameterType = SQL_PARAM_INPUT;
        parameter.validated = false;
        // Unless the driver takes long data of unlimited length, the parameter's octet length is
        // the smaller of the column's length and this option.
        const SQLLEN cap = static_cast<SQLLEN>(connection_.options.defaultLongDataBuffLen);
        parameter.octetLength =
            connection_.driver.unlimitedLongDataLength ? column.length : std::min(column.length, cap);
        BaseAXDRecord& binding = insert_->apd().record(number);
        // A starting binding only: bindArrays() replaces type, length and buffers for arrays, and
        // the row-by-row path binds the C type anew for each value.
        binding.setType(SQL_C_CHAR);
        binding.octetLength = static_cast<SQLLEN>(connection_.options.bulk.readBufferKilobytes) * bytesPerKilobyte;
    }
    insert_->apd().onBindingChanged();
}
// A null text leaves the optional empty and succeeds, which keeps "not given" apart from an empty
// string.
Status utf16Text(BaseConnection& connection, const char* text, std::optional<std::u16string>& converted) {
    if (text == nullptr) {
        return Status::Ok;
    }
    return connection.newUtf16FromApplicationText(text, converted.emplace());
}

// Each load gets a fresh object, as its counters, held field and stop flags belong to a single
// run.
Status loadTableWithInserts(BaseConnection& connection, const BulkLoadRequest& request) {
    return GenericLoad(connection, request).run();
}

Status loadTableWithInsertsNarrow(BaseConnection& connection, const NarrowBulkLoadRequest& request) {
    std::optional<std::u16string> tableName;
    std::optional<std::u16string> dataFile;
    BulkLoadRequest wide{.errorTolerance = request.errorTolerance,
                         .warningTolerance = request.warningTolerance,
                         .startRow = request.startRow,
                         .rowCount = request.rowCount,
                         .readBufferSize = request.readBufferSize};
    RETURN_IF_FAILED(utf16Text(connection, request.tableName, tableName));
    RETURN_IF_FAILED(utf16Text(connection, request.dataFile, dataFile));
    RETURN_IF_FAILED(utf16Text(connection, request.descriptionFile, wide.descriptionFile));
    RETURN_IF_FAILED(utf16Text(connection, request.logFile, wide.logFile));
    RETURN_IF_FAILED(utf16Text(connection, request.failedRowsFile, wide.failedRowsFile));
    // Table and data file are the two required texts. They are checked after all conversions, so a
    // failed conversion is reported first.
    if (!tableName || !dataFile) {
        return fail(Error::InvalidNullPointer);
    }
    wide.tableName = std::move(*tableName);
    wide.dataFile = std::move(*dataFile);
    return loadTableWithInserts(connection, wide);
}

} // namespace vantorel

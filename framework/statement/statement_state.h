#pragma once

#include "framework/convert/piecewise_value.h"
#include "framework/descriptor/key_descriptor.h"
#include "framework/sqltext/sql_string.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The state of a statement, in one struct for each concern. Each is written by the room that its comment names;
// drivers read them, and write only the fields that say so.

namespace vantorel {

class BaseStatement;

/// Releases what an internal statement holds on the server, then deletes it.
struct InternalStatementDeleter {
    void operator()(BaseStatement* statement) const noexcept;
};
using InternalStatement = std::unique_ptr<BaseStatement, InternalStatementDeleter>;

enum class StatementState { Allocated, Prepared, NeedData, MustPutData, CanPutData, Executed, CursorOpen };

/// How the current statement came to be. Closing its results keeps only a prepared one.
enum class StatementOrigin { None, Prepared, ExecutedDirectly, Catalog };

/// How a driver takes parameter arrays.
enum class ParamArrayMode {
    /// The framework executes once for each set.
    SetBySet = 0,
    /// The framework sends every set, then executes once.
    Collected = 1,
    /// The driver reads the application's arrays itself.
    WholeArrays = 2,
};

/// What a call of `sendParameters` carries.
enum class SendMode { WholeValue = 0, FirstPiece = 1, NextPiece = 2, EndOfValue = 3, BoundArray = 5 };

/// A driver's answer to SQLSetPos.
enum class PositionedOpSupport { Done, Failed, LeftToFramework };

/// The arguments of SQLBindParameter.
struct ParameterBinding {
    SQLSMALLINT direction = SQL_PARAM_INPUT;
    SQLSMALLINT cType = SQL_C_DEFAULT;
    SQLSMALLINT sqlType = 0;
    SQLULEN columnSize = 0;
    SQLSMALLINT decimalDigits = 0;
    SQLPOINTER value = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN* lengthOrIndicator = nullptr;
};

/// What SQLDescribeParam reports.
struct ParameterDescription {
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT decimalDigits = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
};

/// An item of the select list whose numeric literal was too long for the server.
struct LongNumericLiteral {
    /// Its place in the list, from 0.
    std::size_t itemNumber = 0;
    std::u16string text;
    SQLSMALLINT precision = 0;
    SQLSMALLINT scale = 0;
    std::size_t length = 0;
    std::optional<std::u16string> alias;
};

/// What preparing left behind (execute).
struct PreparedText {
    /// The text as the application gave it.
    std::optional<std::u16string> saved;
    /// The translated text, kept when parameters or a rewrite need it.
    std::unique_ptr<BaseSqlStringW> analysed;
    std::vector<LongNumericLiteral> longNumericLiterals;

    StatementType type = StatementType::Unclassified;
    SqlObjectKind objectKind = SqlObjectKind::Unclassified;
    SqlClauses clauses;
    CallEscapeKind callKind = CallEscapeKind::None;
    /// The parameter markers, a dropped return marker included.
    SQLUSMALLINT markerCount = 0;
    /// The translation dropped a call's return marker: the driver counts every other parameter one lower.
    bool hasReturnValue = false;
    bool hasCurrentOf = false;
    bool hasForUpdate = false;
    /// No result has come from the text yet.
    bool isFresh = false;
    /// The server has lost the prepared statement.
    bool needsReprepare = false;
    /// A driver sets this to have the statement prepared and executed once more.
    bool executeAgain = false;
    /// A driver sets this for a call whose literal arguments go as parameters.
    bool hasCallLiterals = false;
    /// A driver sets this to have the parameters of a call described from the catalog.
    bool describesFromCatalog = false;
    /// A driver sets this while it prepares to have `analysed` kept.
    bool keepsText = false;
};

/// The shape of the current result. The driver writes it, together with the IRD.
struct ResultShape {
    bool described = false;
    /// The text is known to produce a result set.
    bool expected = false;
    /// The columns of the IRD, hidden ones included.
    SQLUSMALLINT columnCount = 0;
    /// Trailing columns that the application does not see.
    SQLUSMALLINT hiddenColumnCount = 0;

    SQLUSMALLINT visibleColumnCount() const {
        return columnCount > hiddenColumnCount ? static_cast<SQLUSMALLINT>(columnCount - hiddenColumnCount) : 0;
    }
    /// Whether `visibleColumnCount` reaches the column, in fewer steps.
    bool showsColumn(SQLUSMALLINT column) const { return std::uint32_t{column} + hiddenColumnCount <= columnCount; }
};

/// How far an execution has come through its parameter sets (params, execute).
struct ExecutionProgress {
    /// The set at hand, from 0. A driver that walks the arrays itself moves it.
    std::size_t setIndex = 0;
    std::size_t setsDone = 0;
    /// The rows affected, summed over the sets; -1 when unknown.
    SQLLEN rowCount = 0;
    /// The parameter that waits for its data.
    SQLUSMALLINT needDataParameter = 0;
    ParamArrayMode arrayMode = ParamArrayMode::SetBySet;
    bool arrayHasDataAtExec = false;
    /// The set whose value a driver that collects the sets refused before any of them went out; it may be an earlier
    /// set than the one at hand, whose values the driver converts later. Cleared when an execution starts.
    std::optional<std::size_t> refusedSet;
    /// Some input/output parameter was bound as input.
    bool hasDowngradedOutput = false;
    bool parametersDescribed = false;
    /// A driver sets this while it prepares texts of its own in order to describe the parameters.
    bool describingParameters = false;
    /// The text of a driver that writes the parameters' values into it.
    std::u16string literalText;
};

/// The parameters that the framework adds to those of the application (execute).
struct AddedParameters {
    /// The statement whose cursor WHERE CURRENT OF names. It is forgotten when that statement is freed.
    std::weak_ptr<BaseStatement> cursorStatement;
    /// The positioned statement is carried out through `keys`.
    bool emulatesPositioned = false;
    std::unique_ptr<BaseCofC> keys;
    /// Those of the keys that are not null; absent while that is all of them.
    std::unique_ptr<BaseCofC> nonNullKeys;
    /// The text with its key condition, which no driver has rewritten.
    std::unique_ptr<BaseSqlStringW> keyedText;
    /// The literal arguments of a call.
    std::unique_ptr<BaseCofC> callLiterals;
    /// The number of a marker, or else the record of a literal.
    struct CallArgument {
        SQLUSMALLINT marker = 0;
        BaseCofCRecord* literal = nullptr;
    };
    /// The arguments that are sent, in their order, while there are `callLiterals`.
    std::vector<CallArgument> callArguments;

    BaseCofC* sentKeys() const { return nonNullKeys ? nonNullKeys.get() : keys.get(); }
};

/// Where the cursor stands (fetch).
struct CursorPosition {
    static constexpr SQLLEN beforeStart = 0;
    static constexpr SQLLEN afterEnd = -1;

    /// The number of the rowset's first row, or one of the two above.
    SQLLEN rowsetStart = beforeStart;
    /// The current row within the rowset, from 0.
    std::size_t rowsetIndex = 0;
    std::size_t lastRowsetSize = 1;
    /// The row whose lock the driver holds, or 0.
    SQLLEN positionedRow = 0;
    bool endReached = false;
    /// The rows of the result, once they were counted.
    std::optional<SQLLEN> resultRowCount;
    /// A driver sets this when the count may have changed.
    bool recountRows = false;
    /// SQLExtendedFetch serves this result, with a status array of its own.
    bool usesExtendedFetch = false;
    SQLUSMALLINT* extendedFetchStatuses = nullptr;
    /// SQLGetData has found the current row readable: a fetched row of a rowset that it may read, which neither failed
    /// nor was deleted. Every other call on the statement clears it as it enters, so whatever moves the cursor or
    /// changes the row leaves it clear.
    bool rowReadable = false;

    bool isOnRowset() const { return rowsetStart > 0; }
    SQLLEN currentRow() const { return rowsetStart + static_cast<SQLLEN>(rowsetIndex); }
};

/// A row operation of SQLSetPos or SQLBulkOperations that is under way (fetch).
struct RowOperation {
    SQLSETPOSIROW row = 0;
    SQLUSMALLINT operation = SQL_POSITION;
    /// The place in the rowset, and the column or the child's parameter, that wait for data.
    std::size_t pendingRow = 0;
    SQLUSMALLINT pendingColumn = 0;
    /// The current row, to which an operation on the whole rowset returns.
    std::size_t rowsetIndexBefore = 0;
    bool waitsForData = false;
    /// The driver has begun a change of its own that must be finished or aborted.
    bool nativeChangePending = false;
    /// The statement that runs the generated SQL.
    InternalStatement child;
};

/// How far SQLGetData has come in the current row (fetch).
struct ColumnReading {
    /// The column of the last call, or `noColumn` after a fetch. The number is signed and wider than a column's, so
    /// that no column equals `noColumn` and every column compares as coming after it.
    static constexpr std::int32_t noColumn = -1;
    std::int32_t column = noColumn;
    SQLSMALLINT cType = 0;
    PiecewiseValue piece;
    /// The bytes that the application has received of the column, without terminators.
    std::size_t returnedTotal = 0;
    bool exhausted = false;

    /// Runs before every value, so the fields are stored whole rather than tested first.
    void reset() {
        column = noColumn;
        piece.reset();
        returnedTotal = 0;
        exhausted = false;
    }
};

/// The base of what a higher room attaches to a statement and only that room looks into.
class StatementAttachment {
public:
    virtual ~StatementAttachment() = default;
};

/// Serves the rows of a catalog function in the place of the driver (catalog).
class CatalogProducer {
public:
    virtual ~CatalogProducer() = default;

    /// False at the end.
    virtual bool nextRow() = 0;
    /// Rows count from 1; 0 is before the first. Gives SQL_ROW_SUCCESS, or SQL_ROW_NOROW beyond the last.
    virtual SQLUSMALLINT moveToRow(std::size_t row) = 0;
};

enum class FailoverStatus {
    Normal = 0,
    Moved = 1,
    /// The replay waits for the statement's next call.
    ReplayDeferred = 2,
    Replaying = 3,
    RestoredWithoutPosition = 4,
    Restored = 5,
    ResultsLost = 6,
    NoticeGiven = 7,
    NoServer = 8,
    /// No failover is tried again for this statement.
    Failed = 9,
    NotRestored = 10,
};

/// What the statement's own steps need to know of a failover (failover).
struct FailoverState {
    FailoverStatus status = FailoverStatus::Normal;
    /// The replay has prepared the statement again; closing its lost cursor is then no error.
    bool replayed = false;
    /// Cleared by what cannot be repeated: data at execution, a parameter array.
    bool replayable = true;
    /// The exit step has asked for the call to be issued again.
    bool reissued = false;
    /// The event marks, row checksums and parameter copy.
    std::unique_ptr<StatementAttachment> storage;
};

} // namespace vantorel

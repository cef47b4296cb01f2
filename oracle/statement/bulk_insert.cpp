// An INSERT whose parameter arrays go to the server as a direct-path load instead of an execute of the array: the
// match at prepare, and the load at execute.
//
// Only an INSERT whose every value is a bare parameter marker loads this way: a value that is an expression over its
// marker would otherwise be loaded raw. A load runs only while the connection commits each statement, so that it is
// prepared, streamed and finished (or aborted) within one execution and never stays open.

#include "framework/diag/errors.h"
#include "oracle/directpath/direct_path_load.h"
#include "oracle/statement/load_record.h"
#include "oracle/statement/object_lookup.h"
#include "oracle/statement/statement.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {
namespace {

/// The first server version with the direct-path load.
constexpr std::int32_t directPathVersion = 90000;
/// The BulkLoadProtocol value that asks for the load whatever the array's size.
constexpr std::uint16_t loadRequired = 1;

bool isBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n';
}

/// Whether the text from `position` is (after "VALUES") a list of the markers :V1 to :Vn, in order, and nothing else:
/// no expression, no further clause.
bool valuesAreBareMarkers(std::u16string_view text, std::size_t position, std::size_t count) {
    std::size_t at = position;
    const auto skipBlanks = [&] {
        while (at < text.size() && isBlank(text[at])) {
            ++at;
        }
    };
    const auto take = [&](char16_t unit) {
        skipBlanks();
        if (at < text.size() && text[at] == unit) {
            ++at;
            return true;
        }
        return false;
    };
    // The list's position may be that of the keyword or of the parenthesis behind it.
    constexpr std::u16string_view keyword = u"VALUES";
    skipBlanks();
    if (text.size() - at >= keyword.size() &&
        std::equal(keyword.begin(), keyword.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                   [](char16_t word, char16_t unit) { return std::towupper(unit) == word; })) {
        at += keyword.size();
    }
    if (!take(u'(')) {
        return false;
    }
    for (std::size_t number = 1; number <= count; ++number) {
        if (number > 1 && !take(u',')) {
            return false;
        }
        if (!take(u':') || at >= text.size() || text[at] != u'V') {
            return false;
        }
        ++at;
        const std::u16string digits = [&] {
            std::u16string written;
            for (std::size_t rest = number; rest != 0; rest /= 10) {
                written.insert(written.begin(), static_cast<char16_t>(u'0' + rest % 10));
            }
            return written;
        }();
        if (text.substr(at, digits.size()) != digits) {
            return false;
        }
        at += digits.size();
        if (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
            return false;
        }
    }
    if (!take(u')')) {
        return false;
    }
    skipBlanks();
    return at == text.size();
}

} // namespace

Status Or8Statement::matchDirectPathInsert() {
    load.reset();
    const BulkOptions& bulk = connection().options.bulk;
    const std::size_t count = getParamCount();
    if (kind != OracleStatementKind::Insert || !bulk.enableBulkLoad || bulk.protocol > loadRequired || count == 0 ||
        !connection().attributes.autocommit) {
        return Status::Ok;
    }
    const bool required = bulk.protocol == loadRequired;
    const bool big = apd().arraySize >= bulk.loadThreshold;
    if (oracle_->connData.serverVersion < directPathVersion) {
        return required && big ? fail(Error::General, OracleLoadMessage::DirectPathNeedsNewerServer) : Status::Ok;
    }
    const ErrorMark beforeMatch;
    bool matches = false;
    auto record = std::make_unique<OracleLoadRecord>();
    if (failed(describeLoadTarget(*record, count, matches))) {
        if (!required) {
            beforeMatch.removeSince();
            return Status::Ok;
        }
        return Status::Failed;
    }
    if (!matches) {
        return required && big ? fail(Error::General, OracleLoadMessage::LoadColumnsDoNotMatch) : Status::Ok;
    }
    OracleObjectName target;
    switch (resolveObjectType(*oracle_, parser.objectName(), target)) {
    case OracleObjectType::View:
        return required ? fail(Error::General, OracleLoadMessage::LoadTargetIsView) : Status::Ok;
    case OracleObjectType::Table:
        break;
    case OracleObjectType::Other:
        if (!splitObjectName(parser.objectName(), target)) {
            return Status::Ok;
        }
        break;
    }
    record->tableName = parser.objectName();
    record->schema = std::move(target.owner);
    record->table = std::move(target.name);
    load = std::move(record);
    return Status::Ok;
}

Status Or8Statement::describeLoadTarget(OracleLoadRecord& record, std::size_t count, bool& matches) {
    matches = false;
    parser.resetMarkerMap(count);
    if (parser.argCount() == 0 && failed(parser.populateArgList())) {
        ZoErrorKeeper::clearLastError();
        return Status::Ok;
    }
    if (parser.argCount() != count || parser.argListPosition() == 0 ||
        !valuesAreBareMarkers(serverSqlText, parser.argListPosition(), count)) {
        return Status::Ok;
    }
    std::unique_ptr<TTCStmt> describer;
    RETURN_IF_FAILED(newTtcCursor(describer));
    const std::u16string text = u"SELECT * FROM " + std::u16string(parser.objectName());
    Status status = Status::Ok;
    std::vector<const TTCDesc*> columns;
    if (checkTtcResult(describer->setSqlText(text, false)) != 0) {
        status = Status::Failed;
    } else if (const std::int32_t described = describer->getColumnCount(DescribeMode::ServerOnly); described < 0) {
        ignoreOutcome(oracle_->reportTtcErrors());
        status = Status::Failed;
    } else {
        for (std::int32_t number = 1; number <= described && succeeded(status); ++number) {
            const TTCDesc* entry = nullptr;
            if (failed(describer->getColumnDesc(entry, static_cast<std::uint32_t>(number))) || entry == nullptr) {
                ignoreOutcome(oracle_->reportTtcErrors());
                status = Status::Failed;
            } else {
                columns.push_back(entry);
            }
        }
    }
    if (succeeded(status)) {
        matches = takeLoadColumns(record, columns, count);
    }
    if (failed(freeTtcCursor(describer))) {
        status = Status::Failed;
    }
    return status;
}

bool Or8Statement::takeLoadColumns(OracleLoadRecord& record, const std::vector<const TTCDesc*>& columns,
                                   std::size_t count) {
    // The INSERT's columns in its order: those that it names, or the table's own.
    std::vector<const TTCDesc*> inserted;
    if (parser.namesColumns) {
        for (std::size_t number = 1; number <= count; ++number) {
            const std::optional<std::u16string_view> name = parser.getArgColumnName(number);
            const auto found = std::find_if(columns.begin(), columns.end(),
                                            [&](const TTCDesc* column) { return name && column->name == *name; });
            if (found == columns.end()) {
                return false;
            }
            inserted.push_back(*found);
        }
    } else {
        if (columns.size() != count) {
            return false;
        }
        inserted = columns;
    }
    // The stream can carry a LONG only as the last value of its row: its parameter moves to the end.
    std::optional<std::uint16_t> longParameter;
    for (std::size_t index = 0; index < inserted.size(); ++index) {
        const auto parameter = static_cast<std::uint16_t>(index + 1);
        if (isLongType(inserted[index]->oracleType)) {
            if (longParameter) {
                return false;
            }
            longParameter = parameter;
            record.longColumnIndex = static_cast<std::int32_t>(index);
            continue;
        }
        record.columnNames.push_back(inserted[index]->name);
        record.columnPositions.push_back(parameter);
    }
    if (longParameter) {
        record.columnNames.push_back(inserted[*longParameter - 1]->name);
        record.columnPositions.push_back(*longParameter);
    }
    return true;
}

Status Or8Statement::runDirectPathLoad(bool& ran) {
    ran = false;
    const BulkOptions& bulk = connection().options.bulk;
    const std::size_t rowCount = apd().arraySize;
    if (bulk.protocol != loadRequired && rowCount < bulk.loadThreshold) {
        // A small array runs as an ordinary execute; the cursor holds the INSERT's text for it.
        return Status::Ok;
    }
    ran = true;
    std::unique_ptr<TTCStmt> loader;
    RETURN_IF_FAILED(newTtcCursor(loader));
    const Status status = streamParameterRows(*loader, rowCount);
    if (load->loadStarted) {
        // Whatever failed, the load is never left half done: none of its rows land.
        ignoreOutcome(checkTtcResult(loader->abortBulkLoad()));
        load->loadStarted = false;
    }
    if (failed(freeTtcCursor(loader))) {
        ignoreOutcome(oracle_->reportTtcErrors());
        return Status::Failed;
    }
    return status;
}

Status Or8Statement::streamParameterRows(TTCStmt& loader, std::size_t rowCount) {
    std::vector<std::u16string_view> names(load->columnNames.begin(), load->columnNames.end());
    const std::optional<std::u16string_view> schema =
        load->schema.empty() ? std::nullopt : std::optional<std::u16string_view>(load->schema);
    if (checkTtcResult(loader.prepareBulkLoad(schema, load->table, names, connection().options.bulk.loadOptions)) !=
        0) {
        return Status::Failed;
    }
    load->loadStarted = true;
    load->rowTotal = 0;
    if (!load->rowSource) {
        const std::size_t described = loader.describeInfo != nullptr ? loader.describeInfo->size() : 0;
        RETURN_IF_FAILED(makeParameterRows(*this, *load, described, load->rowSource));
    }
    restartParameterRows(*load->rowSource, rowCount);
    DirectPathLoadOptions loadOptions;
    loadOptions.bufferSize = ora().bulkLoadBufferSize;
    setParameterStatuses(rowCount, SQL_PARAM_DIAG_UNAVAILABLE);
    const TTCStatus sent = loader.sendBulkLoadRows(*load->rowSource, errors(), loadOptions, conversionContext());
    if (checkTtcResult(sent) != 0) {
        return Status::Failed;
    }
    if (checkTtcResult(loader.finishBulkLoad()) != 0) {
        return Status::Failed;
    }
    load->loadStarted = false;
    load->rowTotal = loader.rowCount;
    ttcCursor->rowCount = loader.rowCount;
    setParameterStatuses(rowCount, SQL_PARAM_SUCCESS);
    if (SQLUSMALLINT* statuses = ipd().arrayStatusPtr) {
        for (const std::size_t row : rejectedParameterRows(*load->rowSource)) {
            if (row < rowCount) {
                statuses[row] = SQL_PARAM_ERROR;
            }
        }
    }
    // The rows that the load gave up do not fail the execution: their errors are reported as warnings.
    errors().changeErrorsToWarnings();
    return Status::Ok;
}

void Or8Statement::setParameterStatuses(std::size_t rowCount, SQLUSMALLINT status) {
    if (SQLULEN* processed = ipd().rowsProcessedPtr) {
        *processed = rowCount;
    }
    SQLUSMALLINT* statuses = ipd().arrayStatusPtr;
    if (statuses == nullptr) {
        return;
    }
    const SQLUSMALLINT* operations = apd().arrayStatusPtr;
    for (std::size_t row = 0; row < rowCount; ++row) {
        statuses[row] = operations != nullptr && operations[row] == SQL_PARAM_IGNORE ? SQL_PARAM_UNUSED : status;
    }
}

} // namespace vantorel

// Rows and results: the rows of the current result set, the rows of a catalog result, some of which stand for
// several, and the next result of a procedure call or a batch.

#include "drda/connection/connection.h"
#include "drda/query/statement.h"
#include "framework/catalog/catalog_info.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <array>

namespace vantorel {
namespace {

/// A procedure's result sets follow the call's reply.
constexpr std::uint32_t procedureResultsMode = 1;
/// The columns of a catalog row that its expansion goes by.
constexpr SQLUSMALLINT statisticsTypeColumn = 7;
constexpr SQLUSMALLINT statisticsColumnListColumn = 9;
constexpr SQLUSMALLINT foreignKeyColumnListColumn = 3;
/// The TYPE of the table-statistics row.
constexpr SQLINTEGER tableStatisticsType = SQL_TABLE_STAT;
/// What a NULL TYPE reads as: any index but the table-statistics row.
constexpr SQLINTEGER typeOfNull = SQL_INDEX_OTHER;
/// The longest column list that is read for the count.
constexpr std::size_t columnListCharacters = 4096;

std::uint16_t countSigns(std::u16string_view list) {
    return static_cast<std::uint16_t>(std::ranges::count_if(list, [](char16_t c) { return c == u'+' || c == u'-'; }));
}

std::uint16_t countWords(std::u16string_view list) {
    std::uint16_t words = 0;
    bool inWord = false;
    for (const char16_t c : list) {
        if (c == u' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

} // namespace

Status NRQStatement::fetchRow(bool& atEnd) {
    if (servesCatalogResult()) {
        return fetchCatalogRow(atEnd);
    }
    if (currentResultSet_ == nullptr) {
        atEnd = true;
        return Status::Ok;
    }
    bool row = false;
    const Status status = currentResultSet_->fetchRow(&row);
    if (run_.replyPending) {
        // The rows of an asynchronous statement have not come yet.
        resume.suspend();
        return Status::Ok;
    }
    if (resume.isSuspended()) {
        resume.resume();
    }
    atEnd = !row;
    if (row && succeeded(status) && directThrough_ != 0) {
        // The bound columns that are delivered directly read the row's values where they lie.
        const Status found = currentResultSet_->findColumnValues(directThrough_);
        if (describedAgain()) [[unlikely]] {
            return describeAgain(found);
        }
        return succeeded(found) ? found : reportInterruption(found);
    }
    if (describedAgain()) [[unlikely]] {
        return describeAgain(status);
    }
    return succeeded(status) ? status : reportInterruption(status);
}

Status NRQStatement::describeAgain(Status outcome) {
    // The server has described the result again on the way to this row, whose columns are the new ones: the
    // application sees them from this row on, and its bindings are checked against them.
    fetchPlan.reset();
    RETURN_IF_FAILED(describeColumns());
    setFixedColumnSizes();
    return succeeded(outcome) ? outcome : reportInterruption(outcome);
}

Status NRQStatement::readCatalogInteger(SQLUSMALLINT column, SQLINTEGER& value) {
    SQLLEN length = 0;
    BaseOutString output(&value, sizeof value, &length);
    RETURN_IF_FAILED(getQueryColumnData(column, SQL_C_LONG, output));
    reading = {};
    return Status::Ok;
}

Status NRQStatement::readCatalogText(SQLUSMALLINT column, std::u16string& text) {
    std::array<char16_t, columnListCharacters + 1> buffer{};
    SQLLEN length = 0;
    BaseOutString output(buffer.data(), static_cast<SQLLEN>(sizeof buffer), &length, nullptr, sizeof(char16_t));
    const ErrorMark mark;
    RETURN_IF_FAILED(getQueryColumnData(column, SQL_C_WCHAR, output));
    // A list cut to the buffer still counts what it holds.
    mark.removeSince();
    reading = {};
    const std::size_t characters =
        length > 0 ? std::min<std::size_t>(static_cast<std::size_t>(length) / sizeof(char16_t), columnListCharacters)
                   : 0;
    text.assign(buffer.data(), characters);
    return Status::Ok;
}

Status NRQStatement::fetchCatalogRow(bool& atEnd) {
    const std::optional<CatalogKind> kind = catalog.kind;
    const bool expands =
        connection_.catalogListsKeyColumns() && (kind == CatalogKind::ForeignKeys || kind == CatalogKind::Statistics);
    if (expands && ++catalog.rowIndex <= catalog.rowCount) {
        atEnd = false;
        return Status::Ok;
    }
    for (;;) {
        if (catalog.emptyResult || currentResultSet_ == nullptr) {
            atEnd = true;
            return Status::Ok;
        }
        bool row = false;
        RETURN_IF_FAILED(currentResultSet_->fetchRow(&row));
        if (!row) {
            atEnd = true;
            return Status::Ok;
        }
        RETURN_IF_FAILED(currentResultSet_->readColumnValues(0));
        if (!expands) {
            atEnd = false;
            return Status::Ok;
        }
        catalog.rowCount = 0;
        catalog.rowIndex = 1;
        std::u16string list;
        if (kind == CatalogKind::Statistics) {
            SQLINTEGER type = typeOfNull;
            RETURN_IF_FAILED(readCatalogInteger(statisticsTypeColumn, type));
            if (type == tableStatisticsType) {
                if (std::exchange(catalog.statisticsRowReturned, true)) {
                    continue;
                }
                atEnd = false;
                return Status::Ok;
            }
            RETURN_IF_FAILED(readCatalogText(statisticsColumnListColumn, list));
            catalog.rowCount = countSigns(list);
        } else {
            RETURN_IF_FAILED(readCatalogText(foreignKeyColumnListColumn, list));
            catalog.rowCount = countWords(list);
        }
        atEnd = false;
        return Status::Ok;
    }
}

Status NRQStatement::nextResult(bool& noMore) {
    noMore = true;
    if (preparedForm_.isBatch) {
        return nextBatchResult(noMore);
    }
    DrdaResultSetRequest* const finished = currentResultSet_;
    if (finished == nullptr) {
        return Status::Ok;
    }
    finished->skipReplyData();
    DrdaResultSetRequest* const next = finished->next.get();
    RETURN_IF_FAILED(next != nullptr ? finished->closeChained() : finished->close());
    currentResultSet_ = next;
    if (next == nullptr) {
        return Status::Ok;
    }
    DrdaStatementRequest& owner = currentRequest();
    if (owner.isCall) {
        owner.requestMode = procedureResultsMode;
        if (next->columns.empty()) {
            RETURN_IF_FAILED(owner.processReply());
        }
    }
    RETURN_IF_FAILED(describeColumns());
    noMore = false;
    return Status::Ok;
}

Status NRQStatement::enterBatchNode(bool& noMore) {
    if (!batch_.advance()) {
        currentResultSet_ = nullptr;
        return Status::Ok;
    }
    noMore = false;
    NrqBatchNode& node = *batch_.current();
    const bool allFailed = batch_.moveDiagnostics(batch_.currentIndex(), false);
    currentResultSet_ = node.request->firstResultSet.get();
    if (currentResultSet_ == nullptr) {
        result.columnCount = 0;
        result.described = true;
    } else {
        RETURN_IF_FAILED(describeColumns());
    }
    return allFailed && node.failed() ? Status::Failed : Status::Ok;
}

Status NRQStatement::nextBatchResult(bool& noMore) {
    DrdaResultSetRequest* const finished = currentResultSet_;
    if (finished == nullptr) {
        return enterBatchNode(noMore);
    }
    finished->skipReplyData();
    if (NrqBatchNode* node = batch_.current()) {
        node->resultFinished = true;
    }
    DrdaResultSetRequest* const next = finished->next.get();
    RETURN_IF_FAILED(next != nullptr ? finished->closeChained() : finished->close());
    const std::size_t following = batch_.currentIndex() + 1;
    const DrdaResultSetRequest* nextNodeFirst =
        following < batch_.size() ? batch_.node(following).request->firstResultSet.get() : nullptr;
    if (next != nullptr && next != nextNodeFirst) {
        currentResultSet_ = next;
        noMore = false;
        return describeColumns();
    }
    return enterBatchNode(noMore);
}

} // namespace vantorel

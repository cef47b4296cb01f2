#pragma once

// The two requests of a bulk load: the "insert bulk" batch that names the table and its columns, and the bulk-load
// message that carries the column metadata and the rows. The load of a data file and the parameter arrays of an
// INSERT both build on them.

#include "framework/statement/statement_state.h"
#include "support/base/status.h"
#include "tds/connection/bulk_load_options.h"
#include "tds/writers/data_writer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

class BaseConnection;
class SswpIRD;
class SswpIRDRecord;
class SswpStatement;
class TdsEngineConnection;
class TdsNetWriteBuffer;

/// The table that a bulk load fills, as a query under SET FMTONLY describes it, and the columns that the load sends:
/// all but computed and row-version columns, and the identity column only when its values are kept.
class BulkTarget {
public:
    /// Describes "SELECT <selectList> FROM <table>" on a statement of its own. When the server refuses, FMTONLY is
    /// switched off again on that statement, and the call fails with the server's message.
    Status describe(BaseConnection& connection, std::u16string_view table, std::u16string_view selectList,
                    std::uint32_t options);
    void release() { statement_.reset(); }

    [[nodiscard]] bool described() const { return statement_ != nullptr; }
    [[nodiscard]] std::uint16_t columnCount() const { return columnCount_; }
    /// 1-based.
    [[nodiscard]] const SswpIRDRecord& column(std::uint16_t number) const;
    [[nodiscard]] const SswpIRD& description() const;
    [[nodiscard]] SswpStatement& statement() const;

    [[nodiscard]] const BulkColumnSelection& selection() const { return selection_; }
    [[nodiscard]] bool takesPart(std::uint16_t number) const;
    /// Computed and row-version columns, which are never sent.
    [[nodiscard]] std::uint16_t skippedColumns() const { return skipped_; }

private:
    void chooseColumns(std::uint32_t options);

    InternalStatement statement_;
    std::uint16_t columnCount_ = 0;
    BulkColumnSelection selection_;
    std::uint16_t skipped_ = 0;
};

/// "insert bulk <table>([name]type,...)" and the hints of the options, for the columns that take part. The table name
/// goes in as given, so the caller has checked it. A column of a type that a bulk load cannot send fails with
/// SQLSTATE HY004 before anything is sent.
Status buildInsertBulkText(TdsEngineConnection& connection, std::u16string_view table, const BulkTarget& target,
                           std::uint32_t options, std::u16string& text);

/// Sends the text as a batch on the statement and reads its reply; an error in it fails.
Status sendInsertBulk(SswpStatement& statement, std::u16string_view text);

/// Begins the bulk-load message on the statement's request with its column metadata. With `writers` (one more entry
/// than the target has columns) it also makes the writer of every column that takes part.
Status beginBulkRows(SswpStatement& statement, const BulkTarget& target,
                     std::span<std::unique_ptr<DataWriter>> writers);

/// Starts a row of the message.
Status writeBulkRowToken(TdsNetWriteBuffer& writer);

/// Ends the message and reads its reply to the end. `rowCount` is what the server counted. A server error in the reply
/// fails with `serverRefused` set; any other failure leaves it clear.
Status endBulkRows(SswpStatement& statement, std::int64_t& rowCount, bool& serverRefused);

/// After a failure that leaves the message open: it is ended with the ignore status and its reply read, so that the
/// server loads none of its rows; where that is not possible (before TDS 7.2, or when that fails) the connection is
/// closed, so that no half-sent rows can ever be taken for a request.
Status disposeBulkRows(SswpStatement& statement);

} // namespace vantorel

#pragma once

#include "oracle/cursor/statement.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel {

/// Walks the rest of an execute or fetch reply from a message whose type byte has been read, up to and including
/// its status record: row headers and I/O vectors, column bit vectors, rows, describe information, return parameters
/// and notifications. Rows go to the defines, or to the output binds, at element row index; a row beyond the rows
/// asked for is read and dropped, and fails the call once the reply has ended.
class TTCRowReader {
public:
    using Call = RowCall;

    /// `limit` is the number of rows that the call may deliver: the fetch or prefetch count, or the iterations.
    TTCRowReader(TTCStmt& statement, Call call, RowEntries entries, std::uint32_t limit)
        : statement_(statement), call_(call), entries_(entries), limit_(limit) {}

    /// `Ok`, `NoData` at the end of the result, or a failure recorded on the session.
    TTCStatus run(std::uint8_t type);
    /// Only the rows and what may come between them: `type` receives the type of the message that ends them, whose
    /// body is unread.
    TTCStatus readRows(std::uint8_t& type);

    std::uint32_t rowsDelivered() const { return rowsDelivered_; }

private:
    bool mode2() const { return call_ == Call::ExecuteMode2 || call_ == Call::FetchMode2; }
    std::size_t entryCount() const;
    TTCStatus step(std::uint8_t type, bool& finished, TTCStatus& result);
    TTCStatus walk(std::uint8_t& type, bool rowsOnly, TTCStatus& result);
    void finish();
    TTCStatus readHead(bool ioVector);
    TTCStatus readBitVector(std::size_t bytes);
    TTCStatus settleColumns();
    /// What is left of the packet at hand, `taken` bytes at its front already read but not yet consumed.
    struct PacketRest {
        ByteView rest;
        std::size_t taken = 0;

        void take(std::size_t count) {
            taken += count;
            rest = rest.subspan(count);
        }
    };

    TTCStatus readRow();
    TTCStatus readPlainRows(PacketRest& packet);
    /// One pass over the row's columns; with `everyValuePlain` the row carries every value, each of a plain column.
    /// The packet's rest is valid as long as nothing but this pass reads from the reader.
    template <bool everyValuePlain>
    TTCStatus readColumns(PacketRest& packet, std::uint32_t row, bool excess);
    void storePlain(const TTCColumnReading& column, std::uint32_t row, std::optional<ByteView> bytes);
    TTCStatus readEntry(const TTCColumnReading& column, std::uint32_t row, bool excess, bool carried);
    TTCStatus copyUnchanged(const TTCColumnReading& column, std::uint32_t row);
    TTCStatus readReturnParameters();
    TTCStatus readStatusRecord(TTCStatus& result);
    TTCStatus resendInputs(std::uint8_t& type);
    bool present(std::size_t index) const;

    TTCStmt& statement_;
    Call call_;
    RowEntries entries_;
    std::uint32_t limit_;
    std::uint32_t rowsDelivered_ = 0;
    /// One bit for each entry, lowest bit first: set for a value that the row carries. Empty: all are carried.
    std::vector<std::uint8_t> bits_;
    /// Takes the values of rows beyond the limit.
    std::vector<std::byte> scratch_;
    bool excessSeen_ = false;
    /// The statement's column readings are those of the entries as they stand; any message but row data may change
    /// the entries, their sizes or the binds' directions.
    bool settled_ = false;
    /// Every column of the settled readings is plain: none is skipped, and each may be taken from the packet.
    bool everyColumnPlain_ = false;
    /// A failure of a nested exchange, recorded there already.
    bool reported_ = false;
};

} // namespace vantorel

#pragma once

#include "drda/session/package_name.h"
#include "drda/statement/descriptor.h"
#include "drda/statement/row_block.h"
#include "drda/statement/sqlda_reader.h"
#include "drda/wire/read_buffer.h"
#include "drda/wire/write_buffer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantorel {

class DrdaStatementRequest;

/// One open query on the server: the result of OPNQRY, or one result set of a procedure call. It takes the reply
/// objects that describe, open and fill the query, hands out one row at a time, asks for the next query block with
/// CNTQRY and closes the query with CLSQRY, or with a commit when the server closed it.
///
/// The query blocks' rows go into one `DrdaRowBlock`, without their DSS and continuation headers (the reply reader
/// strips them as the bytes arrive); every value is read from a view into it, with one bounds check, and a value
/// that the block does not yet hold whole waits for the next query block. Reading a row finds where each value lies
/// in it; a value is decoded into its descriptor only when asked for (`readColumnValue`), and the driver can read
/// the current row's values where they lie (`rowValue`).
class DrdaResultSetRequest final : public DrdaColumnListReader {
public:
    /// Who made it: an open-query request, or a procedure call whose result sets it is.
    enum class Kind : std::uint8_t { Query, ProcedureResult };

    DrdaResultSetRequest(DrdaStatementRequest& owner, Kind kind);
    DrdaResultSetRequest(const DrdaResultSetRequest&) = delete;
    DrdaResultSetRequest& operator=(const DrdaResultSetRequest&) = delete;
    ~DrdaResultSetRequest();

    // Rows.

    /// Advances to the next row. Fails also when the row's SQLCA reported SQLCODE +802: that row is still delivered
    /// (`rowAvailable` set, `dataError` set).
    Status fetchRow(bool* rowAvailable);
    /// Makes `count` bytes of the current row readable, asking for more query data as needed. A row that the
    /// server's data cannot complete is a malformed reply.
    Status ensureRowBytes(std::size_t count);
    /// Reads the SQLCA that heads each row. `runAgain`: a parameter type error there asks for the query to run again;
    /// without it the error is posted.
    Status readRowSqlca(bool* errorFlag, bool* endOfData, bool* runAgain);
    /// Decodes the current row's columns into their descriptors: unless `lastColumn` (0 for none) is at most
    /// `nextColumn`, the rest of the row is read, and every column read so far is decoded.
    Status readColumnValues(std::size_t lastColumn);
    /// Reads the rest of the current row as `readColumnValues` does, but leaves the values where they lie in the row
    /// (LOBs and locators are decoded, as their data follows the row).
    Status findColumnValues(std::size_t lastColumn);
    /// Decodes one column that `findColumnValues` has read into its descriptor, once.
    Status readColumnValue(std::size_t index);
    /// The bytes of a column's value in the current row, as the server sent them: false for a NULL, for a column
    /// not read yet and for one whose value is not left in the row (a LOB, a locator). Valid until the next row is
    /// read.
    [[nodiscard]] bool rowValue(std::size_t index, ByteView& bytes) const {
        const RowValue* const value = foundInRow(index);
        return value != nullptr && rows_.rowBytes(value->offset, value->length, bytes);
    }
    /// A column's CCSID and the byte order of a row's numbers as one number, which differs when either does. It is
    /// never 0, the form of a value that is not left in the row.
    static constexpr std::uint32_t valueForm(std::uint16_t ccsid, bool littleEndian) {
        return std::uint32_t{ccsid} | (littleEndian ? std::uint32_t{1} << 16 : 0) | std::uint32_t{1} << 17;
    }
    /// `rowValue`, but false also for a value found in another CCSID or byte order than `form` (`valueForm`) says.
    [[nodiscard]] bool rowValue(std::size_t index, std::uint32_t form, ByteView& bytes) const {
        // A value that is not left in the row has the form 0, which is no `valueForm`.
        if (index >= nextColumn || index >= rowValues_.size() || rowValues_[index].form != form) {
            return false;
        }
        const RowValue& value = rowValues_[index];
        return rows_.rowBytes(value.offset, value.length, bytes);
    }
    /// The order of the numbers of the rows read last (of the reply when none was read).
    bool rowNumbersLittleEndian() const { return rowNumbersLittleEndian_; }
    bool hexadecimalFloats() const { return reply_.hexadecimalFloats; }

    // Closing.

    Status close();
    /// The server opened the query (OPNQRYRM), also again after an earlier open of it ended.
    void markOpened();
    /// Whether a description of result columns is this query's: before its open is answered, and while it is open,
    /// where the walk over its rows answers the description. Once an answered open has ended, it describes the query
    /// of the next open.
    bool takesDescription() const { return !openAcknowledged || open; }
    /// The close of a procedure result set that has a next one: the reply is read on to the next one, and a set
    /// that the server still holds open is closed there, without a commit.
    Status closeChained();
    /// Drops the unread query data.
    void skipReplyData();

    // Requests.

    /// CNTQRY for the next query block; nothing when the query is not open.
    Status writeContinueQuery();
    /// The data of OUTOVR: every LOB column becomes its locator.
    Status writeOutputOverride();

    // Columns.

    bool hasLobColumn() const;
    /// The first character LOB column.
    std::optional<std::size_t> findLobColumn() const;
    /// The QRYDSC's column list at the owner's reply position, into the columns that the SQLDARD described.
    Status readColumnDescriptions();
    Status readColumnList(DrdaRequest&) override { return readColumnDescriptions(); }
    /// The older column information, SQLCINRD.
    Status readColumnInfo(const DrdaObjectHeader& header);
    /// A column whose description arrived by other means (an SQLDARD) gets its decoder.
    void chooseDecoders();
    /// Drops the columns for a description that replaces them, and counts it in `descriptions`.
    void dropColumns();
    /// The description that replaced the columns is read: the row that was current went with the columns it had, so
    /// none of it is left to read.
    void columnsReplaced();

    // Reply objects that the owner hands on; each consumes its object.

    /// SQLCSRHLD; anything else is passed over.
    Status processReplyObject(const DrdaObjectHeader& header);
    Status readPackageName(const DrdaObjectHeader& header);

    // The walk's steps for the reply objects that the owner's reply loop reads while this result set is current
    // (row_walk.cpp). Each answers its object where the walk stands; a row that the object cannot belong to is cut
    // short there.

    /// Every object, before the owner's handler reads it: the steps of the objects that the handler only decodes
    /// (SQLDARD, ENDQRYRM, a type definition, any other); fails when the walk refuses the object.
    Status stepReplyObject(const DrdaObjectHeader& header);
    /// QRYDTA: more of the rows.
    Status stepQueryData(const DrdaObjectHeader& header);
    /// EXTDTA that no column being read waits for.
    Status stepLobData(const DrdaObjectHeader& header);
    /// SQLCINRD: the columns described anew.
    Status stepColumnInfo(const DrdaObjectHeader& header);
    /// An SQLCARD that the owner's handler has decoded: `endsQuery` when it reported the end of the data, which
    /// ends the query where the walk allows it; `serverClosed`, the server closed the query with it.
    Status stepSqlcard(bool endsQuery, bool serverClosed);
    /// QRYNOPRM, QRYPOPRM or OPNQFLRM, in place of the owner's handler, which then passes over the object or reads
    /// its parameters: the query is not open.
    Status stepNotOpen(const DrdaObjectHeader& header);

    bool atEnd = false;
    std::size_t nextColumn = 0;
    /// How many descriptions have replaced the columns: a reader that kept something of the columns tells by it
    /// that the server has described the result again since.
    std::uint32_t descriptions = 0;
    std::uint64_t rowsFetched = 0;
    DrdaDescriptorArray columns;
    bool columnInfoRead = false;
    /// The current row's SQLCA reported SQLCODE +802.
    bool dataError = false;
    bool continueRequested = false;
    bool closedByServer = false;
    bool cursorHeld = false;
    bool open = false;
    bool openAcknowledged = false;
    bool commitDone = false;
    bool hasLob = false;
    DrdaPkgNamCsn package;
    /// The memory a long value's store keeps before it spills to a file.
    std::size_t storeBlockSize;
    std::unique_ptr<DrdaResultSetRequest> next;
    const Kind kind;

private:
    friend class DrdaRowSource;

    /// `fetchRow` for every row but the common one whose null SQLCA and indicator lie in the block.
    [[gnu::noinline]] Status fetchRowWithSteps(bool* rowAvailable);
    /// Brings more of the row whose columns are being read, or cuts the row short.
    Status readMoreOfRow();
    Status runOwnerReplyLoop();
    /// The rest of the reply, which a CNTQRY of an earlier result set is about to replace, waits with this one.
    Status keepReplyAside();
    /// CNTQRY, sent and its reply received; `nothingArrived`, with an owning statement, reports a reply not yet come.
    Status sendContinueQuery(bool* nothingArrived = nullptr);
    /// Keeps the CNTQRY written from `start` for the later ones; when it cannot be kept they are built again.
    void keepContinueImage(DrdaNetWriteBuffer::Position start);
    /// Whether a commit goes in the chain of a CLSQRY.
    enum class CommitAfterClose : std::uint8_t { UnderAutocommit, Never };
    Status closeOnServer(CommitAfterClose commit);
    /// CLSQRY for a procedure's result set that the application has moved past.
    Status closeLeftSet();
    /// The owning statement's cursor is no longer open on the server.
    void noteClosedOnServer();
    Status commitAfterServerClose();
    /// Where the walk over the rows stands, which decides what the reply may bring next (row_walk.cpp).
    enum class RowWalk : std::uint8_t {
        /// Before a row's first byte: a description there describes the rows that follow.
        BetweenRows,
        /// A row has begun (its SQLCA, its indicator or its values were read, or it was fetched and left unread):
        /// only the rest of the row may come next.
        InRow,
        /// The query ran again for a type error in its first row's SQLCA: the new open's first row is due.
        RunAgain,
        /// A LOB's value is due as EXTDTA behind the query data of its row.
        LobData,
        /// The reply ran out while a LOB's value was due, and CNTQRY asked for more: the answer must bring more of
        /// the LOB's row, where the row is not whole yet, or else the value.
        LobAsked,
    };
    /// What reading on in the reply brought, in the order of the walk's table.
    enum class RowArrival : std::uint8_t {
        /// QRYDTA: more of the rows.
        QueryData,
        /// SQLCINRD, or an SQLDARD of the query's columns: the columns are described anew.
        Description,
        /// ENDQRYRM, or an SQLCARD that reports the end of the data: the server ends the query.
        QueryEnd,
        /// The reply is used up, and the query is not open.
        EndOfQuery,
        /// The reply is used up while the query is open.
        EndOfReply,
        /// The reply to a CNTQRY has not come yet.
        Pending,
        /// EXTDTA.
        LobData,
        /// An SQLCARD that does not end the query, or one that a LOB's wait has not decoded yet.
        Sqlca,
        /// TYPDEFNAM, heading a query block.
        TypeDefinition,
        /// RDBUPDRM, which changes nothing of the rows.
        Passing,
        /// QRYNOPRM, QRYPOPRM or OPNQFLRM: the server holds no open query for these rows, as it no longer holds it
        /// or did not open it.
        NotOpen,
        Other,
    };
    enum class RowAnswer : std::uint8_t {
        /// The arrival serves where the walk stands: read on.
        Take,
        /// The rows have ended.
        EndOfData,
        /// The server has ended the query: no CNTQRY follows, and the rows in the block are still read.
        Ended,
        /// No row yet; the query goes on.
        Wait,
        /// The next query block is asked for with CNTQRY.
        Ask,
        /// The reply cannot be followed: the row and the connection go.
        CutShort,
        /// A LOB's data did not come where it was due.
        Lost,
        /// The server holds the query no longer: no CNTQRY follows, and a row or a value that has begun is dropped
        /// and fails its fetch with the server's word. The reply is in step, so the connection stays.
        Refused,
    };
    /// The walk's one table: what an arrival means where the walk stands.
    static constexpr RowAnswer answerTo(RowWalk walk, RowArrival arrival);
    /// Every cell of the table is an answer that its place can act on: checked when the walk is compiled.
    static constexpr bool answersCanBeFollowed();
    /// The arrival that a reply object is.
    static RowArrival arrivalOf(std::uint16_t codePoint);
    /// An arrival that the reply loop reads: the answer where the walk stands, acted on (a row that cannot go on is
    /// cut short).
    Status stepArrival(RowArrival arrival);
    /// SQLDARD, before its handler decodes it.
    Status stepDescription(const DrdaObjectHeader& header);
    /// ENDQRYRM: the server ends the query.
    Status stepQueryEnd();
    /// TYPDEFNAM or TYPDEFOVR: the representation of what follows.
    Status stepTypeDefinition();
    /// Whether a new row may begin where the walk stands: between rows, at the first row of a query run again, or
    /// behind a row that was found to its end.
    bool atRowBoundary() const {
        return walk_ == RowWalk::BetweenRows || walk_ == RowWalk::RunAgain ||
               (walk_ == RowWalk::InRow && nextColumn >= columns.size() && steps_.size() == columns.size());
    }
    /// The SQLDARD's arrival: it describes the parameters, or a procedure's, which leaves the rows as they are.
    RowArrival descriptionArrival(const DrdaObjectHeader& header) const;
    /// Whether the walk stands inside a LOB's wait.
    bool awaitingLob() const { return walk_ == RowWalk::LobData || walk_ == RowWalk::LobAsked; }
    Status readQueryData(const DrdaObjectHeader& header);
    /// Acts on an answer: the one place where each answer takes effect.
    Status follow(RowAnswer answer);
    /// A row's data group has begun: the walk is in it.
    void beginRow();
    /// The query is closed, or opened anew: no row was fetched from it.
    void restartWalk();
    /// Reads on in the reply (or asks for the next block) where the walk stands, and answers what came; a row that
    /// cannot be followed is cut short. Between rows, data already in the block is taken as it is.
    Status readOn(RowAnswer& answer);
    /// Reads on in the reply until it brings query data into the row block, or is used up, and says which
    /// (`QueryData`, `EndOfReply` while the query is open, `EndOfQuery`, `Pending`). `reached`: the later result set
    /// of a call that the reply has come to.
    Status readRestOfReply(DrdaResultSetRequest*& reached, RowArrival& arrival);
    /// The owning statement waits for the reply to a CNTQRY that it did not wait for.
    bool replyPending() const;
    /// Receives that reply; `stillPending` when it has not come yet.
    Status receivePendingReply(bool& stillPending);
    /// Reads the objects behind a LOB's row until its value has come.
    Status awaitLobData(DrdaDescriptor& column);
    /// The next arrival of a LOB's wait, its object's header read unless the owner's reply loop reads it.
    Status nextLobArrival(DrdaObjectHeader& header, RowArrival& arrival);
    /// The wait's answer to what came, acted on; `answered` once the value has its answer.
    Status stepLob(DrdaDescriptor& column, const DrdaObjectHeader& header, RowArrival arrival, bool& answered);
    /// The reply ran out while a LOB waits: CNTQRY, as long as the one before brought what it had to.
    Status askForLob();
    /// The row ended before its data: the reply cannot be followed.
    Status rowCutShort();
    /// The row that has begun is given up, its unread bytes with it.
    void dropRow();
    /// A parameter type error in the first row's SQLCA: the query runs again with a new description.
    Status runQueryAgain();

    /// Where a value of the current row lies, from the row's start. Sixteen bytes, so that finding one is a shift.
    struct alignas(8) RowValue {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        /// The CCSID of a date or time text, as it was when the row was read.
        std::uint16_t dateTimeCcsid = 0;
        /// The value is left in the row and not yet decoded into the descriptor.
        bool pending = false;
        /// The column's CCSID and the row's byte order when the value was found (`valueForm`); 0 for a value that is
        /// not left in the row.
        std::uint32_t form = 0;
    };
    /// The current row's values, one for each column. Its size is a number of its own, as every value delivered
    /// checks it; its room stays for the next description, as a vector's would.
    class RowValueArray {
    public:
        void assign(std::size_t count) {
            if (count > room_) {
                values_ = std::make_unique<RowValue[]>(count);
                room_ = count;
            } else {
                std::fill_n(values_.get(), count, RowValue{});
            }
            count_ = count;
        }
        void clear() { count_ = 0; }
        std::size_t size() const { return count_; }
        RowValue* data() { return values_.get(); }
        RowValue& operator[](std::size_t index) { return values_[index]; }
        const RowValue& operator[](std::size_t index) const { return values_[index]; }

    private:
        std::unique_ptr<RowValue[]> values_;
        std::size_t count_ = 0;
        std::size_t room_ = 0;
    };
    /// What the decoding of a column takes, chosen when the columns are described.
    struct ColumnStep {
        DrdaColumnDecoder decoder = DrdaColumnDecoder::None;
        FdocaShape shape;
        /// The value stays in the row until it is asked for.
        bool left = false;
        /// The column's values begin with a null indicator, as its description says; kept here so that finding a
        /// row's values reads the steps alone, not every column's descriptor.
        bool nullable = false;
    };

    /// Where a column's value lies in the current row; none for a value not read yet or not left in the row.
    const RowValue* foundInRow(std::size_t index) const {
        return index < nextColumn && index < rowValues_.size() && rowValues_[index].form != 0 ? &rowValues_[index]
                                                                                              : nullptr;
    }
    /// Finds the values of the columns from `nextColumn` on that are left in the row, as far as the row block holds
    /// them whole; stops at the first other one.
    void locateColumns();
    /// The value of the column at `nextColumn`, fetching more query data as needed.
    Status findColumn(DrdaDescriptor& column, const ColumnStep& step, RowValue& where);
    /// The value lies in the row, `offset` bytes from its start.
    /// `rowOrder` is the byte order's part of the value's form.
    void leaveInRow(DrdaDescriptor& column, std::size_t offset, std::size_t length, std::uint32_t rowOrder,
                    RowValue& where);
    void takeReplyCcsid(DrdaDescriptor& column, RowValue& where) const;
    /// How a column's value lies in the row: for a LOB, only its length.
    FdocaField fieldOf(const DrdaDescriptor& column, std::uint8_t type, DrdaColumnDecoder decoder) const;
    /// The columns behind `index` lie whole in the row block, or one of them cannot be read at all, which the row's
    /// reading refuses; false while the rest of the row is still to come.
    bool restOfRowArrived(std::size_t index) const;
    Status readValue(const DrdaDescriptor& column, std::uint8_t type, DrdaColumnDecoder decoder, FdocaValue& value,
                     std::size_t& consumed);
    /// The CCSID that a text value without one of its own is in.
    std::uint16_t defaultCcsidOf(DrdaColumnDecoder decoder) const;
    Status deliverValue(DrdaDescriptor& column, DrdaColumnDecoder decoder, ByteView bytes, std::uint16_t dateTimeCcsid);
    Status deliverDateTime(DrdaDescriptor& column, DrdaColumnDecoder decoder, ByteView bytes, std::uint16_t ccsid);
    Status deliverText(DrdaDescriptor& column, ByteView bytes, std::uint16_t defaultCcsid);
    Status decodeLob(DrdaDescriptor& column, std::uint64_t length);
    /// The SQLCARD that some servers send right behind a LOB's data.
    Status readSqlcardBehindLob();
    Status readLobSqlcard();
    Status readColumnDescription(DrdaDescriptor& column);
    /// One column of an SQLCINRD below SQLAM 7: its name, label and comments.
    Status readOlderColumnInfo(std::size_t index);

    DrdaStatementRequest& owner_;
    DrdaNetReadBuffer& reply_;
    DrdaRowBlock rows_;
    std::vector<ColumnStep> steps_;
    /// For each column, where its value lies in the current row.
    RowValueArray rowValues_;
    bool rowNumbersLittleEndian_ = false;
    RowWalk walk_ = RowWalk::BetweenRows;
    /// The rest of a call's reply from this result set's first block on, kept while an earlier result set of the call
    /// asked the server for more of its rows; it is read on from where it stood once the application reaches this one.
    std::unique_ptr<DrdaNetReadBuffer::SetAside> replyAside_;
    /// The CNTQRY built before the first row was fetched; the later ones of the open query are sent from it.
    DrdaSavedDss continueImage_;
    /// The CCSID of the last date or time value, and whether it is an EBCDIC one.
    std::uint16_t dateTimeCcsid_ = 0;
    bool dateTimeInEbcdic_ = false;
};

/// The decoder of a column of the FD:OCA type, as the type table names it.
inline DrdaColumnDecoder drdaColumnDecoderOf(std::uint8_t drdaType) {
    return fdocaTypeInfo(drdaType).decoder;
}

} // namespace vantorel

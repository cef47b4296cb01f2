#pragma once

#include "framework/statement/statement_state.h"
#include "oracle/cursor/statement.h"
#include "oracle/statement/deferred_lob_params.h"
#include "oracle/statement/descriptors.h"
#include "oracle/statement/lob_stream.h"
#include "oracle/statement/parameter_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantorel {

class Or8Statement;
struct BulkField;
struct OracleLoadRecord;

/// Binds the application's parameters to the statement's cursor and carries their values to it, set by set or as
/// whole arrays. A parameter is bound at its place among the markers of the text (`bindPositionOf`), which long
/// literals share. Each input parameter travels in the Oracle form that its SQL and C types choose (an integer, a
/// double, a NUMBER, a date, text or bytes); a value of a long SQL type goes as a LONG, inline, as an XMLType or into a
/// temporary LOB, as its target column asks. Every set of a parameter has one element of the same size.
class OracleParameterBinder {
public:
    explicit OracleParameterBinder(Or8Statement& statement) : statement_(statement) {}

    /// The framework's `sendParameters`.
    [[nodiscard]] Status send(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode);
    /// Forgets the values sent since the last execution.
    void reset();
    /// Frees on the server the temporary LOBs that the values sent since the last execution went into.
    void freeTemporaryLobs();
    /// Binds a value buffer at a bind position (from 1) of a cursor. A would-block bind is repeated.
    [[nodiscard]] Status bindToCursor(TTCStmt& cursor, std::uint32_t position, std::byte* data, std::uint32_t length,
                                      OracleType type, TTCBind*& entry, std::int16_t* indicators = nullptr,
                                      std::uint16_t* lengths = nullptr, TTCLob* lob = nullptr);
    /// Where the text binds parameter `number` (from 1).
    std::uint32_t bindPositionOf(SQLUSMALLINT number) const;
    /// Binds the values of `rows` sets that were sent, each parameter at its place, to the cursor.
    [[nodiscard]] Status bindAll(TTCStmt& cursor, std::uint32_t rows);
    /// Moves the values of the output parameters from the cursor into the application's buffers.
    [[nodiscard]] Status deliverOutputs();
    /// Forgets the cursor's bind entries, which a new text has dropped.
    void forgetEntries();
    /// The sets whose values have been sent since the last execution.
    std::uint32_t setsSent() const { return setsSent_; }

    /// For a direct-path load: gives each parameter the form of the load column that it feeds (`loadColumns` in load
    /// order, the LONG column last) and converts into it, from the application's buffers, the sets of the array's
    /// rows 0 to `rowLimit` - 1 that are not ignored, at most `setLimit` of them. A column of a type that the load
    /// cannot take fails with HYC00; a column count other than the parameters' with the load's mismatch error. A value
    /// that its column's form cannot take leaves its diagnostic and marks its set (`loadValueRefused`).
    [[nodiscard]] Status bindForLoad(const TTCDescribeInfo& loadColumns, const OracleLoadRecord& record,
                                     std::size_t setLimit, std::size_t rowLimit);
    /// The value of `parameter` (from 1) in the `element`-th set that `bindForLoad` converted, as the load takes it:
    /// the bytes of the column's form, text in its code page or raw bytes. Valid until the next conversion.
    void loadField(SQLUSMALLINT parameter, std::size_t element, BulkField& field) const;
    /// Converts the sets that the sends left to a direct-path load, for an ordinary execution that takes the array
    /// after all (the load was refused or not started). `bindAll` does so by itself.
    [[nodiscard]] Status convertSkippedSets();
    /// Whether the value of `parameter` in the `element`-th set could not be converted into its load column's form:
    /// the conversion's diagnostic is on the list, the field reads as NULL, and the set is the load's to give up.
    [[nodiscard]] bool loadValueRefused(SQLUSMALLINT parameter, std::size_t element) const;

    /// Sets each parameter's bind position (0: not bound); empty while they follow one another from 1.
    void setBindPositions(std::vector<std::uint32_t> positions) { bindPositions_ = std::move(positions); }

private:
    /// Room for a number, a date or an interval written as text.
    static constexpr std::size_t scalarTextRoom = 128;
    /// The most bytes that one character of the application's text may take in the session's code page.
    static constexpr std::size_t expansionPerByte = 3;

    /// The values of one parameter's sets, end to end in one buffer whose room stays from one execution to the next:
    /// once it has grown to what the parameter's sets take, a value costs no allocation.
    class SentValues {
    public:
        [[nodiscard]] std::size_t size() const { return slots_.size(); }
        /// New sets are NULL.
        void resize(std::size_t sets) { slots_.resize(sets); }
        void setNull(std::size_t set) { slots_[set].null = true; }
        /// A value takes the room of the set's last value when it fits there, else room at the end.
        void assign(std::size_t set, ByteView value);
        [[nodiscard]] bool holds(std::size_t set) const { return set < slots_.size() && !slots_[set].null; }
        /// The value of a set that holds one.
        [[nodiscard]] ByteView at(std::size_t set) const {
            return ByteView(bytes_.data() + slots_[set].offset, slots_[set].length);
        }

    private:
        struct Slot {
            std::size_t offset = 0;
            std::size_t length = 0;
            std::size_t room = 0;
            bool null = true;
        };
        std::vector<Slot> slots_;
        std::vector<std::byte> bytes_;
    };
    struct Column {
        /// The bytes of each set's value, without the length prefix of the form.
        SentValues values;
        OracleBindForm form;
        /// Of an XMLType value: the type's identifier.
        std::vector<std::byte> typeId;
        /// The room that an output value may take.
        std::size_t outputRoom = 0;
        /// A long value that comes at execution goes into a temporary LOB, one per set: the sets' locators and
        /// LOBs, which the bind takes instead of `values` (a missing LOB is NULL).
        std::vector<LobLocator> locators;
        std::vector<std::unique_ptr<TTCLob>> lobs;
        /// Of a CLOB or BLOB that comes back: the LOB of the bind, through which the returned locators are read.
        std::unique_ptr<TTCLob> outputLob;
        /// Of a direct-path load: the sets whose value its column's form could not take.
        std::vector<bool> refusedForLoad;
    };
    /// The value being streamed into a temporary LOB.
    struct LobStream {
        ZoLobSink sink;
        SQLUSMALLINT number = 0;
        std::size_t row = 0;
        /// The code page of the application's text, and the first bytes of a character that a piece cut.
        std::int32_t sourceCodePage = 0;
        std::vector<std::byte> carried;
        LobLocator locator{};
        /// What the application has sent of the value, in its characters (bytes of binary data), and the most that
        /// the parameter's column size lets it send; none without a limit.
        std::uint64_t sent = 0;
        std::optional<std::uint64_t> limit;
        std::size_t unitSize = 1;
        bool binary = false;
    };
    /// Where a value of a long SQL type goes.
    enum class LongTarget : std::uint8_t { Long, Lob, Xml, Inline };

    Status sendValue(SQLUSMALLINT number, std::size_t row, const void* data, SQLLEN length);
    Status sendArrays(SQLUSMALLINT number);
    /// The room that a value coming back into parameter `number`'s buffer may take.
    std::size_t outputRoomOf(const BaseIPDRecord& parameter) const;
    Status sendLongOutput(SQLUSMALLINT number, std::size_t row, const void* data, SQLLEN length, Column& column);
    /// A CLOB or BLOB that comes back is bound as a LOB: an input-output value goes in through a temporary LOB.
    Status sendLobOutput(SQLUSMALLINT number, std::size_t row, const void* data, SQLLEN length, Column& column);
    /// An XMLType that comes back is bound as one, with the room of an object value: an input-output value goes in
    /// as its text.
    Status sendXmlOutput(SQLUSMALLINT number, std::size_t row, const void* data, SQLLEN length, Column& column);
    /// Reads the LOB whose locator came back in `locator`, as far as the application's buffer can take it; `whole`
    /// tells whether the value was read to its end.
    Status deliverLobOutput(SQLUSMALLINT applicationNumber, TTCLob& lob, ByteView locator, bool* whole = nullptr);
    /// Moves an XMLType's image that came back in `element` (`length` as the engine read it) into the application's
    /// buffers: its text, or the text of the CLOB whose locator it holds.
    Status deliverXmlOutput(SQLUSMALLINT applicationNumber, TTCLob& lob, ByteView element, std::uint16_t length,
                            bool& whole);
    Status convertValue(SQLUSMALLINT number, ByteView value, SQLLEN length, Column& column,
                        std::vector<std::byte>& converted);
    Status sendLongValue(SQLUSMALLINT number, std::size_t row, ByteView value, Column& column, bool streamed);
    LongTarget longTarget(SQLUSMALLINT number, ByteView value, bool streamed) const;
    /// Of a procedure call: the type of the described argument that parameter `number` feeds; none when the call
    /// cannot be described.
    OracleType procedureArgumentType(SQLUSMALLINT number) const;
    /// Applies the column size to a long value: under ODBC 2 behaviour what is too much is cut with a warning.
    Status limitLongValue(SQLUSMALLINT number, std::uint64_t already, ByteView& piece) const;
    /// Binds a parameter's values at `position`. When `reusable`, values that fit the elements of the parameter's
    /// last bind go into its buffer, and a bind that the cursor still holds over it is not made again.
    Status bindColumn(TTCStmt& cursor, std::uint32_t position, Column& column, OracleBindBlock& block,
                      std::uint32_t rows, bool reusable);
    /// Whether the cursor's entry at `position` is the block's bind over the block's buffers as they are.
    bool bindStands(const TTCStmt& cursor, std::uint32_t position, const OracleBindBlock& block) const;
    /// Counts the sets of a send that a direct-path load will read itself.
    void countSkippedSets(SendMode mode, std::size_t row);
    /// Converts every set of parameter `number` into the form that its load column chose.
    Status convertLoadSets(SQLUSMALLINT number, std::size_t setLimit, std::size_t rowLimit);
    /// Converts one value of parameter `number` into the form that its load column chose.
    Status convertLoadValue(SQLUSMALLINT number, Column& column, ByteView value);
    Status bindLiteral(TTCStmt& cursor, DeferredLobParam& literal);
    Status bindLiteralAsLob(TTCStmt& cursor, DeferredLobParam& literal);
    Status bindLobColumn(TTCStmt& cursor, std::uint32_t position, Column& column, OracleBindBlock& block,
                         std::uint32_t rows);
    /// Whether the value that comes in pieces goes into a temporary LOB rather than a LONG bind.
    bool streamsIntoLob(SQLUSMALLINT number) const { return longTarget(number, {}, true) == LongTarget::Lob; }
    Status openLobStream(SQLUSMALLINT number, std::size_t row);
    Status streamPiece(ByteView piece, bool more);
    void abandonLobStream();
    TTCBind*& slotAt(TTCStmt& cursor, std::uint32_t position);

    Or8Statement& statement_;
    std::vector<Column> columns_;
    /// Where each value is converted before it joins its parameter's sets; its room is kept.
    std::vector<std::byte> converted_;
    /// Of a direct-path load: how each parameter's values go to the load.
    std::vector<std::uint8_t> loadKinds_;
    /// The pieces of a value that comes at execution.
    std::vector<std::byte> pieces_;
    std::unique_ptr<LobStream> lobStream_;
    std::uint32_t setsSent_ = 0;
    /// The sends of this execution left the values to a direct-path load.
    bool setsSkipped_ = false;
    /// Of the rows of whole arrays sent: the set of the application's arrays that each came from.
    std::vector<std::size_t> rowSets_;
    /// The cursor's entries, by bind position, while they are those of `entriesOf_`.
    std::vector<TTCBind*> slots_;
    const TTCStmt* entriesOf_ = nullptr;
    std::vector<std::uint32_t> bindPositions_;
};

} // namespace vantorel

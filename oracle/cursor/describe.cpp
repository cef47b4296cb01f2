/*
 * Learns which columns a statement returns and keeps their descriptions with the statement. They
 * come from the server's describe cache, from a describe request of their own, or from column
 * information inside an execute reply; the last two share `readDescribeInfo`. A `columnCount` of
 * -1 means that nothing is known yet, and the column getters then run `describeSql` first. Replies
 * are read strictly in wire order, and fields that nobody needs are still consumed so that the
 * next read starts at the right byte. New descriptions are attached to the statement only once the
 * whole set has been read.
 */
#include "oracle/cursor/statement.h"

#include "oracle/cursor/messages.h"
#include "oracle/ttc/messages.h"
#include "support/codepage/character_converter.h"

#include <algorithm>
#include <array>
#include <new>

namespace vantorel {

namespace {

// Server versions from which a reply carries additional fields. The readers below compare
// `session().serverVersion` with them, and a wrong threshold would shift each later field of the
// reply.
constexpr std::int32_t versionWithMaxChars = 90000;
constexpr std::int32_t versionWithColumnTrailer = 100000;
constexpr std::int32_t versionWithLongTrailer = 102000;
constexpr std::int32_t versionWithExecuteText = 110000;
constexpr std::int32_t versionWithLastField = 112000;
constexpr std::int16_t longestFraction = 9;
// The text form of a zoned timestamp without fraction, and the room that each fraction digit adds.
constexpr std::uint32_t zonedTextLength = 53;
// The scale is added to this one: a scale of 6 gives 54 + 6 = 60, while a scale of 0 uses the
// plain 53.
constexpr std::uint32_t zonedTextWithFraction = 54;
constexpr std::uint32_t longPrefixReserve = 4;
/// Far above any identifier that a server allows.
constexpr std::uint32_t longestColumnName = 1024;

// Fixed bytes of the request: this row follows the cursor number, the next one stands between the
// length of the SQL text and the text itself.
constexpr std::array<std::uint8_t, 6> describeCursorTail{0x00, 0x00, 0x01, 0x02, 0x01, 0x01};
constexpr std::array<std::uint8_t, 4> describeTextTail{0x01, 0x02, 0x01, 0x01};
constexpr std::uint8_t describeOptions = 7;

// Missing connection data counts as a level of 8 or lower, so the fields that depend on the level
// are then not read.
bool levelAbove8(const TTCServer& server) {
    const TTCConnData* data = server.connectionData();
    return data != nullptr && static_cast<std::int32_t>(data->wireProtocolVersion) > 8;
}

} // namespace

// Converts UTF-16 text for the server. A target code page of 0 selects the session's code page
// together with its character width, replacing the width passed in; a negative one is used by its
// absolute value.
TTCStatus TTCStmt::convertText(std::u16string_view text, std::string& converted, std::int32_t targetCodePage,
                               std::uint32_t targetWidth) {
    if (targetCodePage == 0) {
        targetCodePage = server_->sessionCodePage;
        targetWidth = server_->maxBytesPerCharacter;
    }
    // Room for the widest result plus one byte: 10 units at 3 bytes each reserve 31. A width of 0
    // counts as 1, and the string is cut to the bytes actually written afterwards.
    const std::size_t room = text.size() * std::max<std::uint32_t>(targetWidth, 1) + 1;
    CharacterConverter* converter = writeBuffer.converter();
    std::size_t written = 0;
    try {
        converted.assign(room, '\0');
    } catch (const std::bad_alloc&) {
        return fail(TTCStatus::OutOfMemory);
    }
    const std::int32_t codePage = targetCodePage < 0 ? -targetCodePage : targetCodePage;
    if (converter == nullptr || failed(converter->wnUCS2ToAnsi(converted, text, written, codePage))) {
        return fail(TTCStatus::Error);
    }
    converted.resize(written);
    return TTCStatus::Ok;
}

// Converts the statement's SQL text once and keeps the result. The flag is set only after a
// successful conversion, so a failed one is tried again at the next call.
TTCStatus TTCStmt::ensureServerSqlText() {
    if (hasServerSqlText) {
        return TTCStatus::Ok;
    }
    if (!hasSqlText) {
        return fail(TTCStatus::BadArgument);
    }
    RETURN_IF_FAILED(convertText(sqlText, serverSqlText));
    hasServerSqlText = true;
    return TTCStatus::Ok;
}

// Returns the known count, or describes first. Negative results are not counts: -2 is a failure,
// -3 means the call would block, and -1 remains when a `CacheOnly` lookup found nothing, which is
// no error.
std::int32_t TTCStmt::getColumnCount(DescribeMode mode, std::optional<std::u16string_view> text) {
    constexpr std::int32_t describeFailed = -2;
    constexpr std::int32_t describeWouldBlock = -3;
    if (columnCount == -1) {
        const TTCStatus status = describeSql(mode, text);
        if (failed(status)) {
            return status == TTCStatus::WouldBlock ? describeWouldBlock : describeFailed;
        }
    }
    return columnCount;
}

// Columns count from 1, so column 1 is element 0 of `describeInfo`. The pointer handed out still
// belongs to that information and must not be kept beyond it.
TTCStatus TTCStmt::getColumnDesc(const TTCDesc*& description, std::uint32_t column) {
    if (columnCount == -1 && failed(describeSql(DescribeMode::CacheThenServer))) {
        return TTCStatus::Error;
    }
    if (columnCount < 0 || column == 0 || column > static_cast<std::uint32_t>(columnCount)) {
        return fail(TTCStatus::BadArgument, static_cast<std::int32_t>(CursorMessage::BadColumnNumber));
    }
    if (describeInfo == nullptr || column > describeInfo->size() || !(*describeInfo)[column - 1]) {
        return fail(TTCStatus::Error, static_cast<std::int32_t>(CursorMessage::NoColumnDescription));
    }
    description = (*describeInfo)[column - 1].get();
    return TTCStatus::Ok;
}

// Tries the cache first, then asks the server. `ServerOnly` skips the lookup but still builds the
// key, so that the fresh answer can be cached; `CacheOnly` returns Ok without any request, even on
// a miss, and leaves `columnCount` as it was.
TTCStatus TTCStmt::describeSql(DescribeMode mode, std::optional<std::u16string_view> text) {
    const bool cacheOn = server_->describeCacheLimit != 0;
    std::optional<std::u16string> key;
    if (cacheOn && hasSqlText) {
        if (mode == DescribeMode::CacheOnly && server_->describeCache.empty()) {
            return TTCStatus::Ok;
        }
        key = selectListKey(sqlText);
        if (key && mode != DescribeMode::ServerOnly && shareCachedDescribe(*key)) {
            return TTCStatus::Ok;
        }
    }
    if (mode == DescribeMode::CacheOnly) {
        return TTCStatus::Ok;
    }
    // An open cursor is described by its number, which needs a parsed statement behind it. While a
    // parse is still due the call fails here, before anything is written; without a cursor the
    // text itself is sent and the state does not matter.
    if (cursorId != 0 && execState == TTCExecState::MustParse) {
        return fail(TTCStatus::Error, static_cast<std::int32_t>(CursorMessage::DescribeBeforeParse));
    }
    RETURN_IF_FAILED(writeDescribeRequest(text));
    // Cleared before the reply is read, because `readDescribeReply` takes a value other than Ok as
    // a sign that this reply must not be cached.
    deferredFailure_ = TTCStatus::Ok;
    const QueryTimeoutScope queryTimeout(*this);
    TTCStatus status = sendAndRead(expectReturnParameters);
    if (!failed(status)) {
        status = readDescribeReply(std::move(key));
    }
    // Reached after a failed exchange as well as after a good one, so each call that was sent is
    // also ended.
    return endCall(status);
}

// Names the open cursor if there is one, in which case `text` is not used; otherwise sends `text`
// or, without it, the statement's own SQL. The outcomes of the single puts are ignored because the
// buffer's status is checked once at the end.
TTCStatus TTCStmt::writeDescribeRequest(std::optional<std::u16string_view> text) {
    ignoreOutcome(startCall(TTCFunction::Describe));
    ignoreOutcome(writeBuffer.putUb1(describeOptions));
    if (cursorId != 0) {
        ignoreOutcome(writeBuffer.putVarSb4(cursorId));
        for (const std::uint8_t byte : describeCursorTail) {
            ignoreOutcome(writeBuffer.putUb1(byte));
        }
    } else {
        // Declared outside the inner branch because `sent` may point to it until `putString` has
        // run.
        std::string converted;
        const std::string* sent = &serverSqlText;
        if (text) {
            RETURN_IF_FAILED(convertText(*text, converted));
            sent = &converted;
        } else {
            RETURN_IF_FAILED(ensureServerSqlText());
        }
        ignoreOutcome(writeBuffer.putUb1(0));
        ignoreOutcome(writeBuffer.putUb1(1));
        ignoreOutcome(writeBuffer.putVarSb4(static_cast<std::int32_t>(sent->size())));
        for (const std::uint8_t byte : describeTextTail) {
            ignoreOutcome(writeBuffer.putUb1(byte));
        }
        ignoreOutcome(writeBuffer.putString(*sent, server_->chunkedTexts));
    }
    if (const TTCStatus built = writeBuffer.status(); built != TTCStatus::Ok) {
        return reportStatus(built);
    }
    return TTCStatus::Ok;
}

// Expects the column information, at most one notification, then the status message. Anything else
// in the place of the status is a protocol error.
TTCStatus TTCStmt::readDescribeReply(std::optional<std::u16string> key) {
    RETURN_IF_FAILED(readDescribeInfo(server_->chunkedTexts, false));
    std::uint8_t type = 0;
    ignoreOutcome(readBuffer.getUb1(type));
    if (type == static_cast<std::uint8_t>(TTCMessageType::Notification)) {
        ignoreOutcome(readPiggyback());
        ignoreOutcome(readBuffer.getUb1(type));
    }
    // Checked before the type: after a failed read `type` says nothing, and the failure would
    // otherwise be reported as a protocol error.
    if (const TTCStatus read = readBuffer.status(); read != TTCStatus::Ok) {
        return reportStatus(read);
    }
    if (type != static_cast<std::uint8_t>(TTCMessageType::Status)) {
        return reportStatus(TTCStatus::ProtocolError);
    }
    std::uint32_t rows = 0;
    const TTCStatus status = readStatus({.rowCount = &rows, .rowid = &rowid});
    // Handled ahead of the general failure check so that the result is marked closed; nothing is
    // cached on this path.
    if (status == TTCStatus::NoData) {
        resultOpen = false;
        return status;
    }
    RETURN_IF_FAILED(status);
    resultOpen = true;
    // Outside an execute, `readDescribeColumns` leaves caching to this point, so the entry is made
    // only after the server's status has confirmed the call. Malformed information has left a
    // deferred failure and is kept out.
    if (key && server_->describeCacheLimit != 0 && deferredFailure_ == TTCStatus::Ok) {
        cacheDescribe(std::move(*key));
    }
    return TTCStatus::Ok;
}

// One column's description, field by field. A description that cannot be kept (a type identifier beyond its 32
// bytes, a fractional precision beyond 9) is read to its end all the same and marks the information malformed.
TTCStatus TTCStmt::readColumnDescription(TTCDesc& column, bool chunkedNames, bool& malformed) {
    TTCNetReadBuffer& in = input();
    std::uint8_t type = 0;
    std::int32_t maxLength = 0;
    std::int32_t arrayCount = 0;
    std::int32_t contFlags = 0;
    std::int16_t version = 0;
    std::int16_t charsetId = 0;
    ignoreOutcome(in.getUb1(type));
    ignoreOutcome(in.getUb1(column.colFlags));
    ignoreOutcome(in.getUb1(column.precision));
    // The scale is one signed byte: a bare NUMBER or a FLOAT describes with -127.
    std::uint8_t scale = 0;
    ignoreOutcome(in.getUb1(scale));
    // The byte arrives unsigned, so 0x81 is read as 129 and the cast turns it into -127.
    column.scale = static_cast<std::int8_t>(scale);
    ignoreOutcome(in.getVarSb4(maxLength));
    ignoreOutcome(in.getVarSb4(arrayCount));
    ignoreOutcome(in.getVarSb4(contFlags));
    column.oracleType = static_cast<OracleType>(type);
    column.maxLength = maxLength > 0 ? static_cast<std::uint32_t>(maxLength) : 0;
    column.arrayCount = static_cast<std::uint32_t>(arrayCount);
    column.contFlags = static_cast<std::uint32_t>(contFlags);

    std::uint32_t typeIdLength = 0;
    ignoreOutcome(in.getVarUb4(typeIdLength));
    column.typeIdLength = 0;
    if (typeIdLength != 0) {
        // Only an object type keeps its identifier, and only when it fits the fixed array. Other
        // types may send one too; it is skipped without marking the description malformed.
        if (column.oracleType == OracleType::Object && typeIdLength <= typeIdCapacity) {
            std::size_t stored = 0;
            ignoreOutcome(in.getChunked(ByteSpan(column.typeId).first(typeIdLength), stored));
            column.typeIdLength = static_cast<std::uint32_t>(stored);
        } else {
            malformed = malformed || column.oracleType == OracleType::Object;
            ignoreOutcome(in.skipChunked());
        }
    }
    ignoreOutcome(in.getVarSb2(version));
    ignoreOutcome(in.getVarSb2(charsetId));
    ignoreOutcome(in.getUb1(column.charsetForm));
    column.version = static_cast<std::uint16_t>(version);
    column.charsetId = static_cast<std::uint16_t>(charsetId);
    // Servers below the version checked next send no character count, so the byte length stands in
    // for it.
    column.maxChars = column.maxLength;
    if (session().serverVersion >= versionWithMaxChars) {
        std::int32_t maxChars = 0;
        ignoreOutcome(in.getVarSb4(maxChars));
        column.maxChars = maxChars > 0 ? static_cast<std::uint32_t>(maxChars) : 0;
    }
    std::uint8_t hint = 0;
    ignoreOutcome(in.getUb1(column.nullable));
    ignoreOutcome(in.getUb1(hint));
    RETURN_IF_FAILED(readColumnName(column, chunkedNames, hint));
    // Two more fields with a length in front are passed over. A length of 0 has no chunks behind
    // it, so skipping unconditionally would eat into the next field.
    for (int skipped = 0; skipped < 2; ++skipped) {
        std::uint32_t length = 0;
        ignoreOutcome(in.getVarUb4(length));
        if (length != 0) {
            ignoreOutcome(in.skipChunked());
        }
    }
    if (session().serverVersion >= versionWithColumnTrailer) {
        ignoreOutcome(in.skipVarSb4());
    }
    if (levelAbove8(*server_) && session().serverVersion >= versionWithLastField) {
        ignoreOutcome(in.skipVarSb4());
    }
    // The length is replaced by that of the text form. A scale outside 0 to 9, such as -127, marks
    // the information malformed and leaves the length as sent.
    if (column.oracleType == OracleType::TimestampTz) {
        if (column.scale > longestFraction || column.scale < 0) {
            malformed = true;
        } else {
            column.maxLength =
                column.scale > 0 ? zonedTextWithFraction + static_cast<std::uint32_t>(column.scale) : zonedTextLength;
        }
    }
    return in.status();
}

// With chunked names the larger of the announced length and `hint` counts: a length of 5 with a
// hint of 8 allows 8 units. The name is left empty, with nothing more read, only if the result is
// still 0.
TTCStatus TTCStmt::readColumnName(TTCDesc& column, bool chunkedNames, std::uint8_t hint) {
    std::uint32_t length = 0;
    RETURN_IF_FAILED(input().getVarUb4(length));
    if (chunkedNames && hint > length) {
        length = hint;
    }
    // The length comes from the server: a longer name is cut, and the rest of it is read all the same.
    length = std::min(length, longestColumnName);
    column.name.clear();
    if (length == 0) {
        return TTCStatus::Ok;
    }
    std::u16string name;
    try {
        name.assign(length + 1, u'\0');
    } catch (const std::bad_alloc&) {
        return failInReply();
    }
    std::size_t units = 0;
    RETURN_IF_FAILED(input().getChunkedText(name, length, units));
    name.resize(units);
    column.name = std::move(name);
    return TTCStatus::Ok;
}

// The thresholds add up: a server at 102000 sends the optional first field and then four numbers,
// one at 100000 only two. The last text depends on the protocol level as well as the version.
TTCStatus TTCStmt::readExecuteDescribeTrailer() {
    TTCNetReadBuffer& in = input();
    std::uint32_t length = 0;
    ignoreOutcome(in.getVarUb4(length));
    if (length != 0) {
        ignoreOutcome(in.skipChunked());
    }
    const std::int32_t version = session().serverVersion;
    if (version >= versionWithColumnTrailer) {
        ignoreOutcome(in.skipVarSb4());
        ignoreOutcome(in.skipVarSb4());
    }
    if (version >= versionWithLongTrailer) {
        ignoreOutcome(in.skipVarSb4());
        ignoreOutcome(in.skipVarSb4());
    }
    if (levelAbove8(*server_) && version >= versionWithExecuteText) {
        ignoreOutcome(in.getVarUb4(length));
        if (length != 0) {
            ignoreOutcome(in.skipChunked());
        }
    }
    return in.status();
}

// Inside an execute reply the server's view of a column changes how its define is fetched.
void TTCStmt::adjustDefine(std::size_t index, const TTCDesc& column, bool freshDescribe) {
    if (index >= defines.size() || !defines[index]) {
        return;
    }
    TTCDefine& define = *defines[index];
    // On a first description a long column passes its type on to the define. A `Varchar2` define
    // also gives up 4 of its length, 4000 becoming 3996; the lower bound keeps a shorter length
    // from going below zero.
    if (freshDescribe) {
        bool changed = false;
        if (index < defineCount && isLongType(column.oracleType)) {
            if (define.oracleType == OracleType::Varchar2 && define.maxLength >= longPrefixReserve) {
                define.maxLength -= longPrefixReserve;
            }
            define.oracleType = column.oracleType;
            changed = true;
        }
        if (column.maxLength == 0 && !changed) {
            define.maxLength = 0;
        }
    } else if (column.maxLength == 0 && !isLongType(define.oracleType)) {
        define.maxLength = 0;
    }
}

TTCStatus TTCStmt::readDescribeInfo(bool chunkedNames, bool inExecute) {
    const TTCStatus status = readDescribeColumns(chunkedNames, inExecute);
    return failed(status) ? reportStatus(status) : status;
}

// A read failure is left for the caller to report, on the buffer that the columns were read from.
TTCStatus TTCStmt::readDescribeColumns(bool chunkedNames, bool inExecute) {
    TTCNetReadBuffer& in = input();
    std::uint16_t count = 0;
    ignoreOutcome(in.getVarUb2(count));
    // Inside an execute reply one extra byte stands between the count and the first column, but
    // only if there are columns.
    if (inExecute && count != 0) {
        ignoreOutcome(in.skip(1));
    }
    if (in.status() != TTCStatus::Ok) {
        return in.status();
    }
    // If the statement already has descriptions, the columns are still read, to stay in step with
    // the reply and to adjust the defines, but the new objects are dropped and `columnCount`
    // stays.
    const bool fresh = describeInfo == nullptr;
    // Filled apart from the statement: a failure in the middle frees the partial set and leaves
    // `describeInfo` null, so a later describe can start over.
    std::unique_ptr<TTCDescribeInfo> made;
    if (fresh) {
        made.reset(new (std::nothrow) TTCDescribeInfo);
        if (!made) {
            return failInReply();
        }
    }
    bool malformed = false;
    for (std::uint16_t index = 0; index < count; ++index) {
        std::unique_ptr<TTCDesc> column(new (std::nothrow) TTCDesc(this));
        if (!column) {
            return failInReply();
        }
        if (const TTCStatus read = readColumnDescription(*column, chunkedNames, malformed); read != TTCStatus::Ok) {
            return read;
        }
        if (inExecute) {
            adjustDefine(index, *column, fresh);
        }
        if (fresh) {
            try {
                made->push_back(std::move(column));
            } catch (const std::bad_alloc&) {
                return failInReply();
            }
        }
    }
    if (inExecute) {
        if (const TTCStatus read = readExecuteDescribeTrailer(); read != TTCStatus::Ok) {
            return read;
        }
    }
    // Raised only after all columns and the trailer have been read, so a bad description does not
    // leave the rest of it in the buffer.
    if (malformed) {
        deferFailure(TTCStatus::ProtocolError, static_cast<std::int32_t>(TTCMessage::ProtocolError));
    }
    if (fresh) {
        // `describeInfo` only borrows from `ownedDescribe_`, so the two change together. A count
        // of 0 is a valid answer and, unlike -1, causes no further describe.
        ownedDescribe_ = std::move(made);
        describeInfo = ownedDescribe_.get();
        cacheEntry = nullptr;
        describeShared = false;
        columnCount = count;
        if (inExecute && server_->describeCacheLimit != 0 && hasSqlText && !malformed) {
            if (std::optional<std::u16string> key = selectListKey(sqlText)) {
                cacheDescribe(std::move(*key));
            }
        }
    }
    return TTCStatus::Ok;
}

} // namespace vantorel

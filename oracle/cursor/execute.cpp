/*
 * Builds the requests that execute a statement or fetch its rows, in two wire forms called mode 1
 * and mode 2, and passes the replies to a row reader. An execute plans the prefetch, checks the
 * bind values, then writes its fields, descriptions and values to `writeBuffer` in wire order
 * before it sends and reads. Outcomes of single puts are dropped, because the buffer's status is
 * asked once before sending. `execState`, `bindMetaSent` and `defineMetaSent` carry over between
 * calls and decide whether text and descriptions go out again. A fetch is refused unless
 * `execState` says that an execute succeeded.
 */
#include "oracle/cursor/statement.h"

#include "oracle/cursor/bind_values.h"
#include "oracle/cursor/messages.h"
#include "oracle/cursor/row_reader.h"

#include <algorithm>
#include <array>

namespace vantorel {

namespace {

/// Option bits of the execute calls.
enum class ExecuteOption : std::uint32_t {
    Parse = 0x0001,
    BindDescriptions = 0x0008,
    DefineDescriptions = 0x0010,
    Execute = 0x0020,
    Fetch = 0x0040,
    Commit = 0x0100,
    FetchMode2 = 0x0200,
    PlsqlBinds = 0x0400,
    NotPlsql = 0x8000,
};

// The left side and the result are plain integers, so options chain from left to right. A set that
// starts with an option has to cast that first one.
constexpr std::uint32_t operator|(std::uint32_t options, ExecuteOption option) {
    return options | static_cast<std::uint32_t>(option);
}

constexpr std::array<std::uint8_t, 7> mode1Fixed{0x01, 0x01, 0x07, 0x01, 0x01, 0x02, 0x00};
constexpr std::array<std::uint8_t, 12> mode2Sql{0x01, 0x01, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x04, 0x7F, 0xFF, 0xFF, 0xFF};
constexpr std::array<std::uint8_t, 10> mode2Plsql{0x01, 0x01, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x02, 0x7F, 0xF8};
constexpr std::array<std::uint8_t, 12> describeWanted{0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                                                      0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
// A count of zero bytes, not a table. It is one less than the size of `describeWanted`, so the two
// forms differ in length.
constexpr std::size_t describeNotWanted = 11;
constexpr std::size_t mode1Padding = 5;
constexpr std::array<std::uint8_t, 4> fetchMode1Fixed{0x01, 0x01, 0x07, 0x01};
constexpr std::array<std::uint8_t, 3> fetchMode1Tail{0x01, 0x02, 0x00};
// An index from 0, so blocks of 5 or 7 bytes end before it and carry no mark.
constexpr std::size_t zeroBlockMarkPlace = 9;
constexpr std::int32_t versionWithDescriptionTail = 90000;
constexpr std::int32_t versionWithoutLongZones = 92000;
constexpr std::uint32_t numberWireLength = 22;
constexpr std::uint32_t objectBindLength = 11;
constexpr std::uint32_t zonedBytes = 13;
constexpr std::uint32_t longestCharz = 3999;

// Tells `putDefineDescriptions` which character sets keep their length in bytes: 1000, 2000 and
// 870 to 873. For others a fetch may send the column's length in characters.
bool sharesCharsetBytes(std::uint16_t charsetId) {
    constexpr std::uint16_t utf16Id = 1000;
    constexpr std::uint16_t al16Id = 2000;
    constexpr std::uint16_t firstUtf8Id = 870;
    constexpr std::uint16_t lastUtf8Id = 873;
    return charsetId == utf16Id || charsetId == al16Id || (charsetId >= firstUtf8Id && charsetId <= lastUtf8Id);
}

} // namespace

// The length depends on both the protocol level and the server version. At level 10, server 110000
// gets 15 bytes, 102000 gets 10 and 92000 gets 7; at level 9 the same three get 10, 10 and 7.
std::size_t TTCStmt::zeroBlockLength() const {
    constexpr std::size_t shortBlock = 5;
    constexpr std::size_t middleBlock = 7;
    constexpr std::size_t longBlock = 10;
    constexpr std::size_t longestBlock = 15;
    constexpr std::int32_t version11 = 110000;
    constexpr std::int32_t version102 = 102000;
    constexpr std::int32_t version9 = 90000;
    const std::int32_t server = session().serverVersion;
    const TTCConnData* data = server_->connectionData();
    // Without connection data the level counts as 11, which leaves 15 or 10 bytes.
    const auto level = data != nullptr ? static_cast<std::int32_t>(data->wireProtocolVersion) : 11;
    if (level >= 11) {
        return server >= version11 ? longestBlock : longBlock;
    }
    if (level == 10) {
        return server >= version11 ? longestBlock : server >= version102 ? longBlock : middleBlock;
    }
    // Below level 10 the longest block is not used, and only here do servers before 90000 get the
    // 5-byte one.
    return server >= version102 ? longBlock : server < version9 ? shortBlock : middleBlock;
}

void TTCStmt::putZeroBlock() {
    const std::size_t length = zeroBlockLength();
    for (std::size_t index = 0; index < length; ++index) {
        ignoreOutcome(writeBuffer.putUb1(index == zeroBlockMarkPlace ? 1 : 0));
    }
}

void TTCStmt::putFixed(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        ignoreOutcome(writeBuffer.putUb1(byte));
    }
}

// Type and length come as arguments because callers replace them with their wire forms, such as
// VARNUM with 22 bytes for a native integer. The entry itself stays as the caller set it.
void TTCStmt::putDescription(const TTCIxd& entry, OracleType type, std::uint32_t length) {
    TTCNetWriteBuffer& out = writeBuffer;
    ignoreOutcome(out.putUb1(static_cast<std::uint8_t>(type)));
    ignoreOutcome(out.putUb1(entry.colFlags));
    ignoreOutcome(out.putUb1(entry.precision));
    ignoreOutcome(out.putUb1(static_cast<std::uint8_t>(entry.scale)));
    ignoreOutcome(out.putVarSb4(static_cast<std::int32_t>(length)));
    ignoreOutcome(out.putVarSb4(static_cast<std::int32_t>(entry.arrayCount)));
    ignoreOutcome(out.putVarSb4(static_cast<std::int32_t>(entry.contFlags)));
    // Keeps `first` below within the 32 bytes of `typeId`, whatever length the entry states.
    const std::uint32_t typeIdLength = std::min<std::uint32_t>(entry.typeIdLength, typeIdCapacity);
    ignoreOutcome(out.putVarUb4(typeIdLength));
    if (typeIdLength != 0) {
        ignoreOutcome(out.putChunked(ByteView(entry.typeId).first(typeIdLength)));
    }
    ignoreOutcome(out.putVarSb4(entry.version));
    ignoreOutcome(out.putVarSb4(entry.charsetId));
    ignoreOutcome(out.putUb1(entry.charsetForm));
    // Servers from 90000 on get one more field, sent as zero; older ones get a description that
    // ends with the character set form.
    if (session().serverVersion >= versionWithDescriptionTail) {
        ignoreOutcome(out.putVarSb4(0));
    }
}

// A length over the limit is not cut down to it but replaced by a value above it. With a limit of
// 4000 and a width of 3, 4000 stays 4000 and 4001 becomes 12003.
std::uint32_t TTCStmt::capBindLength(std::uint32_t length) const {
    const TTCConnData* data = server_->connectionData();
    // The lower bound of 1 keeps a width class of 0 from turning an overlong bind into length 0.
    const std::uint32_t width = data != nullptr ? std::max<std::uint32_t>(data->serverWidthClass, 1) : 1;
    return length > server_->maxBindBytes ? (server_->maxBindBytes + 1) * width : length;
}

// Writes one description for each bind, in order. Replacements are made on local copies, so a
// later execute starts again from the caller's type and length. An empty slot ends the call with
// `BadArgument` while the request is still being built, so nothing has been sent.
TTCStatus TTCStmt::putBindDescriptions(bool mode2) {
    for (const std::unique_ptr<TTCBind>& bind : binds) {
        if (!bind) {
            return fail(TTCStatus::BadArgument);
        }
        OracleType type = bind->oracleType;
        std::uint32_t length = bind->maxLength;
        bool capped = false;
        switch (type) {
        case OracleType::Varchar2:
            // Starts from `maxLength`, which row 0's length, or `bufferLength` when there are no
            // row lengths, can raise but not lower.
            length = std::max(length, bind->rowLengths ? bind->rowLengths[0] : bind->bufferLength);
            capped = true;
            break;
        case OracleType::Varchar:
            capped = true;
            break;
        case OracleType::VarRaw:
            if (mode2) {
                // Takes off the 2-byte length prefix that the buffer holds in front of the bytes:
                // 102 becomes 100. Lengths 0 and 1 give 0 instead of wrapping.
                length = length >= 2 ? length - 2 : 0;
                capped = true;
            }
            break;
        case OracleType::CharZ:
            // A bind sized by `setType` reaches at most 4000, so it is a length of exactly 4000
            // that goes out as type 1; 3999 stays CHARZ.
            if (length > longestCharz) {
                type = OracleType::Varchar2;
            }
            capped = true;
            break;
        case OracleType::Integer:
        case OracleType::Float:
            // Native numbers are described as VARNUM of 22 bytes, not with the 4 or 8 bytes they
            // take in the caller's buffer.
            type = OracleType::VarNum;
            length = numberWireLength;
            break;
        case OracleType::Object:
            length = objectBindLength;
            break;
        default:
            break;
        }
        // Mode 1 sends the length as it stands, even for the types marked here.
        if (mode2 && capped) {
            length = capBindLength(length);
        }
        putDescription(*bind, type, length);
    }
    return TTCStatus::Ok;
}

// Writes one description for each define, in column order. `byFetch` is true from a fetch and
// false from an execute that prefetches; only a fetch may switch text columns to lengths in
// characters.
void TTCStmt::putDefineDescriptions(bool byFetch) {
    const bool zonedAsText = !fetchZonedAsTimestamp && session().serverVersion >= versionWithoutLongZones;
    for (std::size_t index = 0; index < defines.size(); ++index) {
        const TTCDefine& define = *defines[index];
        OracleType type = define.oracleType;
        std::uint32_t length = define.maxLength;
        switch (type) {
        case OracleType::Integer:
        case OracleType::Float:
            type = OracleType::VarNum;
            length = numberWireLength;
            break;
        case OracleType::TimestampTz:
            // As text, the column keeps the define's own `maxLength`; as a timestamp, the length
            // becomes 13 whatever the define holds.
            if (zonedAsText) {
                type = OracleType::Varchar2;
            } else {
                length = zonedBytes;
            }
            break;
        case OracleType::Varchar2:
        case OracleType::Char:
            // The describe result must reach this column: there may be more defines than described
            // columns, and `columnCount` and the vector's size are both checked before indexing.
            if (byFetch && describeInfo != nullptr && columnCount > 0 &&
                index < static_cast<std::size_t>(columnCount) && index < describeInfo->size() &&
                !sharesCharsetBytes(define.charsetId)) {
                const std::uint32_t characters = (*describeInfo)[index]->maxChars;
                // A column described with 0 characters is sent as 1, so the length is never zero
                // here.
                length = characters != 0 ? characters : 1;
            }
            break;
        default:
            break;
        }
        putDescription(define, type, length);
    }
}

/// How the first rows come with an execute: the count field of the call and whether it fetches.
struct TTCStmt::Prefetch {
    bool fetching = false;
    std::uint32_t count = 0;
    /// Bind values go out for so many iterations.
    std::uint32_t bindRows = 0;
};

// Rows come with the execute only if the caller asks for some, switch 2 is on and defines exist.
// In mode 2 with 50 rows asked, the plan is then fetching, count 50, bind rows 1; with nothing
// asked and 0 iterations it is no fetch, count 0, bind rows 1. `prefetchRows` is also an output:
// it is set to 0 where a request is dropped.
TTCStmt::Prefetch TTCStmt::planPrefetch(std::uint32_t iterations, std::uint32_t* prefetchRows, bool mode2) const {
    constexpr std::size_t prefetchSwitch = 2;
    Prefetch plan;
    const bool asked = prefetchRows != nullptr && *prefetchRows != 0;
    const bool switchOn = server_->optimizations[prefetchSwitch];
    if (asked && switchOn && defineCount != 0) {
        plan.fetching = true;
        plan.count = *prefetchRows;
        // A mode 2 fetch sends one row of bind values however many iterations were passed, because
        // `count` now holds rows to fetch.
        plan.bindRows = mode2 ? 1 : iterations;
        return plan;
    }
    if (mode2) {
        // The request cannot be met, so the caller's count is zeroed to show that no rows came
        // with the execute.
        if (asked) {
            *prefetchRows = 0;
            plan.count = 0;
            plan.bindRows = 1;
        } else {
            plan.count = iterations;
            plan.bindRows = std::max<std::uint32_t>(iterations, 1);
        }
        return plan;
    }
    // Reached with the switch on only when there are no defines. The caller's count is zeroed and
    // the iterations take its place.
    if (asked && switchOn) {
        *prefetchRows = 0;
        plan.count = iterations;
    } else {
        plan.count = asked ? *prefetchRows : iterations;
    }
    // Mode 1 sends a count of at least 1. `bindRows` may still be 0 here, and `executeMode1`
    // raises it where it uses it.
    plan.count = std::max<std::uint32_t>(plan.count, 1);
    plan.bindRows = iterations;
    return plan;
}

// Runs before the request is started and tells the caller through `parse` whether the SQL text
// must go along. The text has to be ready by then, since its length is written well before the
// text itself.
TTCStatus TTCStmt::beginExecute(bool& parse) {
    parse = execState == TTCExecState::MustParse;
    if (parse) {
        RETURN_IF_FAILED(ensureServerSqlText());
        // A fresh parse needs the bind descriptions again, even if an earlier execute has sent
        // them.
        bindMetaSent = false;
    }
    // A failure kept from an earlier call must not show up in this one.
    deferredFailure_ = TTCStatus::Ok;
    queueUnwantedCursors();
    lastDeliveredRow_ = -1;
    return TTCStatus::Ok;
}

void TTCStmt::putSqlText() {
    ignoreOutcome(writeBuffer.putString(serverSqlText, server_->chunkedTexts));
}

// Collects the bits that both execute modes share. A first execute of a query with binds and no
// prefetch gives 0x0001 + 0x0008 + 0x0020 + 0x8000 = 0x8029. The bit for define descriptions is
// left to mode 1, the one execute form that sends them.
std::uint32_t TTCStmt::executeOptions(ExecuteMode mode, bool parse, bool sendBinds, bool fetching) const {
    std::uint32_t options = 0;
    if (parse) {
        options = options | ExecuteOption::Parse;
    }
    if (sendBinds) {
        options = options | ExecuteOption::BindDescriptions;
    }
    if (mode == ExecuteMode::Execute) {
        options = options | ExecuteOption::Execute;
    } else if (mode == ExecuteMode::ExecuteAndCommit) {
        options = options | ExecuteOption::Execute | ExecuteOption::Commit;
    }
    if (fetching) {
        options = options | ExecuteOption::Fetch;
    }
    // A parse-only call sends no binds, so the flag would announce values that do not come.
    if (isPlsql && bindCount != 0 && mode != ExecuteMode::ParseOnly) {
        options = options | ExecuteOption::PlsqlBinds;
    }
    if (!isPlsql) {
        options = options | ExecuteOption::NotPlsql;
    }
    return options;
}

// The older sequence of steps: a cursor is opened in advance, then one request carries the text,
// descriptions and values as needed. Unlike mode 2, it accepts `ParseOnly` and can send define
// descriptions for a prefetch. The caller's `prefetchRows` is changed to the number of rows
// delivered when the execute fetches.
TTCStatus TTCStmt::executeMode1(std::uint32_t iterations, ExecuteMode mode, std::uint32_t* prefetchRows) {
    if (mode != ExecuteMode::Execute && mode != ExecuteMode::ExecuteAndCommit && mode != ExecuteMode::ParseOnly) {
        return fail(TTCStatus::BadArgument, static_cast<std::int32_t>(CursorMessage::BadCallMode));
    }
    // The request names its cursor, so one must exist first. Mode 2 can instead send 0 and take
    // the number from the reply.
    if (cursorId == 0) {
        RETURN_IF_FAILED(openCursor());
        callState = TTCCallState::Opened;
    }
    const bool parseOnly = mode == ExecuteMode::ParseOnly;
    // With 0 here, a parse-only call skips the value check, the descriptions and the values alike.
    const std::uint32_t usedBinds = parseOnly ? 0 : bindCount;
    const Prefetch plan = planPrefetch(iterations, prefetchRows, false);
    // Values that cannot be sent are refused before the request's first byte goes out. A block's inputs follow its
    // I/O vector in a request of their own, which the server then awaits: every bind that may be an input is
    // checked now, with the directions known so far (input until a vector of this cursor has said otherwise).
    if (usedBinds != 0) {
        const std::uint32_t rows =
            isPlsql ? std::max<std::uint32_t>(iterations, 1) : std::max<std::uint32_t>(plan.bindRows, 1);
        RETURN_IF_FAILED(checkBindValues(*this, 0, rows));
    }
    bool parse = false;
    RETURN_IF_FAILED(beginExecute(parse));
    // Lives until the method returns, so it spans the building, the sending and the reading of the
    // reply.
    const QueryTimeoutScope queryTimeout(*this);
    if (parseOnly) {
        // This call describes no binds, so the next execute has to.
        bindMetaSent = false;
    }
    const bool sendBinds = usedBinds != 0 && !bindMetaSent;
    const bool sendDefines = plan.fetching && !defineMetaSent;
    std::uint32_t options = executeOptions(mode, parse, sendBinds, plan.fetching);
    if (sendDefines) {
        options = options | ExecuteOption::DefineDescriptions;
    }

    ignoreOutcome(startCall(TTCFunction::Execute));
    ignoreOutcome(writeBuffer.putVarUb4(options));
    ignoreOutcome(writeBuffer.putVarSb4(cursorId));
    // The length goes here, but the text follows only after the define and bind counts. Both
    // depend on `parse` and must stay in step.
    ignoreOutcome(writeBuffer.putOptVarSb4(parse ? static_cast<std::int32_t>(serverSqlText.size()) : 0));
    ignoreOutcome(writeBuffer.putOptVarSb4(0));
    putFixed(mode1Fixed);
    if (sendDefines) {
        ignoreOutcome(writeBuffer.putOptVarSb4(static_cast<std::int32_t>(defineCount)));
    } else {
        // Two zero bytes stand in the place of the count when no define descriptions follow; the
        // bind count below works the same way.
        putFixed(std::array<std::uint8_t, 2>{});
    }
    if (sendBinds) {
        ignoreOutcome(writeBuffer.putOptVarSb4(static_cast<std::int32_t>(usedBinds)));
    } else {
        putFixed(std::array<std::uint8_t, 2>{});
    }
    if (parse) {
        putSqlText();
    }
    ignoreOutcome(writeBuffer.putUb1(1));
    ignoreOutcome(writeBuffer.putUb1(1));
    ignoreOutcome(writeBuffer.putVarUb4(std::max<std::uint32_t>(plan.count, 1)));
    putFixed(std::array<std::uint8_t, mode1Padding>{});
    if (sendDefines) {
        putDefineDescriptions(false);
        // Remembered only with switch 0 on. With it off, each prefetching execute and each fetch
        // in this mode describes the defines again.
        defineMetaSent = server_->optimizations[0];
    }
    if (sendBinds) {
        RETURN_IF_FAILED(putBindDescriptions(false));
        // Switch 3 does for bind descriptions what switch 0 does for defines.
        bindMetaSent = server_->optimizations[3];
    }
    if (usedBinds != 0 && !isPlsql) {
        // Even 0 iterations send one row of values, the same number that was checked above.
        RETURN_IF_FAILED(writeBindRows(0, std::max<std::uint32_t>(plan.bindRows, 1), BindValueForm::Mode1));
    }
    // The put outcomes ignored so far come together here, before anything of the finished request
    // is sent.
    if (const TTCStatus built = writeBuffer.status(); built != TTCStatus::Ok) {
        return reportStatus(built);
    }
    callState = TTCCallState::ExecutedMode1;
    TTCStatus status = TTCStatus::Ok;
    iterations_ = iterations;
    // These replies carry output values or rows and need a row reader; any other reply ends after
    // the return parameters and the status.
    if ((isPlsql && usedBinds != 0) || plan.fetching) {
        status = readExecuteRows(RowCall::ExecuteMode1, plan.fetching ? expectRowHeader : expectIoVector, plan,
                                 iterations, prefetchRows);
    } else {
        // Set around this one read and cleared right after it, so that a later fetch can still
        // take "no data" as the normal end of its rows.
        noDataIsError = true;
        std::uint32_t rows = 0;
        // With a cursor destination the dispatcher reads the return parameters whole; the number is this cursor's.
        std::int16_t named = 0;
        status = sendAndRead(expectReturnParametersThenStatus, {.rowCount = &rows, .rowid = &rowid, .cursor = &named});
        noDataIsError = false;
        rowCount = rows;
        if (!failed(status)) {
            execState = parseOnly ? TTCExecState::Parsed : TTCExecState::Executed;
        } else {
            // After a failure the next execute sends the text again, and with it the bind
            // descriptions.
            execState = TTCExecState::MustParse;
        }
    }
    return endCall(status);
}

// Does in one request what mode 1 may need several for: the cursor number comes back in the reply,
// and `describe` asks for the column descriptions too. It refuses `ParseOnly` and sends no define
// descriptions.
TTCStatus TTCStmt::executeMode2(std::uint32_t iterations, ExecuteMode mode, bool describe,
                                std::uint32_t* prefetchRows) {
    if (mode != ExecuteMode::Execute && mode != ExecuteMode::ExecuteAndCommit) {
        return fail(TTCStatus::BadArgument, static_cast<std::int32_t>(CursorMessage::BadCallMode));
    }
    // A cursor waiting to be closed is taken over instead of a new one. It must leave the list, or
    // it would be closed while this statement uses it. With an empty list the request carries
    // number 0.
    if (cursorId == 0 && !server_->deferredCloses.empty()) {
        cursorId = server_->deferredCloses.back();
        server_->deferredCloses.pop_back();
    }
    const Prefetch plan = planPrefetch(iterations, prefetchRows, true);
    if (bindCount != 0) {
        // No lower bound is needed as in mode 1: each mode 2 plan has at least one bind row.
        RETURN_IF_FAILED(checkBindValues(*this, 0, plan.bindRows));
    }
    bool parse = false;
    RETURN_IF_FAILED(beginExecute(parse));
    const QueryTimeoutScope queryTimeout(*this);
    const bool sendBinds = bindCount != 0 && !bindMetaSent;
    const std::uint32_t options = executeOptions(mode, parse, sendBinds, plan.fetching);

    ignoreOutcome(startCall(TTCFunction::ExecuteMode2));
    ignoreOutcome(writeBuffer.putVarSb4(static_cast<std::int32_t>(options)));
    ignoreOutcome(writeBuffer.putVarSb4(cursorId));
    ignoreOutcome(writeBuffer.putUb1(parse ? 1 : 0));
    ignoreOutcome(writeBuffer.putVarSb4(parse ? static_cast<std::int32_t>(serverSqlText.size()) : 0));
    // The two tables differ in length as well as content, so neither can stand in for the other.
    if (isPlsql) {
        putFixed(mode2Plsql);
    } else {
        putFixed(mode2Sql);
    }
    if (sendBinds) {
        ignoreOutcome(writeBuffer.putOptVarSb4(static_cast<std::int32_t>(bindCount)));
    } else {
        putFixed(std::array<std::uint8_t, 2>{});
    }
    putZeroBlock();
    if (parse) {
        putSqlText();
        ignoreOutcome(writeBuffer.putVarSb4(1));
    } else {
        ignoreOutcome(writeBuffer.putUb1(0));
    }
    ignoreOutcome(writeBuffer.putVarSb4(static_cast<std::int32_t>(plan.count)));
    // `readRows` takes its limit for defines from here.
    rowsRequested = plan.count;
    if (describe) {
        putFixed(describeWanted);
    } else {
        putFixed(std::array<std::uint8_t, describeNotWanted>{});
    }
    if (sendBinds) {
        RETURN_IF_FAILED(putBindDescriptions(true));
        bindMetaSent = server_->optimizations[3];
    }
    if (bindCount != 0) {
        RETURN_IF_FAILED(writeBindRows(0, plan.bindRows, BindValueForm::Mode2));
    }
    if (const TTCStatus built = writeBuffer.status(); built != TTCStatus::Ok) {
        return reportStatus(built);
    }
    callState = TTCCallState::ExecutedMode2;
    iterations_ = iterations;
    // Takes the plan as well as the caller's pointer, because the plan decides which reply to
    // expect and the pointer receives the row count.
    const TTCStatus status = readMode2Reply(plan, iterations, describe, prefetchRows);
    return endCall(status);
}

// Runs before a fetch writes anything, so a refused fetch leaves the write buffer alone. The order
// matters for the error: a statement that was not executed reports that first, even if it also has
// no cursor.
TTCStatus TTCStmt::checkFetch(FetchMode mode) {
    if (execState != TTCExecState::Executed) {
        TTCError& record = session().record(TTCStatus::Error);
        record.messageNumber = static_cast<std::int32_t>(CursorMessage::FetchBeforeExecute);
        // The message number is stored as the record's status too, where `recordError` and its
        // like set the number alone.
        record.status = static_cast<std::int32_t>(CursorMessage::FetchBeforeExecute);
        return TTCStatus::Error;
    }
    if (!server_->connected || cursorId == 0) {
        return fail(TTCStatus::BadArgument);
    }
    if (mode != FetchMode::Next && mode != FetchMode::Mode2) {
        return fail(TTCStatus::BadArgument, static_cast<std::int32_t>(CursorMessage::BadCallMode));
    }
    return TTCStatus::Ok;
}

// The short fetch request has no room for descriptions. Mode 1 may therefore use it only once the
// define descriptions have been sent; mode 2, which sends none, uses it for anything but PL/SQL.
bool TTCStmt::plainFetchAllowed(bool mode2) const {
    constexpr std::size_t plainFetchSwitch = 1;
    return server_->optimizations[plainFetchSwitch] && (mode2 ? !isPlsql : defineMetaSent);
}

void TTCStmt::putPlainFetch(std::uint32_t rows) {
    ignoreOutcome(startCall(TTCFunction::Fetch));
    ignoreOutcome(writeBuffer.putVarSb4(cursorId));
    ignoreOutcome(writeBuffer.putVarUb4(std::max<std::uint32_t>(rows, 1)));
}

// Fetches with the short request if allowed, else with an execute call that has the fetch bit but
// not the execute bit. `mode` selects an extra option bit and matters only in that longer form.
TTCStatus TTCStmt::fetchMode1(std::uint32_t rows, FetchMode mode) {
    RETURN_IF_FAILED(checkFetch(mode));
    // PL/SQL fetches one row for each call, whatever number was asked for.
    if (isPlsql) {
        rows = 1;
    }
    if (plainFetchAllowed(false)) {
        putPlainFetch(rows);
    } else {
        // The short form skips this check. Here the defines are counted and described, so there
        // must be some.
        if (defineCount == 0) {
            return fail(TTCStatus::Error, static_cast<std::int32_t>(CursorMessage::FetchWithoutDefines));
        }
        const bool sendDefines = !defineMetaSent;
        std::uint32_t options = static_cast<std::uint32_t>(ExecuteOption::Fetch);
        if (mode == FetchMode::Mode2) {
            options = options | ExecuteOption::FetchMode2;
        }
        if (sendDefines) {
            options = options | ExecuteOption::DefineDescriptions;
        }
        if (!isPlsql) {
            options = options | ExecuteOption::NotPlsql;
        }
        ignoreOutcome(startCall(TTCFunction::Execute));
        ignoreOutcome(writeBuffer.putVarUb4(options));
        ignoreOutcome(writeBuffer.putVarSb4(cursorId));
        putFixed(std::array<std::uint8_t, 4>{});
        putFixed(fetchMode1Fixed);
        putFixed(fetchMode1Tail);
        if (sendDefines) {
            ignoreOutcome(writeBuffer.putOptVarSb4(static_cast<std::int32_t>(defineCount)));
        } else {
            putFixed(std::array<std::uint8_t, 2>{});
        }
        putFixed(std::array<std::uint8_t, 2>{});
        ignoreOutcome(writeBuffer.putUb1(1));
        ignoreOutcome(writeBuffer.putUb1(1));
        ignoreOutcome(writeBuffer.putVarUb4(std::max<std::uint32_t>(rows, 1)));
        putFixed(std::array<std::uint8_t, mode1Padding>{});
        if (sendDefines) {
            putDefineDescriptions(true);
            // Set before `runFetch`, so with switch 0 on the next fetch can already take the short
            // form, if switch 1 allows it.
            defineMetaSent = server_->optimizations[0];
        }
    }
    return runFetch(RowCall::FetchMode1, rows);
}

// The mode 2 fetch sends no text, binds or define descriptions. Its long form asks for the column
// descriptions each time, unlike `executeMode2`, where the caller chooses.
TTCStatus TTCStmt::fetchMode2(std::uint32_t rows, FetchMode mode) {
    RETURN_IF_FAILED(checkFetch(mode));
    if (plainFetchAllowed(true)) {
        putPlainFetch(rows);
    } else {
        if (defineCount == 0) {
            return fail(TTCStatus::Error, static_cast<std::int32_t>(CursorMessage::FetchWithoutDefines));
        }
        std::uint32_t options = static_cast<std::uint32_t>(ExecuteOption::Fetch);
        if (mode == FetchMode::Mode2) {
            options = options | ExecuteOption::FetchMode2;
        }
        ignoreOutcome(startCall(TTCFunction::ExecuteMode2));
        ignoreOutcome(writeBuffer.putVarSb4(static_cast<std::int32_t>(options)));
        ignoreOutcome(writeBuffer.putVarSb4(cursorId));
        putFixed(std::array<std::uint8_t, 2>{});
        putFixed(mode2Sql);
        putFixed(std::array<std::uint8_t, 2>{});
        putZeroBlock();
        ignoreOutcome(writeBuffer.putUb1(0));
        ignoreOutcome(writeBuffer.putVarSb4(static_cast<std::int32_t>(rows)));
        putFixed(describeWanted);
    }
    // Set for both request forms, since `readRows` limits the rows by it whichever one was sent.
    rowsRequested = rows;
    return runFetch(RowCall::FetchMode2, rows);
}

// Sends the fetch that the caller has built and reads its rows. "No data" closes the result and is
// passed on, so the caller learns of the end of the rows from the status.
TTCStatus TTCStmt::runFetch(RowCall call, std::uint32_t rows) {
    if (const TTCStatus built = writeBuffer.status(); built != TTCStatus::Ok) {
        return reportStatus(built);
    }
    deferredFailure_ = TTCStatus::Ok;
    queueUnwantedCursors();
    const QueryTimeoutScope queryTimeout(*this);
    std::uint32_t total = 0;
    TTCStatus status = sendAndRead(expectRowHeader, {.rowCount = &total, .rowid = &rowid});
    // The reply ended without a row message, so the reader is not needed and the count comes from
    // the return parameters.
    if (status == TTCStatus::NoData) {
        resultOpen = false;
        rowCount = total;
    } else if (!failed(status)) {
        // The limit is at least 1, to match the count that the request carries when 0 rows were
        // asked for.
        TTCRowReader reader(*this, call, RowEntries::Defines, std::max<std::uint32_t>(rows, 1));
        status = reader.run(lastMessageType());
        // Rows may have been delivered before the end was reached: a fetch of 10 from a result
        // with 3 left reads those 3 and then lands here.
        if (status == TTCStatus::NoData) {
            resultOpen = false;
        }
    }
    return endCall(status);
}

TTCStatus TTCStmt::readRows(RowEntries entries, std::uint8_t& messageType) {
    // Rows for defines are limited by the count last requested, output values by the iterations of
    // the last execute.
    const std::uint32_t limit = entries == RowEntries::Defines ? rowsRequested : iterations_;
    TTCRowReader reader(*this, RowCall::FetchMode2, entries, std::max<std::uint32_t>(limit, 1));
    return reader.readRows(messageType);
}

// The reply of an execute that fetches, or of a PL/SQL call with binds: rows for the defines, or output values.
TTCStatus TTCStmt::readExecuteRows(RowCall call, TTCExpectation expect, const Prefetch& plan, std::uint32_t iterations,
                                   std::uint32_t* prefetchRows) {
    const bool fetching = plan.fetching;
    std::uint32_t total = 0;
    // Mode 1 has opened its cursor already, so only mode 2 lets the reply set the number.
    std::int16_t* const cursor = call == RowCall::ExecuteMode2 ? &cursorId : nullptr;
    TTCStatus status = sendAndRead(expect, {.rowCount = &total, .rowid = &rowid, .cursor = cursor});
    // A query that finds nothing has still executed: the caller gets `Ok` with 0 rows and a closed
    // result, not an error.
    if (status == TTCStatus::NoData && fetching) {
        execState = TTCExecState::Executed;
        rowCount = 0;
        resultOpen = false;
        if (prefetchRows != nullptr) {
            *prefetchRows = 0;
        }
        return TTCStatus::Ok;
    }
    // Without a prefetch, "no data" is an outcome of the block itself, so it is treated like a
    // failure and the text is parsed again next time.
    if (failed(status) || status == TTCStatus::NoData) {
        execState = TTCExecState::MustParse;
        return status;
    }
    if (fetching) {
        resultOpen = true;
    }
    const RowEntries entries = fetching ? RowEntries::Defines : RowEntries::Binds;
    TTCRowReader reader(*this, call, entries, fetching ? plan.count : std::max<std::uint32_t>(iterations, 1));
    status = reader.run(lastMessageType());
    // Reported before the status is looked at, so the caller also learns how many rows arrived
    // ahead of a failure.
    if (prefetchRows != nullptr && fetching) {
        *prefetchRows = reader.rowsDelivered();
    }
    // The result ended within the prefetch. With 10 rows asked and 3 found, the caller gets `Ok`,
    // a count of 3 and a closed result.
    if (status == TTCStatus::NoData) {
        resultOpen = false;
        if (fetching) {
            execState = TTCExecState::Executed;
            return TTCStatus::Ok;
        }
    }
    execState = failed(status) || status == TTCStatus::NoData ? TTCExecState::MustParse : TTCExecState::Executed;
    return status;
}

// Replies with rows or output values go to `readExecuteRows`; the rest are read here, with a row
// reader only if column descriptions were asked for.
TTCStatus TTCStmt::readMode2Reply(const Prefetch& plan, std::uint32_t iterations, bool describe,
                                  std::uint32_t* prefetchRows) {
    const bool plsqlBinds = isPlsql && bindCount != 0;
    if (plan.fetching || plsqlBinds) {
        // For a query "no data" just ends the rows, but for a PL/SQL block it is an error.
        noDataIsError = isPlsql;
        TTCExpectation expect = describe ? expectDescribe : expectRowHeader;
        // A block with binds answers with its I/O vector before any values, so it needs an
        // expectation of its own unless it also fetches.
        if (plsqlBinds && !plan.fetching) {
            expect = describe ? TTCExpectation{0x0B1006} : expectIoVector;
        }
        const TTCStatus status = readExecuteRows(RowCall::ExecuteMode2, expect, plan, iterations, prefetchRows);
        noDataIsError = false;
        return status;
    }
    noDataIsError = true;
    std::uint32_t total = 0;
    const TTCExpectation expect = describe ? expectDescribe : expectReturnParametersThenStatus;
    TTCStatus status = sendAndRead(expect, {.rowCount = &total, .rowid = &rowid, .cursor = &cursorId});
    noDataIsError = false;
    // Stored before the status is checked, so the count is set after a failure too.
    rowCount = total;
    if (failed(status)) {
        execState = TTCExecState::MustParse;
        return status;
    }
    if (!describe) {
        execState = TTCExecState::Executed;
        return status;
    }
    // The limit is 0 because this execute asked for descriptions and no rows.
    TTCRowReader reader(*this, RowCall::ExecuteMode2, RowEntries::Defines, 0);
    status = reader.run(lastMessageType());
    if (status == TTCStatus::NoData) {
        resultOpen = false;
    }
    // "No data" from the reader closes the result above but still counts as executed, and the
    // status goes back to the caller unchanged.
    execState = failed(status) ? TTCExecState::MustParse : TTCExecState::Executed;
    return status;
}

} // namespace vantorel

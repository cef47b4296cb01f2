// The description of a result: the columns as the server describes them, each turned into an IRD record with its
// SQL type, sizes and Oracle define type, and the array fetch sized to the row.

#include "oracle/statement/messages.h"
#include "oracle/statement/oracle_types.h"
#include "oracle/statement/statement.h"

#include <chrono>
#include <thread>

namespace vantorel {
namespace {

// The scale by which the server marks a FLOAT column. Such a column counts as a NUMBER without
// constraints, whatever its precision.
constexpr std::int16_t floatScale = -127;
constexpr std::uint32_t numberValueSize = 22;
constexpr std::uint32_t dateValueSize = 7;
constexpr std::uint32_t timestampValueSize = 11;
constexpr std::uint32_t zonedTimestampValueSize = 13;
constexpr std::uint32_t rowidValueSize = 20;
constexpr std::uint32_t rowidColumnSize = 18;
// Reported as both length and octet length of LONG and LOB columns, whose real size is not known
// from the describe. It never sizes a buffer.
constexpr std::int32_t longColumnSize = 2147483647;
constexpr std::int32_t utf8CodePage = 106;
constexpr std::int32_t describedVersionOfEmptyVarchar = 81700;
/// The server's "not all variables bound".
constexpr std::int32_t notAllVariablesBound = 1008;
constexpr std::uint8_t nationalForm = 2;
constexpr std::size_t indicatorSize = 2;
/// The bytes that a value in the buffer takes beside its element, by the kind of its lengths block.
constexpr std::size_t lengthBytes = 2;

constexpr RecordTypeInfo quotedType(std::u16string_view name) {
    return {name, 0, u"'", u"'"};
}

constexpr RecordTypeInfo varchar2Info = quotedType(u"VARCHAR2");
constexpr RecordTypeInfo nvarchar2Info = quotedType(u"NVARCHAR2");
constexpr RecordTypeInfo charInfo = quotedType(u"CHAR");
constexpr RecordTypeInfo ncharInfo = quotedType(u"NCHAR");
constexpr RecordTypeInfo numberInfo{u"NUMBER", 0, u"", u""};
constexpr RecordTypeInfo floatInfo{u"FLOAT", 0, u"", u""};
constexpr RecordTypeInfo dateInfo{u"DATE", 0, u"{ts '", u"'}"};
constexpr RecordTypeInfo timestampInfo{u"TIMESTAMP", 0, u"{ts '", u"'}"};
constexpr RecordTypeInfo localTimestampInfo{u"TIMESTAMP WITH LOCAL TIME ZONE", 0, u"{ts '", u"'}"};
// The same server type has two entries: as text its literals take plain quotes, while the entry
// below, used when the column is read as a timestamp, takes the ODBC timestamp escape.
constexpr RecordTypeInfo zonedTimestampInfo{u"TIMESTAMP WITH TIME ZONE", 0, u"'", u"'"};
constexpr RecordTypeInfo zonedAsTimestampInfo{u"TIMESTAMP_TZ", 0, u"{ts '", u"'}"};
constexpr RecordTypeInfo rawInfo{u"RAW", 0, u"'", u"'"};
constexpr RecordTypeInfo longRawInfo{u"LONG RAW", 0, u"'", u"'"};
constexpr RecordTypeInfo longInfo = quotedType(u"LONG");
constexpr RecordTypeInfo clobInfo = quotedType(u"CLOB");
constexpr RecordTypeInfo nclobInfo = quotedType(u"NCLOB");
constexpr RecordTypeInfo blobInfo{u"BLOB", 0, u"'", u"'"};
constexpr RecordTypeInfo bfileInfo{u"BFILE", 0, u"'", u"'"};
constexpr RecordTypeInfo xmlInfo = quotedType(u"XMLType");
constexpr RecordTypeInfo rowidInfo = quotedType(u"ROWID");
constexpr RecordTypeInfo urowidInfo = quotedType(u"UROWID");
constexpr RecordTypeInfo binaryFloatInfo{u"BINARY_FLOAT", 0, u"", u""};
constexpr RecordTypeInfo binaryDoubleInfo{u"BINARY_DOUBLE", 0, u"", u""};
constexpr RecordTypeInfo unknownInfo = quotedType(u"UNKNOWN");

// Looks at the characters only: SUM(X) and A||B count as expressions, and so does a quoted alias
// that holds a minus sign. describeColumn makes such a column read-only and may drop its name.
bool isExpressionName(std::u16string_view name) {
    return name.find_first_of(u"'|(+-/*") != std::u16string_view::npos;
}

} // namespace

// Takes the column count from the cursor's cache if it can, and otherwise from the server, then
// turns each column into an IRD record and sizes the array fetch. The result is marked as
// described only once every column has succeeded, so a failure halfway leaves the description to
// be made again.
Status Or8Statement::describeResultSet() {
    TTCStmt* target = resultCursor();
    // Such a statement is described as having no columns, without a look at any cursor.
    if (prepared.hasCurrentOf) {
        result.columnCount = 0;
        result.described = true;
        resultColumnCount = 0;
        return Status::Ok;
    }
    if (target == nullptr) {
        // A keyset statement may have no result cursor yet; the statement's own cursor can then
        // supply the description.
        if (cursorModel == OracleCursorModel::Keyset && (ora().describeAtPrepare || !runState.executedOnce)) {
            target = ttcCursor.get();
        }
        if (target == nullptr) {
            return fail(Error::General, OracleStatementMessage::NoCursor);
        }
    }
    std::int32_t count = target->getColumnCount(DescribeMode::CacheOnly);
    // Leaves result.described false, which is how setupDefines learns that there is nothing to
    // define yet.
    if (count == -1 && describeState.forDefines) {
        return Status::Ok;
    }
    // A cached count of 0 is not trusted as final and goes the same way as a missing one.
    if (count <= 0) {
        if (!runState.executedOnce) {
            // Before its first execution a procedure call is given zero result columns, without a
            // round trip to describe it.
            if (prepared.callKind != CallEscapeKind::None) {
                resultColumnCount = 0;
                result.columnCount = 0;
                result.described = true;
                return Status::Ok;
            }
            // Marks the errors present before the attempt, so that failWithWords can tell them
            // from those that the describe adds.
            const ErrorMark beforeDescribe;
            if (failed(describeOnServer(*target))) {
                return failWithWords(beforeDescribe);
            }
        }
        const ErrorMark beforeDescribe;
        // After describeOnServer succeeds, or when the statement has already run, the count is
        // read once more; here 0 is a valid answer and only a negative count fails.
        count = target->getColumnCount(DescribeMode::ServerOnly);
        if (count < 0) {
            ignoreOutcome(oracle_->reportTtcErrors());
            return failWithWords(beforeDescribe);
        }
    }
    // describeColumn only ever turns these on, so flags left from an earlier result would
    // otherwise cling to this one.
    rows.hasLongColumn = false;
    rows.hasUnfetchableColumn = false;
    rows.freeTempLobsOnFetch = false;
    // Stops before any record is filled, with result.described still false, so a later call
    // describes the columns in full.
    if (ora().describeAtPrepare && state() == StatementState::Allocated) {
        return Status::Ok;
    }
    std::size_t rowWidth = 0;
    for (std::int32_t number = 1; number <= count; ++number) {
        const TTCDesc* entry = nullptr;
        if (failed(target->getColumnDesc(entry, static_cast<std::uint32_t>(number))) || entry == nullptr) {
            ignoreOutcome(oracle_->reportTtcErrors());
            return Status::Failed;
        }
        RETURN_IF_FAILED(describeColumn(static_cast<std::size_t>(number), *entry, rowWidth));
    }
    result.columnCount = static_cast<SQLUSMALLINT>(count);
    resultColumnCount = static_cast<std::uint16_t>(count);
    result.described = true;
    // A result without columns has no row width to divide by and leaves the fetch size as it was.
    if (count != 0) {
        sizeArrayFetch(rowWidth);
    }
    if (describeState.placeholderBinds && !runState.executedOnce) {
        // The placeholder values of the describe must not reach the execution.
        target->binds.clear();
        target->bindCount = 0;
        target->bindMetaSent = false;
        describeState.placeholderBinds = false;
    }
    return Status::Ok;
}

// Repeats until the server answers: a call that would block is tried again after a sleep, and a
// complaint about unbound variables is answered once with placeholder values. Any other error ends
// it, as does the same complaint after the placeholders are bound, so the loop cannot rebind
// forever.
Status Or8Statement::describeOnServer(TTCStmt& onCursor) {
    bool boundPlaceholders = false;
    for (;;) {
        std::int32_t status = 0;
        if (ora().usesExecuteMode2()) {
            // Here a count of 0 or more means described, -3 means that the call would block, and
            // other negative values are errors.
            const std::int32_t count = onCursor.getColumnCount(DescribeMode::CacheThenServer);
            if (count >= 0) {
                return Status::Ok;
            }
            status = count == -3 ? statusValue(TTCStatus::WouldBlock) : oracle_->reportTtcErrors();
            // A negative count is a failure even when no error was reported; without this, the
            // status of 0 would pass below as success.
            if (status == 0) {
                status = statusValue(TTCStatus::Error);
            }
        } else {
            // Parses the statement to obtain its description, without executing it.
            status = checkTtcResult(onCursor.executeMode1(0, ExecuteMode::ParseOnly));
        }
        if (status == 0) {
            return Status::Ok;
        }
        if (status == statusValue(TTCStatus::WouldBlock)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ora().asyncSleepTime));
            continue;
        }
        // With no markers in the text there is nothing to bind, so the complaint stands as the
        // failure.
        if (status != notAllVariablesBound || boundPlaceholders || getParamCount() == 0) {
            return Status::Failed;
        }
        // The server describes a text with markers only when each has a value: each gets an empty one.
        ZoErrorKeeper::clearLastError();
        boundPlaceholders = true;
        RETURN_IF_FAILED(bindPlaceholders(onCursor));
    }
}

// Covers the text's own markers and the parameters made from long literals: 2 markers and 1 such
// literal give positions 1 to 3. The storage is sized in full before the first bind, since growing
// it later would move values whose addresses are already bound, and it belongs to the statement so
// that it outlives this call.
Status Or8Statement::bindPlaceholders(TTCStmt& onCursor) {
    describeState.placeholderStorage.assign(std::size_t{getParamCount()} + deferredLobParams.size(), {});
    for (std::uint32_t position = 1; position <= describeState.placeholderStorage.size(); ++position) {
        TTCBind* entry = nullptr;
        RETURN_IF_FAILED(binder.bindToCursor(onCursor, position, describeState.placeholderStorage[position - 1].data(),
                                             sizeof(std::uint32_t), OracleType::Varchar, entry));
    }
    // Tells describeResultSet to remove these binds from the cursor once the columns are
    // described.
    describeState.placeholderBinds = true;
    return Status::Ok;
}

// Fills record `number`, counted from 1, and adds the column's share of the buffer to rowWidth,
// which the caller starts at 0 and passes on to sizeArrayFetch. On failure the width is left
// unchanged, but the record may be partly filled.
Status Or8Statement::describeColumn(std::size_t number, const TTCDesc& entry, std::size_t& rowWidth) {
    ird().ensureRecord(number);
    if (ird().count() < number) {
        ird().setDescCount(number);
    }
    Or8IRDRecord& record = column(number);
    // The wide copies of the character types serve a character mode that this framework does not have.
    const bool wide = false;
    std::uint8_t form = entry.charsetForm;
    OracleType type = entry.oracleType;
    std::uint16_t charsetId = entry.charsetId;
    const std::int32_t version = oracle_->connData.serverVersion;
    // On a version 8 server whose two character sets are the same, a national column is treated as
    // an ordinary one. Elsewhere it needs the NCHAR option: without it the type becomes None,
    // which sends the column to the default case of the switch below.
    if (form == nationalForm) {
        if (version >= static_cast<std::int32_t>(OracleVersion::V8) &&
            version < static_cast<std::int32_t>(OracleVersion::V9) &&
            oracle_->connData.serverCharsetId == oracle_->connData.nationalCharsetId) {
            form = 1;
        } else if (!ora().enableNcharSupport) {
            type = OracleType::None;
        } else {
            charsetId = static_cast<std::uint16_t>(oracle_->connData.nationalCharsetId);
        }
    }
    // The record may have served an earlier result, so its old define is forgotten along with its
    // type name.
    record.defineEntry = nullptr;
    record.typeNameLength = 0;
    record.oracleType = type;
    record.charsetId = charsetId;
    record.charsetForm = form;
    record.nullable = entry.nullable != 0 ? SQL_NULLABLE : SQL_NO_NULLS;
    record.updatable = SQL_ATTR_READWRITE_UNKNOWN;
    bool nameless = false;
    if (isExpressionName(entry.name)) {
        record.updatable = SQL_ATTR_READONLY;
        nameless = !ora().columnNamesAsSpecified;
    }
    // A catalog result keeps a name that is already in its record instead of taking the server's;
    // an empty name is filled in all the same, and a procedure call takes the server's name in any
    // case.
    if (record.name.empty() || prepared.callKind != CallEscapeKind::None || !servesCatalogResult()) {
        record.name = nameless ? std::u16string() : entry.name;
    }
    record.flags.caseSensitive = false;
    record.searchable = SQL_PRED_SEARCHABLE;
    record.usableAsKey = true;
    record.scale = 0;
    record.precision = 0;
    record.intervalCode = 0;
    const std::int32_t databaseCodePage = sessionCodePage();
    const std::int32_t nationalCodePage = oracle_->connData.nationalCodePage;
    const bool national = form == nationalForm;
    // Room in a static cursor's row for a long value, 3 bytes for each unit of the option plus 8:
    // a setting of 1000 gives 3008. For other cursors it is 0, as the value is not kept in the
    // row.
    const auto longBuffer = static_cast<std::uint32_t>(
        cursorModel == OracleCursorModel::Static ? 3 * connection().options.staticCursorLongColBuffLen + 8 : 0);
    const auto locatorSize = static_cast<std::uint32_t>(alignToWord(lobLocatorSize));
    std::size_t extra = 0;
    const auto setSizes = [&record](SQLLEN length, SQLLEN octets) {
        record.length = length;
        record.octetLength = octets;
    };
    // Shared by LONG, LOB and XML columns. They can be neither searched nor used as a key, and
    // only the character kinds get a code page.
    const auto setLong = [&](SQLSMALLINT sqlType, const RecordTypeInfo& info, bool character) {
        record.setType(sqlType);
        setSizes(longColumnSize, longColumnSize);
        record.typeInfo = borrowTypeInfo(info);
        record.searchable = SQL_PRED_NONE;
        record.usableAsKey = false;
        record.flags.caseSensitive = character;
        record.codePage = character ? (national ? nationalCodePage : databaseCodePage) : 0;
        record.valueSize = longBuffer;
    };
    // SQLColumns describes a column of a type that the driver cannot read as a one-character text.
    const auto setUnknown = [&] {
        record.setType(SQL_VARCHAR);
        setSizes(1, 1);
        record.valueSize = 1;
        record.typeInfo = borrowTypeInfo(unknownInfo);
        record.searchable = SQL_PRED_NONE;
        record.usableAsKey = false;
    };
    // The length stays 0 because floating types have no digit count to report. They are kept out
    // of keys, where an exact comparison of values would be needed.
    const auto setFloating = [&](SQLSMALLINT sqlType, std::uint32_t size, const RecordTypeInfo& info) {
        record.setType(sqlType);
        record.length = 0;
        record.valueSize = size;
        record.typeInfo = borrowTypeInfo(info);
        record.usableAsKey = false;
    };

    // The SQL type of a column in the database character set is the type's own; the national form takes the wide type.
    const OracleTypeTraits* traits = findOracleTypeTraits(type);
    // A type without traits gets the unknown SQL type here; the switch still decides whether the
    // column can be used.
    const SQLSMALLINT ownSqlType = traits != nullptr ? traits->sqlType : SQLSMALLINT{SQL_UNKNOWN_TYPE};
    const SQLSMALLINT sqlType = national || wide ? wideSqlTypeOf(ownSqlType) : ownSqlType;
    switch (type) {
    case OracleType::Varchar2: {
        // The server can describe an empty expression with length 0. The element still needs room,
        // so it gets 128 bytes from servers before 81700 and 4 from later ones.
        record.valueSize =
            entry.maxLength != 0 ? entry.maxLength : (version < describedVersionOfEmptyVarchar ? 128U : 4U);
        record.setType(sqlType);
        // A column of 10 characters in 30 bytes reports length 10 and octet length 30. When the
        // server gives no character count, both are the byte size.
        const bool inCharacters = oracle_->charSizedColumns && entry.maxChars != 0;
        setSizes(inCharacters ? entry.maxChars : record.valueSize, record.valueSize);
        record.typeInfo = borrowTypeInfo(national ? nvarchar2Info : varchar2Info);
        record.flags.caseSensitive = true;
        record.codePage = national ? nationalCodePage : databaseCodePage;
        extra = lengthBytes;
        break;
    }
    case OracleType::Char: {
        record.valueSize = entry.maxLength;
        record.setType(sqlType);
        setSizes(oracle_->charSizedColumns ? entry.maxChars : entry.maxLength, entry.maxLength);
        record.typeInfo = borrowTypeInfo(national ? ncharInfo : charInfo);
        record.flags.caseSensitive = true;
        record.codePage = national ? nationalCodePage : databaseCodePage;
        break;
    }
    case OracleType::Number: {
        // NUMBER without precision and scale arrives as 0 and 0. NUMBER(10,2) is constrained and
        // reports precision 10 and scale 2.
        const bool unconstrained = (entry.precision == 0 && entry.scale == 0) || entry.scale == floatScale;
        // Every NUMBER is fetched as a VARNUM, whose element holds the longest: a length byte, the exponent and the
        // digit pairs, whatever the precision.
        record.valueSize = numberValueSize;
        if (unconstrained && ora().numberAsFloat) {
            record.setType(SQL_DOUBLE);
            record.length = 0;
            record.typeInfo = borrowTypeInfo(floatInfo);
            record.usableAsKey = false;
        } else {
            record.setType(sqlType);
            record.typeInfo = borrowTypeInfo(numberInfo);
            if (!unconstrained) {
                record.setPrecision(static_cast<SQLSMALLINT>(entry.precision));
                record.setScale(entry.scale);
                record.length = entry.precision;
            } else {
                // 38 is the greatest precision that a NUMBER can be declared with, so no declared
                // column is understated.
                record.setPrecision(38);
                record.length = 38;
            }
        }
        // Every NUMBER is fetched as a VARNUM.
        record.oracleType = OracleType::VarNum;
        extra = lengthBytes;
        break;
    }
    case OracleType::Date:
        record.setType(sqlType);
        record.length = 19;
        record.setPrecision(19);
        record.intervalCode = SQL_CODE_TIMESTAMP;
        record.valueSize = dateValueSize;
        record.typeInfo = borrowTypeInfo(dateInfo);
        break;
    case OracleType::Timestamp:
    case OracleType::TimestampLtz: {
        const std::int16_t digits = entry.scale;
        record.setType(sqlType);
        // 19 characters hold the date and time to the second; a fraction adds the point and its
        // digits. A scale of 6 gives 26, a scale of 0 stays at 19 because no point is written.
        record.length = digits == 0 ? 19 : 20 + digits;
        record.setPrecision(static_cast<SQLSMALLINT>(record.length));
        record.setScale(digits);
        record.intervalCode = SQL_CODE_TIMESTAMP;
        record.valueSize = timestampValueSize;
        record.typeInfo = borrowTypeInfo(type == OracleType::Timestamp ? timestampInfo : localTimestampInfo);
        break;
    }
    case OracleType::TimestampTz:
        // Three outcomes: a timestamp when both options are on, text when only the time zone
        // option is, and otherwise an error, except that SQLColumns still lists the column as
        // unknown.
        if (ora().fetchTswtzAsTimestamp != 0 && ora().enableTimestampWithTimeZone) {
            record.setType(sqlType);
            record.length = 19;
            record.setPrecision(19);
            record.intervalCode = SQL_CODE_TIMESTAMP;
            record.valueSize = zonedTimestampValueSize;
            record.typeInfo = borrowTypeInfo(zonedAsTimestampInfo);
        } else if (ora().enableTimestampWithTimeZone) {
            record.setType(SQL_VARCHAR);
            setSizes(entry.maxLength, entry.maxLength);
            record.valueSize = entry.maxLength;
            record.typeInfo = borrowTypeInfo(zonedTimestampInfo);
            record.flags.caseSensitive = true;
            record.codePage = utf8CodePage;
            // The value comes as text in the database character set, so the set and form from the
            // server's description are replaced.
            record.charsetId = static_cast<std::uint16_t>(oracle_->connData.serverCharsetId);
            record.charsetForm = 1;
            extra = lengthBytes;
        } else if (runningFunction() == SQL_API_SQLCOLUMNS) {
            setUnknown();
            record.codePage = utf8CodePage;
            extra = lengthBytes;
        } else {
            return fail(Error::NotImplemented, OracleStatementMessage::ZonedColumnNeedsOption,
                        static_cast<std::int32_t>(number));
        }
        break;
    case OracleType::Raw:
        record.setType(sqlType);
        setSizes(entry.maxLength, entry.maxLength);
        record.valueSize = entry.maxLength;
        record.typeInfo = borrowTypeInfo(rawInfo);
        break;
    case OracleType::LongRaw:
        setLong(sqlType, longRawInfo, false);
        // Makes sizeArrayFetch settle on one row at a time. LOB columns do not set this, since
        // their rows carry a locator and not the value.
        rows.hasLongColumn = true;
        break;
    case OracleType::Long:
        setLong(sqlType, national ? nclobInfo : longInfo, true);
        rows.hasLongColumn = true;
        break;
    case OracleType::Clob:
        setLong(sqlType, national ? nclobInfo : clobInfo, true);
        // One LOB column is enough to turn this on for the whole result, so it is combined with
        // what earlier columns set.
        rows.freeTempLobsOnFetch = rows.freeTempLobsOnFetch || ora().freeTempLobsInResultSet;
        extra = locatorSize;
        break;
    case OracleType::Blob:
        setLong(sqlType, blobInfo, false);
        rows.freeTempLobsOnFetch = rows.freeTempLobsOnFetch || ora().freeTempLobsInResultSet;
        extra = locatorSize;
        break;
    case OracleType::Bfile:
        setLong(sqlType, bfileInfo, false);
        record.updatable = SQL_ATTR_READONLY;
        extra = locatorSize;
        break;
    case OracleType::Object:
        if (form == 0 && entry.charsetId == 0) {
            // Saved because setLong overwrites it. Outside a static cursor the record gets its
            // former size back, which may be the define size that defineColumn stored.
            const std::uint32_t valueSize = record.valueSize;
            setLong(ownSqlType, xmlInfo, true);
            // An identifier that does not fit is refused rather than cut, because defineColumn
            // passes it on to name the type.
            if (entry.typeIdLength > typeIdCapacity) {
                return fail(Error::NotImplemented);
            }
            record.typeName = entry.typeId;
            record.typeNameLength = entry.typeIdLength;
            record.codePage = databaseCodePage;
            record.valueSize = cursorModel == OracleCursorModel::Static ? longBuffer : valueSize;
            extra = cursorModel == OracleCursorModel::Static ? 0 : locatorSize;
        } else {
            // Other object types are described, so that the rest of the result remains usable, but
            // with size 0 and with the result flagged as holding a column that cannot be fetched.
            record.setType(SQL_UNKNOWN_TYPE);
            setSizes(0, 0);
            record.valueSize = 0;
            record.typeInfo = borrowTypeInfo(xmlInfo);
            record.searchable = SQL_PRED_NONE;
            record.usableAsKey = false;
            record.codePage = databaseCodePage;
            rows.hasUnfetchableColumn = true;
        }
        break;
    case OracleType::Rowid:
    case OracleType::RowidDescriptor:
    case OracleType::Urowid:
        record.setType(sqlType);
        setSizes(rowidColumnSize, rowidColumnSize);
        // The element is 20 bytes wide, although the column reports the 18 characters of a rowid's
        // text.
        record.valueSize = rowidValueSize;
        record.typeInfo = borrowTypeInfo(type == OracleType::Urowid ? urowidInfo : rowidInfo);
        record.nullable = SQL_NO_NULLS;
        record.updatable = SQL_ATTR_READONLY;
        record.codePage = utf8CodePage;
        extra = lengthBytes;
        break;
    case OracleType::BinaryFloat:
        setFloating(sqlType, sizeof(float), binaryFloatInfo);
        break;
    case OracleType::BinaryDouble:
        setFloating(sqlType, sizeof(double), binaryDoubleInfo);
        break;
    default:
        if (runningFunction() != SQL_API_SQLCOLUMNS) {
            // A national column that the options leave unread says which option reads it.
            if (entry.charsetForm == nationalForm && type == OracleType::None) {
                return fail(Error::NotImplemented, OracleStatementMessage::NationalColumnNeedsOption,
                            static_cast<std::int32_t>(number));
            }
            return fail(Error::NotImplemented);
        }
        // SQLColumns must list every column of a table, so an unreadable type does not fail there.
        setUnknown();
        break;
    }
    // A key column has to be named in the text of a statement, which a column without a name
    // cannot be.
    if (nameless || record.name.empty()) {
        record.usableAsKey = false;
    }
    // A NUMBER adds 2 + 22 + 2 = 26 bytes: indicator, element and length. A DATE has no length
    // block and adds 2 + 7 = 9.
    rowWidth += indicatorSize + record.valueSize + extra;
    return Status::Ok;
}

// Fits as many whole rows as the arraySize option has bytes for: 3500 bytes and rows of 35 give
// 100. A row wider than the option divides to 0 and is raised to 1.
void Or8Statement::sizeArrayFetch(std::size_t rowWidth) {
    std::uint64_t perFetch = 1;
    if (!rows.hasLongColumn && rowWidth != 0) {
        perFetch = std::max<std::uint64_t>(ora().arraySize / rowWidth, 1);
    }
    // No more rows are asked for in one fetch than the application wants in all; a maxRows of 0
    // means no limit.
    if (options.maxRows != 0 && options.maxRows < perFetch) {
        perFetch = options.maxRows;
    }
    // The count is worked out in 64 bits and capped here, so that a huge option value cannot wrap
    // round to a small or zero row count.
    rows.rowsPerFetch = static_cast<std::uint32_t>(std::min<std::uint64_t>(perFetch, UINT32_MAX));
}

} // namespace vantorel

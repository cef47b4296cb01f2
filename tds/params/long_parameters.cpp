// Long values on their way to the server: text in the server's code page or UTF-16, and bytes from hexadecimal text,
// streamed into the record's long-data sink in constant memory.

#include "framework/connection/data_pools.h"
#include "framework/convert/data_types.h"
#include "support/stream/binary_converters.h"
#include "support/stream/char_converters.h"
#include "support/stream/memory_stream.h"
#include "tds/params/declarations.h"
#include "tds/params/parameter_submission.h"

#include <array>

namespace vantorel {
namespace {

/// The character form of a number or a date is short.
constexpr std::size_t scalarTextRoom = 256;

bool isCharacterLong(SQLSMALLINT sqlType) {
    return sqlType == SQL_LONGVARCHAR || sqlType == SQL_WLONGVARCHAR;
}

// Zero means that the bound C type is not text, a number or a date for example; convertLongValue
// then takes the scalar path instead of a character conversion.
std::int32_t sourceCodePage(const BaseStatement& statement, SQLSMALLINT cType) {
    const ConversionSettings& conversion = statement.conversionSettings();
    if (cType == SQL_C_CHAR) {
        return conversion.applicationCodePage;
    }
    return cType == SQL_C_WCHAR ? conversion.wideCodePage : 0;
}

// Hexadecimal text is decoded to bytes, so "0A0B" in a char buffer ends as two bytes; a C type
// other than the two character ones is taken as raw bytes already.
BinaryType binaryInputForm(const BaseStatement& statement, SQLSMALLINT cType) {
    if (cType == SQL_C_CHAR) {
        return BinaryType::Hex;
    }
    if (cType == SQL_C_WCHAR) {
        return statement.conversionSettings().wideCodePage == tdsUtf16CodePage ? BinaryType::WideHex : BinaryType::Hex;
    }
    return BinaryType::Bytes;
}

// Empty pieces and negative length indicators add nothing. The true flag leaves the sink open for
// more; the empty write with false in sendLongParamData ends the value.
Status appendPiece(ZoTmpFileSink& sink, const void* data, SQLLEN length) {
    if (length <= 0) {
        return Status::Ok;
    }
    return sink.writeData(bytesOf(data, static_cast<std::size_t>(length)), true);
}

/// The sink that receives the server form, emptied.
Status prepareSink(BaseStatement& statement, TdsValueFields& fields) {
    // The sink is acquired once and stays with the record's fields; later values reuse it, and the
    // reset drops what the previous one left.
    if (!fields.longDataSink) {
        fields.longDataSink = statement.pools().acquireSink(SinkKind::TmpFile).as<ZoTmpFileSink>();
        if (!fields.longDataSink) {
            return failOutOfMemory();
        }
    }
    return fields.longDataSink->reset();
}

/// Where the value is read from: the application's data, or the pieces kept.
class LongValueSource {
public:
    LongValueSource(BaseStatement& statement, TdsParameterSlot& slot, SendMode mode, const LongParamValue& value)
        : statement_(statement), slot_(slot), mode_(mode), value_(value) {}

    bool isInMemory() const { return mode_ != SendMode::EndOfValue; }

    // The empty handle stands for a failure, which both run functions test before converting. The
    // handle for kept pieces is made from the member piecesSource_, so this object has to stay in
    // scope until the conversion is over.
    SourceHandle open() {
        if (isInMemory()) {
            // Negative lengths are indicators, not sizes, and would wrap to a huge size_t without
            // the clamp.
            const auto length = static_cast<std::size_t>(std::max<SQLLEN>(value_.length, 0));
            return statement_.pools().acquireBufferSource(bytesOf(value_.data, length));
        }
        if (failed(slot_.pieces->getDataSource(piecesSource_))) {
            return {};
        }
        return SourceHandle(piecesSource_);
    }

private:
    BaseStatement& statement_;
    TdsParameterSlot& slot_;
    SendMode mode_;
    const LongParamValue& value_;
    ZoTmpFileSource piecesSource_;
};

// Order matters: reset binds source, sink and code pages, convert moves the text, and flushSink
// comes last so that output still held back reaches the sink before its total is read.
Status runCharConversion(BaseStatement& statement, SourceHandle source, ZoTmpFileSink& sink, std::int32_t from,
                         std::int32_t to) {
    auto converter = statement.pools().acquireConverter(ConverterKind::CharInput).as<ZoCharConverterInput>();
    if (!converter || !source) {
        return failOutOfMemory();
    }
    RETURN_IF_FAILED(converter->reset(std::move(source), SinkHandle(sink), from, to));
    RETURN_IF_FAILED(converter->convert());
    return converter->flushSink();
}

Status runBinaryConversion(BaseStatement& statement, SourceHandle source, ZoTmpFileSink& sink, BinaryType form) {
    auto converter = statement.pools().acquireConverter(ConverterKind::BinaryInput).as<ZoBinaryConverterInput>();
    if (!converter || !source) {
        return failOutOfMemory();
    }
    RETURN_IF_FAILED(converter->reset(std::move(source), SinkHandle(sink), form));
    RETURN_IF_FAILED(converter->convert());
    return converter->flushSink();
}

/// A number or a date sent as long text: its character form, which is short.
Status convertScalarToText(BaseStatement& statement, SQLUSMALLINT number, const LongParamValue& value,
                           ZoTmpFileSink& sink, std::int32_t codePage) {
    std::array<std::byte, scalarTextRoom> room{};
    std::size_t length = 0;
    const auto given = static_cast<std::size_t>(std::max<SQLLEN>(value.length, 0));
    RETURN_IF_FAILED(
        statement.convertParameterToSql(number, bytesOf(value.data, given), ValueTarget::text(room, codePage), length));
    return sink.writeData(ByteView(room).first(length), false);
}

/// Converts the whole value into the sink, or leaves it where it is; says which.
Status convertLongValue(TdsParameterHost& host, SQLUSMALLINT number, BaseIPDRecord& record, TdsParameterSlot& slot,
                        SendMode mode, LongParamValue& value) {
    BaseStatement& statement = host.baseStatement();
    TdsValueFields* fields = valueFieldsOf(record);
    if (fields == nullptr) {
        return fail(Error::General);
    }
    const SQLSMALLINT cType = record.getBoundCType();
    LongValueSource source(statement, slot, mode, value);
    // Character types bound as SQL_C_BINARY skip the code page conversion and go through the byte
    // branch, with the record's code page left as it is.
    if (isCharacterLong(record.type) && cType != SQL_C_BINARY) {
        const std::int32_t target = longTextCodePage(host, record.type, cType);
        setRecordCodePage(record, target);
        const std::int32_t from = sourceCodePage(statement, cType);
        // Application memory already in the target code page is left in place, and value still
        // points at it. Kept pieces are moved into longDataSink even when the code pages match,
        // because sendLongParamData frees the pieces after this call.
        if (from == target && source.isInMemory()) {
            return Status::Ok;
        }
        RETURN_IF_FAILED(prepareSink(statement, *fields));
        if (from == 0) {
            RETURN_IF_FAILED(convertScalarToText(statement, number, value, *fields->longDataSink, target));
        } else {
            RETURN_IF_FAILED(runCharConversion(statement, source.open(), *fields->longDataSink, from, target));
        }
    } else {
        if (record.type == SQL_LONGVARBINARY) {
            setRecordCodePage(record, 0);
        }
        const BinaryType form = binaryInputForm(statement, cType);
        if (form == BinaryType::Bytes && source.isInMemory()) {
            return Status::Ok;
        }
        RETURN_IF_FAILED(prepareSink(statement, *fields));
        RETURN_IF_FAILED(runBinaryConversion(statement, source.open(), *fields->longDataSink, form));
    }
    // Null data with a length of zero or more tells the caller that the bytes lie in longDataSink;
    // four hex digits, for instance, give length 2. A null value differs by its length
    // SQL_NULL_DATA.
    value.data = nullptr;
    value.length = static_cast<SQLLEN>(fields->longDataSink->total());
    return Status::Ok;
}

} // namespace

// SQL_WLONGVARCHAR goes as UTF-16 whatever the connection. SQL_LONGVARCHAR does so only from TDS
// 7.2 on, and then only for a wide C type or a UTF-16 override; SQL_C_CHAR without the override
// gets the server's code page.
std::int32_t longTextCodePage(TdsParameterHost& host, SQLSMALLINT sqlType, SQLSMALLINT cType) {
    TdsEngineConnection& connection = host.engineConnection();
    if (sqlType == SQL_WLONGVARCHAR) {
        return tdsUtf16CodePage;
    }
    const bool sendsUtf16 = cType == SQL_C_WCHAR || connection.engineOptions.codePageOverride == tdsUtf16CodePage;
    return connection.settings.isTds72OrLater() && sendsUtf16 ? tdsUtf16CodePage : serverTextCodePage(connection);
}

bool isLongParamType(SQLSMALLINT sqlType) {
    return sqlType == SQL_LONGVARCHAR || sqlType == SQL_WLONGVARCHAR || sqlType == SQL_LONGVARBINARY;
}

// value is both input and result: on success it describes application memory, the record's sink,
// or a null or default value. Types other than the long ones pass through untouched.
Status sendLongParamData(TdsParameterHost& host, SQLUSMALLINT number, BaseIPDRecord& record, SendMode mode,
                         LongParamValue& value) {
    TdsParameterSlot* slot = parameterSlotOf(record);
    if (slot == nullptr || !isLongParamType(record.type)) {
        return slot == nullptr ? fail(Error::General) : Status::Ok;
    }
    value.pending = false;
    switch (mode) {
    case SendMode::FirstPiece:
        if (!slot->pieces) {
            slot->pieces = std::make_unique<ZoTmpFileSink>();
        }
        // A new first piece discards whatever an earlier, unfinished value left behind.
        RETURN_IF_FAILED(slot->pieces->reset());
        // Null is decided by the first piece alone; EndOfValue reads the flag back.
        slot->piecesAreNull = value.length == SQL_NULL_DATA;
        value.pending = true;
        return slot->piecesAreNull ? Status::Ok : appendPiece(*slot->pieces, value.data, value.length);
    case SendMode::NextPiece:
        value.pending = true;
        return slot->pieces ? appendPiece(*slot->pieces, value.data, value.length) : fail(Error::FunctionSequence);
    case SendMode::EndOfValue:
        if (!slot->pieces || slot->piecesAreNull) {
            value.data = nullptr;
            value.length = SQL_NULL_DATA;
            return Status::Ok;
        }
        RETURN_IF_FAILED(slot->pieces->writeData({}, false));
        break;
    case SendMode::WholeValue:
    case SendMode::BoundArray:
        // Null and default carry no bytes to convert; the length alone passes the meaning on.
        if (value.length == SQL_NULL_DATA || value.length == SQL_DEFAULT_PARAM) {
            return Status::Ok;
        }
        break;
    }
    const Status status = convertLongValue(host, number, record, *slot, mode, value);
    // The pieces are freed whether or not the conversion succeeded, which is why its status is
    // held until afterwards.
    if (mode == SendMode::EndOfValue) {
        slot->pieces->freeMemory();
    }
    return status;
}

} // namespace vantorel

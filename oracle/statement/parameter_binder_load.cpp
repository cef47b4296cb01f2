// The binds of a parameter array that runs as a direct-path load: each parameter takes the form of the load column
// that it feeds, and the load reads the converted values set by set.

#include "oracle/statement/parameter_binder.h"

#include "framework/bulk/bulk_files.h"
#include "framework/bulk/bulk_row_source.h"
#include "framework/convert/conversion_settings.h"
#include "framework/diag/errors.h"
#include "framework/execute/parameter_sender.h"
#include "oracle/logon/character_sets.h"
#include "oracle/statement/load_record.h"
#include "oracle/statement/parameter_values.h"
#include "oracle/statement/statement.h"
#include "support/codepage/code_pages.h"
#include "support/errors/errors.h"

#include <algorithm>

namespace vantorel {
namespace {

/// The load column that parameter `number` (from 1) feeds: its own place, except that the load takes the parameter of
/// a LONG column last and the parameters behind it one place earlier.
std::size_t loadColumnOf(SQLUSMALLINT number, std::int32_t longParameterIndex, std::size_t columnCount) {
    const std::size_t index = number - 1U;
    if (longParameterIndex < 0) {
        return index;
    }
    const auto longIndex = static_cast<std::size_t>(longParameterIndex);
    if (index == longIndex) {
        return columnCount - 1;
    }
    return index > longIndex ? index - 1 : index;
}

/// How a load column's values are given to the load.
enum class LoadValueKind : std::uint8_t {
    /// The bytes of the bind form, which the load takes as they are.
    Native,
    /// Text in the form's code page, which the load brings into the column's form itself: a time zone's shift is the
    /// load's to make.
    Text,
    /// A long value whole: text in the form's code page, or bytes.
    Long,
};

struct LoadForm {
    OracleBindForm form;
    LoadValueKind kind = LoadValueKind::Native;
};

/// The code page of a character column's values, by its character set.
std::int32_t loadCodePageOf(const Or8Statement& statement, const TTCDesc& column) {
    const TTCConnData& session = statement.oracle().connData;
    const std::int16_t charsetId = column.charsetId != 0     ? static_cast<std::int16_t>(column.charsetId)
                                   : column.charsetForm == 2 ? session.nationalCharsetId
                                                             : session.serverCharsetId;
    if (charsetId == session.serverCharsetId) {
        return statement.sessionCodePage();
    }
    if (charsetId == session.nationalCharsetId) {
        return session.nationalCodePage;
    }
    return oracleCharsetToCodePage(charsetId);
}

constexpr std::uint32_t numberElement = 22;
constexpr std::uint32_t floatingElement = 8;
constexpr std::uint32_t dateElement = 7;
constexpr std::uint32_t timestampElement = 11;
/// Room for a date or timestamp with its zone written as text, and for a number or a date given as text.
constexpr std::uint32_t zonedTextElement = 64;
constexpr std::uint32_t textValueElement = 128;

Status chooseLoadForm(const Or8Statement& statement, const TTCDesc& column, LoadForm& chosen) {
    const std::uint32_t length = std::max<std::uint32_t>(column.maxLength, 1);
    OracleBindForm& form = chosen.form;
    form.charsetForm = column.charsetForm == 2 ? 2 : 0;
    switch (column.oracleType) {
    case OracleType::Varchar2:
    case OracleType::Varchar:
    case OracleType::Char:
    case OracleType::CharZ:
        // The load reads the characters alone: no length in front, no NUL behind.
        form = {OracleType::Varchar2, length, form.charsetForm, loadCodePageOf(statement, column)};
        return Status::Ok;
    case OracleType::Number:
    case OracleType::VarNum:
        form.type = OracleType::VarNum;
        form.elementSize = numberElement;
        return Status::Ok;
    case OracleType::Float:
        form.type = OracleType::Float;
        form.elementSize = numberElement;
        return Status::Ok;
    case OracleType::Integer:
        form.type = OracleType::Integer;
        form.elementSize = floatingElement;
        return Status::Ok;
    case OracleType::BinaryFloat:
    case OracleType::NativeFloat:
        form.type = OracleType::BinaryFloat;
        form.elementSize = floatingElement;
        return Status::Ok;
    case OracleType::BinaryDouble:
    case OracleType::NativeDouble:
        form.type = OracleType::BinaryDouble;
        form.elementSize = floatingElement;
        return Status::Ok;
    case OracleType::Date:
        form.type = OracleType::Date;
        form.elementSize = dateElement;
        return Status::Ok;
    case OracleType::Timestamp:
        form.type = OracleType::Timestamp;
        form.elementSize = timestampElement;
        return Status::Ok;
    case OracleType::TimestampTz:
    case OracleType::TimestampLtz:
        // A zone-less form would land in the wrong zone: the load takes the text and applies the session's.
        form = {OracleType::Varchar2, zonedTextElement, 0, codePageUtf8};
        chosen.kind = LoadValueKind::Text;
        return Status::Ok;
    case OracleType::Raw:
    case OracleType::VarRaw:
        form.type = OracleType::VarRaw;
        form.elementSize = length + static_cast<std::uint32_t>(sizeof(std::uint16_t));
        return Status::Ok;
    case OracleType::Long:
    case OracleType::LongVarchar:
    case OracleType::Clob:
        form.type = column.oracleType;
        form.valueCodePage = loadCodePageOf(statement, column);
        chosen.kind = LoadValueKind::Long;
        return Status::Ok;
    case OracleType::LongRaw:
    case OracleType::LongVarRaw:
    case OracleType::Blob:
        form.type = column.oracleType;
        chosen.kind = LoadValueKind::Long;
        return Status::Ok;
    default:
        return fail(Error::NotImplemented);
    }
}

/// Whether the form takes a text value of the application as it is: characters, or the hexadecimal digits of bytes.
bool readsTextValues(OracleType type) {
    return type == OracleType::Varchar2 || type == OracleType::VarRaw;
}

bool isBinaryLoadForm(OracleType type) {
    return type == OracleType::VarRaw || type == OracleType::LongRaw || type == OracleType::LongVarRaw ||
           type == OracleType::Blob;
}

/// What a NULL or empty field points at.
constexpr std::byte noBytes{0};

} // namespace

Status OracleParameterBinder::bindForLoad(const TTCDescribeInfo& loadColumns, const OracleLoadRecord& record,
                                          std::size_t setLimit, std::size_t rowLimit) {
    const std::size_t count = statement_.getParamCount();
    if (loadColumns.size() != count) {
        return fail(Error::General, OracleLoadMessage::LoadColumnsDoNotMatch);
    }
    if (columns_.size() < count) {
        columns_.resize(count);
    }
    loadKinds_.assign(count, 0);
    for (SQLUSMALLINT number = 1; number <= count; ++number) {
        const TTCDesc* column = loadColumns[loadColumnOf(number, record.longColumnIndex, count)].get();
        if (column == nullptr) {
            return fail(Error::General, OracleLoadMessage::LoadColumnsDoNotMatch);
        }
        LoadForm chosen;
        RETURN_IF_FAILED(chooseLoadForm(statement_, *column, chosen));
        if (chosen.kind == LoadValueKind::Native && !readsTextValues(chosen.form.type) &&
            isTextCType(statement_.getParamRecord(number).getBoundCType())) {
            // A number or a date given as text is the load's to read, by its column's precision, scale and zone.
            chosen.form = {OracleType::Varchar2, textValueElement, 0, codePageUtf8};
            chosen.kind = LoadValueKind::Text;
        }
        columns_[number - 1U].form = chosen.form;
        loadKinds_[number - 1U] = static_cast<std::uint8_t>(chosen.kind);
        RETURN_IF_FAILED(convertLoadSets(number, setLimit, rowLimit));
    }
    return Status::Ok;
}

Status OracleParameterBinder::convertLoadSets(SQLUSMALLINT number, std::size_t setLimit, std::size_t rowLimit) {
    Column& column = columns_[number - 1U];
    column.refusedForLoad.clear();
    std::size_t& set = statement_.execution.setIndex;
    const std::size_t currentSet = set;
    const SQLUSMALLINT* operations = statement_.apd().arrayStatusPtr;
    std::size_t element = 0;
    for (std::size_t row = 0; row < rowLimit && element < setLimit; ++row) {
        if (operations != nullptr && operations[row] == SQL_PARAM_IGNORE) {
            continue;
        }
        set = row;
        ParameterValue value;
        if (failed(readParameter(statement_, number, value))) {
            set = currentSet;
            return Status::Failed;
        }
        if (column.values.size() <= element) {
            column.values.resize(element + 1);
            column.refusedForLoad.resize(element + 1, false);
        }
        column.values.setNull(element);
        if (value.length != SQL_NULL_DATA && value.data != nullptr) {
            const ErrorMark mark;
            const ByteView bytes(static_cast<const std::byte*>(value.data),
                                 static_cast<std::size_t>(std::max<SQLLEN>(value.length, 0)));
            if (failed(convertLoadValue(number, column, bytes))) {
                // The set is the load's to give up, with the conversion's diagnostic; the other sets go on.
                if (mark.since().empty()) {
                    postError(Error::InvalidCharacterValue);
                }
                column.refusedForLoad[element] = true;
            } else {
                column.values.assign(element, ByteView(converted_));
            }
        }
        ++element;
    }
    set = currentSet;
    setsSent_ = static_cast<std::uint32_t>(element);
    return Status::Ok;
}

bool OracleParameterBinder::loadValueRefused(SQLUSMALLINT parameter, std::size_t element) const {
    const std::vector<bool>& refused = columns_[parameter - 1U].refusedForLoad;
    return element < refused.size() && refused[element];
}

Status OracleParameterBinder::convertLoadValue(SQLUSMALLINT number, Column& column, ByteView value) {
    const BaseIPDRecord& parameter = statement_.getParamRecord(number);
    const auto kind = static_cast<LoadValueKind>(loadKinds_[number - 1U]);
    if (kind == LoadValueKind::Native) {
        return convertBindValue(statement_, number, column.form, parameter.getBoundCType(), value, converted_);
    }
    const bool binary = isBinaryLoadForm(column.form.type);
    const std::size_t room = kind == LoadValueKind::Text
                                 ? std::max<std::size_t>(column.form.elementSize, value.size() * expansionPerByte)
                             : binary ? value.size()
                                      : scalarTextRoom + value.size() * expansionPerByte;
    converted_.resize(std::max<std::size_t>(room, 1));
    const ValueTarget place = binary ? ValueTarget::binary(ByteSpan(converted_))
                                     : ValueTarget::text(ByteSpan(converted_), column.form.valueCodePage);
    std::size_t length = 0;
    RETURN_IF_FAILED(statement_.convertParameterToSql(number, value, place, length));
    converted_.resize(length);
    return Status::Ok;
}

void OracleParameterBinder::loadField(SQLUSMALLINT parameter, std::size_t element, BulkField& field) const {
    field = {};
    const Column& column = columns_[parameter - 1U];
    if (!column.values.holds(element)) {
        field.isNull = true;
        field.data = &noBytes;
        return;
    }
    const ByteView value = column.values.at(element);
    field.data = value.empty() ? &noBytes : value.data();
    field.length = value.size();
    field.codePage = isBinaryLoadForm(column.form.type) || column.form.valueCodePage == 0 ? bulkRawCodePage
                                                                                          : column.form.valueCodePage;
}

} // namespace vantorel

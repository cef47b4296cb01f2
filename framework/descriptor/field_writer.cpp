/*
 * Sets single descriptor fields from the untyped value and length that an ODBC application passes.
 * writeDescriptorField bundles them with the record in a Setting, finds the field in a table of
 * its own, checks the record number and the descriptor's kind, and calls the row's function. Plain
 * fields go through store, which writes the member unchanged; the others have functions that
 * validate the value or update dependent state. Type changes run through changeType, so that a
 * parameter's earlier validation does not outlive them.
 */
#include "framework/descriptor/field_writer.h"

#include "framework/convert/data_types.h"
#include "framework/descriptor/application_descriptor.h"
#include "framework/descriptor/field_reader.h"
#include "framework/descriptor/type_properties.h"
#include "framework/diag/errors.h"

namespace vantorel {
namespace {

using enum DescriptorField::Kinds;

// The arguments of one call. It refers to the record and does not own the value, so it must not be
// kept.
struct Setting {
    BaseRecord& record;
    SQLPOINTER value;
    SQLINTEGER bufferLength;

    /// ODBC passes a number in the place of the pointer.
    template <typename Number>
    Number as() const {
        // The detour over intptr_t is needed because a pointer cannot be cast straight to a
        // narrower integer. High bits are dropped without a check: 65535 read as SQLSMALLINT is
        // -1.
        return static_cast<Number>(reinterpret_cast<std::intptr_t>(value));
    }
};

// The class in the member pointer's type decides where the value goes: members of a descriptor
// class to the record's owner, others to the record.
template <typename Holder, typename Field>
void assign(Field Holder::*field, const Setting& setting) {
    Holder* holder = nullptr;
    if constexpr (std::is_base_of_v<BaseDescriptor, Holder>) {
        holder = &static_cast<Holder&>(setting.record.owner());
    } else {
        // Compiles for members of BaseRecord but not of a derived record class, which is why
        // setParameterType does its own cast.
        holder = &setting.record;
    }
    if constexpr (std::is_pointer_v<Field>) {
        holder->*field = static_cast<Field>(setting.value);
    } else {
        holder->*field = setting.as<Field>();
    }
}

/// Stores the value as it is, in a member of the record or of its descriptor.
template <auto field>
Status store(const Setting& setting) {
    assign(field, setting);
    return Status::Ok;
}

// Relies on ODBC numbering the concise types in the order of their codes. SQL_DATETIME with
// SQL_CODE_TIME (2) gives 91 + 2 - 1 = 92, SQL_TYPE_TIME; SQL_INTERVAL with SQL_CODE_DAY (3) gives
// 101 + 2 = 103. Unknown codes fall back to the timestamp or to SQL_INTERVAL_YEAR, and other types
// pass unchanged.
SQLSMALLINT conciseTypeFor(SQLSMALLINT type, SQLSMALLINT code) {
    if (type == SQL_DATETIME) {
        const bool isDateOrTime = code == SQL_CODE_DATE || code == SQL_CODE_TIME;
        return static_cast<SQLSMALLINT>(isDateOrTime ? SQL_TYPE_DATE + code - SQL_CODE_DATE : SQL_TYPE_TIMESTAMP);
    }
    if (type == SQL_INTERVAL) {
        const bool isKnown = code >= SQL_CODE_YEAR && code <= SQL_CODE_MINUTE_TO_SECOND;
        return static_cast<SQLSMALLINT>(SQL_INTERVAL_YEAR + (isKnown ? code - SQL_CODE_YEAR : 0));
    }
    return type;
}

/// A parameter's binding was checked, and its default C type chosen, for the type that it had then.
void changeType(BaseRecord& record, SQLSMALLINT type) {
    record.setType(type);
    // The flag exists in parameter records only, so the kind must be known before the cast.
    if (record.owner().kind() == DescriptorKind::Parameter) {
        static_cast<BaseIPDRecord&>(record).validated = false;
    }
}

Status setType(const Setting& setting) {
    BaseRecord& record = setting.record;
    setTypeConsistently(record, setting.as<SQLSMALLINT>());
    // Looks at the record's type, not at the value passed, because the step above may have turned
    // a verbose type into a concise one.
    const bool isUnsupported = sqlTypeProperties(record.type).family == TypeFamily::Graphic &&
                               !record.owner().connection().driver.supportsGraphicTypes;
    // A character type starts again with length 1 and precision 0, so an application must set its
    // length after the type. Long types, and graphic types that the driver lacks, keep the old
    // values.
    if (isCharacterType(record.type) && !isLongType(record.type) && !isUnsupported) {
        record.length = 1;
        record.precision = 0;
    }
    return Status::Ok;
}

Status setIntervalCode(const Setting& setting) {
    BaseRecord& record = setting.record;
    record.intervalCode = setting.as<SQLSMALLINT>();
    // With another type the code is merely stored, and takes effect if SQL_DATETIME or
    // SQL_INTERVAL is set later. With SQL_TYPE_DATE, code 2 changes the type to SQL_TYPE_TIME.
    if (intervalCodeForType(record.type) != 0) {
        changeType(record, conciseTypeFor(verboseTypeOf(record.type), record.intervalCode));
    }
    return Status::Ok;
}

Status setPrecision(const Setting& setting) {
    // Goes through the virtual setter because a parameter keeps a second copy, the one it reports.
    setting.record.setPrecision(setting.as<SQLSMALLINT>());
    return Status::Ok;
}

Status setScale(const Setting& setting) {
    setting.record.setScale(setting.as<SQLSMALLINT>());
    return Status::Ok;
}

Status setArraySize(const Setting& setting) {
    // The number travels as the pointer, so a null pointer is an array size of 0.
    return setting.value != nullptr ? store<&BaseAXD::arraySize>(setting) : fail(Error::InvalidAttributeValue);
}

Status setCount(const Setting& setting) {
    const auto count = setting.as<SQLSMALLINT>();
    // Must precede the cast to size_t, which would turn a negative count into a huge one.
    if (count < 0) {
        return fail(Error::InvalidAttributeValue);
    }
    setting.record.owner().setDescCount(static_cast<std::size_t>(count));
    return Status::Ok;
}

Status setDataPointer(const Setting& setting) {
    if (setting.record.owner().isApplication()) {
        return store<&BaseRecord::dataPtr>(setting);
    }
    // An IPD keeps no pointer: setting one is the application's way to ask for the consistency check.
    return setting.record.hasType() ? Status::Ok : fail(Error::InconsistentDescriptor);
}

Status setParameterType(const Setting& setting) {
    auto& parameter = static_cast<BaseIPDRecord&>(setting.record);
    // Both directions are set, so an effective type that was 0 after a reset takes part again.
    parameter.parameterType = parameter.effectiveParameterType = setting.as<SQLSMALLINT>();
    return Status::Ok;
}

Status setName(const Setting& setting) {
    const auto* name = static_cast<const char16_t*>(setting.value);
    if (name == nullptr) {
        return fail(Error::InvalidDescriptorIndex);
    }
    if (setting.bufferLength == SQL_NTS) {
        setting.record.name = name;
    } else if (setting.bufferLength >= 0) {
        // The length is in bytes: 10 bytes make 5 characters, and an odd last byte is ignored.
        setting.record.name.assign(name, static_cast<std::size_t>(setting.bufferLength) / sizeof(char16_t));
    } else {
        return fail(Error::InvalidStringLength);
    }
    return Status::Ok;
}

Status setUnnamed(const Setting& setting) {
    setting.record.flags.named = setting.as<SQLSMALLINT>() == SQL_NAMED;
    return Status::Ok;
}

// Separate from the readable fields because the kinds differ: SQL_DESC_NAME can be read from an
// application descriptor but not written to one.
struct WritableField {
    SQLSMALLINT id;
    DescriptorField::Kinds kinds;
    Status (*write)(const Setting& setting);
    bool isHeader = false;
};

constexpr bool header = true;

constexpr WritableField writableFields[] = {
    {SQL_DESC_ARRAY_SIZE, Application, setArraySize, header},
    {SQL_DESC_ARRAY_STATUS_PTR, All, store<&BaseDescriptor::arrayStatusPtr>, header},
    {SQL_DESC_BIND_OFFSET_PTR, Application, store<&BaseAXD::bindOffsetPtr>, header},
    {SQL_DESC_BIND_TYPE, Application, store<&BaseAXD::bindType>, header},
    {SQL_DESC_COUNT, All, setCount, header},
    {SQL_DESC_ROWS_PROCESSED_PTR, Implementation, store<&BaseIXD::rowsProcessedPtr>, header},

    {SQL_DESC_CONCISE_TYPE, All, setType},
    {SQL_DESC_DATA_PTR, All, setDataPointer},
    {SQL_DESC_DATETIME_INTERVAL_CODE, All, setIntervalCode},
    {SQL_DESC_DATETIME_INTERVAL_PRECISION, All, store<&BaseRecord::intervalPrecision>},
    {SQL_DESC_INDICATOR_PTR, All, store<&BaseRecord::indicatorPtr>},
    {SQL_DESC_LENGTH, All, store<&BaseRecord::length>},
    {SQL_DESC_NAME, Implementation, setName},
    {SQL_DESC_NULLABLE, All, store<&BaseRecord::nullable>},
    {SQL_DESC_OCTET_LENGTH, All, store<&BaseRecord::octetLength>},
    {SQL_DESC_OCTET_LENGTH_PTR, Application, store<&BaseRecord::octetLengthPtr>},
    {SQL_DESC_PARAMETER_TYPE, Parameter, setParameterType},
    {SQL_DESC_PRECISION, All, setPrecision},
    {SQL_DESC_SCALE, All, setScale},
    {SQL_DESC_TYPE, All, setType},
    {SQL_DESC_UNNAMED, Implementation, setUnnamed},
};

} // namespace

Status writeDescriptorField(BaseRecord& record, std::size_t number, SQLSMALLINT field, SQLPOINTER value,
                            SQLINTEGER bufferLength) {
    for (const WritableField& writable : writableFields) {
        if (writable.id != field) {
            continue;
        }
        // Comes before the kind check, so a header field with a nonzero record number fails with
        // the index error whatever the descriptor.
        if (writable.isHeader && number != 0) {
            return fail(Error::InvalidDescriptorIndex);
        }
        if (includes(writable.kinds, record.owner().kind())) {
            return writable.write({record, value, bufferLength});
        }
    }
    // Reached for an unknown field as well as for one that this kind of descriptor does not
    // accept.
    return fail(Error::InvalidDescriptorField);
}

void setTypeConsistently(BaseRecord& record, SQLSMALLINT type) {
    // A verbose type is resolved with the code stored so far, so this must run before the code is
    // replaced. A type without a code of its own leaves the stored one alone.
    changeType(record, conciseTypeFor(type, record.intervalCode));
    if (const SQLSMALLINT code = intervalCodeForType(type); code != 0) {
        record.intervalCode = code;
    }
}

} // namespace vantorel

/*
 * Answers which descriptor fields can be read, on which kinds of descriptor, and how.
 * findDescriptorField gives the table row for a field id, includes tells whether the row applies
 * to a kind of descriptor, and the row's function pointer fetches the value. Most rows instantiate
 * read with a member pointer or a function: apply fetches from the right object and fieldValueOf
 * packs the result into the variant. The kind must be checked before the read, because holderOf
 * downcasts without a check.
 */
#include "framework/descriptor/field_reader.h"

#include "framework/descriptor/application_descriptor.h"
#include "framework/descriptor/type_properties.h"
#include "support/text/decimal.h"

#include <functional>

namespace vantorel {
namespace {

using enum DescriptorField::Kinds;
using enum DescriptorField::Width;

// Picks the variant's alternative from the static type. A bool counts as integral and becomes 0 or
// 1; texts and views are copied, so the result does not depend on the record's lifetime.
template <typename Value>
FieldValue fieldValueOf(const Value& value) {
    if constexpr (std::is_pointer_v<Value>) {
        return static_cast<void*>(value);
    } else if constexpr (std::is_integral_v<Value>) {
        return static_cast<SQLLEN>(value);
    } else {
        return std::u16string(value);
    }
}

/// The object that holds a member of `Holder`, as seen from a record.
template <typename Holder>
const Holder& holderOf(const BaseRecord& record) {
    if constexpr (std::is_same_v<Holder, BaseRecord::Flags>) {
        return record.flags;
    } else if constexpr (std::is_same_v<Holder, RecordTypeInfo>) {
        // A record without type information reads as empty texts and zero scales.
        return holderOf<BaseIXDRecord>(record).typeInfoOrEmpty();
    } else if constexpr (std::is_base_of_v<BaseDescriptor, Holder>) {
        return static_cast<const Holder&>(record.owner());
    } else {
        // Valid only if the record really is a `Holder`; the `kinds` column of the table has to
        // guarantee that.
        return static_cast<const Holder&>(record);
    }
}

// std::invoke takes data members and member functions alike. Virtual functions still dispatch, so
// reportedPrecision on a parameter gives the precision that the application set.
template <typename Holder, typename Member>
decltype(auto) apply(Member Holder::*member, const BaseRecord& record) {
    return std::invoke(member, holderOf<Holder>(record));
}

template <typename Result>
Result apply(Result (*function)(const BaseRecord&), const BaseRecord& record) {
    return function(record);
}

/// Reads a member of the record, its flags, its type information or its descriptor, or a function of the record.
template <auto source>
FieldValue read(const BaseRecord& record, std::size_t /*number*/) {
    return fieldValueOf(apply(source, record));
}

SQLSMALLINT verboseType(const BaseRecord& record) {
    return verboseTypeOf(record.reportedType());
}

// A record without a type returns its stored length unchanged, which for a new column record is
// the -11 from its constructor.
SQLLEN storedOrReportedLength(const BaseRecord& record) {
    return record.hasType() ? reportedLengthForRecord(record) : record.length;
}

SQLSMALLINT allocationType(const BaseRecord& record) {
    return record.owner().isAutoAllocated() ? SQL_DESC_ALLOC_AUTO : SQL_DESC_ALLOC_USER;
}

SQLSMALLINT unnamed(const BaseRecord& record) {
    // The kind is tested first because the downcast fits columns only. A column is judged by its
    // names, a parameter by its flag.
    const bool isColumn = record.owner().kind() == DescriptorKind::Row;
    return (isColumn ? holderOf<BaseIRDRecord>(record).isUnnamed() : !record.flags.named) ? SQL_UNNAMED : SQL_NAMED;
}

// The view points into the record; fieldValueOf copies it before read returns.
std::u16string_view label(const BaseRecord& record) {
    const auto& column = holderOf<BaseIRDRecord>(record);
    return column.label.empty() ? column.name : column.label;
}

std::u16string localTypeName(const BaseRecord& record) {
    const auto& info = holderOf<RecordTypeInfo>(record);
    if (info.localNameMessage == 0) {
        return std::u16string(info.typeName);
    }
    // The text is copied within this expression, so it does not matter how long the resource
    // object lives.
    return std::u16string(record.owner().connection().getResourceStringW(MessageId(info.localNameMessage)).view());
}

// Has the table's signature itself, instead of going through read, because the substitute name
// needs the column number. A third column without a name or a base name reads as "C3" under the
// workaround and as empty otherwise.
FieldValue readName(const BaseRecord& record, std::size_t number) {
    // For other kinds an empty name is returned here, before the downcast to a column record.
    if (!record.name.empty() || record.owner().kind() != DescriptorKind::Row) {
        return record.name;
    }
    const std::u16string& baseName = holderOf<BaseIRDRecord>(record).baseColumnName;
    return baseName.empty() ? substituteColumnName(record.owner().connection(), number) : baseName;
}

constexpr bool header = true;

// The `kinds` of a row must match the class that its reader casts to: a member of BaseAXD needs
// Application, one of BaseIRDRecord needs Row. Ids must be unique, since the first match wins. The
// width does not affect the reader, which returns numbers as SQLLEN.
constexpr DescriptorField fields[] = {
    {SQL_DESC_ALLOC_TYPE, All, SmallInt, read<allocationType>},
    {SQL_DESC_ARRAY_SIZE, Application, Length, read<&BaseAXD::arraySize>, header},
    {SQL_DESC_ARRAY_STATUS_PTR, All, Pointer, read<&BaseDescriptor::arrayStatusPtr>, header},
    {SQL_DESC_BIND_OFFSET_PTR, Application, Pointer, read<&BaseAXD::bindOffsetPtr>, header},
    {SQL_DESC_BIND_TYPE, Application, Integer, read<&BaseAXD::bindType>, header},
    {SQL_DESC_COUNT, All, SmallInt, read<&BaseDescriptor::count>, header},
    {SQL_DESC_ROWS_PROCESSED_PTR, Implementation, Pointer, read<&BaseIXD::rowsProcessedPtr>, header},

    {SQL_DESC_CONCISE_TYPE, All, SmallInt, read<&BaseRecord::reportedType>},
    {SQL_DESC_DATETIME_INTERVAL_CODE, All, SmallInt, read<&BaseRecord::intervalCode>},
    {SQL_DESC_DATETIME_INTERVAL_PRECISION, All, Integer, read<&BaseRecord::intervalPrecision>},
    {SQL_DESC_LENGTH, All, Length, read<storedOrReportedLength>},
    {SQL_DESC_NAME, All, Text, readName},
    {SQL_DESC_NULLABLE, All, SmallInt, read<&BaseRecord::nullable>},
    {SQL_DESC_NUM_PREC_RADIX, All, Integer, read<numPrecRadixForRecord>},
    {SQL_DESC_OCTET_LENGTH, All, Length, read<&BaseRecord::octetLength>},
    {SQL_DESC_PRECISION, All, SmallInt, read<&BaseRecord::reportedPrecision>},
    {SQL_DESC_SCALE, All, SmallInt, read<&BaseRecord::reportedScale>},
    {SQL_DESC_TYPE, All, SmallInt, read<verboseType>},

    {SQL_DESC_DATA_PTR, Application, Pointer, read<&BaseRecord::dataPtr>},
    {SQL_DESC_INDICATOR_PTR, Application, Pointer, read<&BaseRecord::indicatorPtr>},
    {SQL_DESC_OCTET_LENGTH_PTR, Application, Pointer, read<&BaseRecord::octetLengthPtr>},

    {SQL_DESC_CASE_SENSITIVE, Implementation, Integer, read<&BaseRecord::Flags::caseSensitive>},
    {SQL_DESC_FIXED_PREC_SCALE, Implementation, SmallInt, read<&BaseRecord::Flags::fixedPrecScale>},
    {SQL_DESC_LOCAL_TYPE_NAME, Implementation, Text, read<localTypeName>},
    {SQL_DESC_ROWVER, Implementation, SmallInt, read<&BaseRecord::Flags::rowVersion>},
    {SQL_DESC_TYPE_NAME, Implementation, Text, read<&RecordTypeInfo::typeName>},
    {SQL_DESC_UNNAMED, Implementation, SmallInt, read<unnamed>},
    {SQL_DESC_UNSIGNED, Implementation, SmallInt, read<reportsUnsigned>},

    {SQL_DESC_PARAMETER_TYPE, Parameter, SmallInt, read<&BaseIPDRecord::parameterType>},

    {SQL_DESC_AUTO_UNIQUE_VALUE, Row, Integer, read<&BaseRecord::Flags::autoUnique>},
    {SQL_DESC_BASE_COLUMN_NAME, Row, Text, read<&BaseIRDRecord::baseColumnName>},
    {SQL_DESC_BASE_TABLE_NAME, Row, Text, read<&BaseIRDRecord::tableName>},
    {SQL_DESC_CATALOG_NAME, Row, Text, read<&BaseIRDRecord::catalogName>},
    {SQL_DESC_DISPLAY_SIZE, Row, Length, read<displaySizeForRecord>},
    {SQL_DESC_LABEL, Row, Text, read<label>},
    {SQL_DESC_LITERAL_PREFIX, Row, Text, read<&RecordTypeInfo::literalPrefix>},
    {SQL_DESC_LITERAL_SUFFIX, Row, Text, read<&RecordTypeInfo::literalSuffix>},
    {SQL_DESC_MAXIMUM_SCALE, Row, SmallInt, read<&RecordTypeInfo::maximumScale>},
    {SQL_DESC_MINIMUM_SCALE, Row, SmallInt, read<&RecordTypeInfo::minimumScale>},
    {SQL_DESC_SCHEMA_NAME, Row, Text, read<&BaseIRDRecord::schemaName>},
    {SQL_DESC_SEARCHABLE, Row, SmallInt, read<&BaseIRDRecord::searchable>},
    {SQL_DESC_TABLE_NAME, Row, Text, read<&BaseIRDRecord::tableName>},
    {SQL_DESC_UPDATABLE, Row, SmallInt, read<&BaseIRDRecord::updatable>},
    {columnKeyAttribute, Row, SmallInt, read<&BaseIRDRecord::usableAsKey>},
};

} // namespace

// The result points into the constant table and stays valid for the whole run.
const DescriptorField* findDescriptorField(SQLSMALLINT id) {
    for (const DescriptorField& field : fields) {
        if (field.id == id) {
            return &field;
        }
    }
    return nullptr;
}

// A CursorKeys descriptor matches nothing, not even All.
bool includes(DescriptorField::Kinds kinds, DescriptorKind kind) {
    switch (kind) {
    case DescriptorKind::Application:
        return kinds == All || kinds == Application;
    case DescriptorKind::Row:
        return kinds == All || kinds == Implementation || kinds == Row;
    case DescriptorKind::Parameter:
        return kinds == All || kinds == Implementation || kinds == Parameter;
    case DescriptorKind::CursorKeys:
        break;
    }
    return false;
}

std::u16string substituteColumnName(const BaseConnection& connection, std::size_t column) {
    if (!connection.has(Workaround::NameUnnamedColumns)) {
        return {};
    }
    // The temporary DecimalTextW lives until the end of the expression, so its view is still valid
    // while the string is built.
    return u"C" + std::u16string(DecimalTextW(column).view());
}

} // namespace vantorel

/*
 * Implements copying between descriptors, the ownership of type information, and the way from a
 * parameter to its bound value. The copyFrom overrides run from base to derived; each first lets
 * its base copy, then takes what the source's kind can offer and resets or keeps the rest. The
 * bound-value getters go from the parameter through its statement to the current APD on every
 * call, so they follow a change of the APD or of the parameter set.
 */
#include "framework/descriptor/implementation_descriptor.h"

#include "framework/convert/data_types.h"
#include "framework/descriptor/application_descriptor.h"

#include <algorithm>

namespace vantorel {
namespace {

/// The length of a column that no driver has described yet.
constexpr SQLLEN undescribedLength = -11;

// Keeps the texts next to the views that refer to them. It must stay where it was built: the views
// in a copied or moved object would still refer to the strings of the source.
struct OwnedTypeInfo {
    explicit OwnedTypeInfo(const RecordTypeInfo& original)
        : typeName(original.typeName), literalPrefix(original.literalPrefix), literalSuffix(original.literalSuffix),
          info(original) {
        // The copied info still views the original's texts, so the views are redirected to the
        // strings owned here.
        info.typeName = typeName;
        info.literalPrefix = literalPrefix;
        info.literalSuffix = literalSuffix;
    }

    std::u16string typeName;
    std::u16string literalPrefix;
    std::u16string literalSuffix;
    RecordTypeInfo info;
};

const DescriptorUser& statementOf(const BaseIPDRecord& parameter) {
    return static_cast<const BaseIPD&>(parameter.owner()).statement();
}

const BaseAXDRecord* bindingOf(const BaseIPDRecord& parameter) {
    const BaseAXD& apd = statementOf(parameter).apd();
    // The count is checked before the record is fetched: with boundParameter 3 and an APD of 2
    // records the parameter is unbound.
    return parameter.boundParameter <= apd.count() ? &apd.record(parameter.boundParameter) : nullptr;
}

BoundElement currentElementOf(const BaseIPDRecord& parameter) {
    const BaseAXDRecord* binding = bindingOf(parameter);
    return binding != nullptr ? binding->element(statementOf(parameter).currentParamSet()) : BoundElement{};
}

} // namespace

SharedTypeInfo copyTypeInfo(const RecordTypeInfo& info) {
    const auto owned = std::make_shared<const OwnedTypeInfo>(info);
    // The aliasing constructor yields a pointer to `info` that shares ownership of the whole
    // block, so the strings live as long as any user of the info.
    return SharedTypeInfo(owned, &owned->info);
}

Status BaseIXDRecord::copyFrom(const BaseRecord& source) {
    RETURN_IF_FAILED(BaseRecord::copyFrom(source));
    // Data collected by SQLPutData belongs to this record's old contents and is dropped whatever
    // the source is.
    discardPutData();
    // An application record has no type information, so what this record knew about its former
    // type is cleared.
    if (source.owner().isApplication()) {
        freeNameInfo();
        flags = {};
        return Status::Ok;
    }
    const auto& described = static_cast<const BaseIXDRecord&>(source);
    codePage = described.codePage;
    flags = described.flags;
    typeInfo = described.typeInfo;
    return Status::Ok;
}

SqlDescription BaseIXDRecord::description(std::size_t number) const {
    return {.sqlType = type,
            .size = static_cast<std::size_t>(std::max<SQLLEN>(columnSize(), 0)),
            .scale = scale,
            .isUnsigned = flags.isUnsigned,
            .number = static_cast<std::uint16_t>(number)};
}

const RecordTypeInfo& BaseIXDRecord::typeInfoOrEmpty() const {
    static constexpr RecordTypeInfo none;
    return typeInfo ? *typeInfo : none;
}

void BaseIXDRecord::discardPutData() {
    putLength = 0;
    // Assigning a new vector releases the storage, which clear() would keep.
    putData = std::vector<std::byte>();
}

BaseIRDRecord::BaseIRDRecord(BaseDescriptor& owner) : BaseIXDRecord(owner) {
    length = undescribedLength;
}

Status BaseIRDRecord::copyFrom(const BaseRecord& source) {
    RETURN_IF_FAILED(BaseIXDRecord::copyFrom(source));
    // Other sources have no column members, so this record keeps its own.
    if (source.owner().kind() != DescriptorKind::Row) {
        return Status::Ok;
    }
    const auto& column = static_cast<const BaseIRDRecord&>(source);
    usableAsKey = column.usableAsKey;
    searchable = column.searchable;
    updatable = column.updatable;
    describedType = column.describedType;
    baseColumnName = column.baseColumnName;
    catalogName = column.catalogName;
    schemaName = column.schemaName;
    tableName = column.tableName;
    label = column.label;
    return Status::Ok;
}

Status BaseIPDRecord::copyFrom(const BaseRecord& source) {
    RETURN_IF_FAILED(BaseIXDRecord::copyFrom(source));
    // The copied precision and scale now count as given by the application, whatever the source
    // itself reported.
    parameterPrecision = precision;
    parameterScale = scale;
    const DescriptorKind from = source.owner().kind();
    if (from == DescriptorKind::Parameter || from == DescriptorKind::CursorKeys) {
        const auto& parameter = static_cast<const BaseIPDRecord&>(source);
        recorded = parameter.recorded;
        // An effective type of 0 in the source makes the copy count as not yet sent.
        recorded.parameterType = parameter.effectiveParameterType;
        boundParameter = parameter.boundParameter;
        validated = parameter.validated;
        boundAsInput = parameter.boundAsInput;
        parameterType = parameter.parameterType;
    } else {
        // Application and column records carry no direction, so the parameter becomes an unchecked
        // input.
        validated = false;
        parameterType = SQL_PARAM_INPUT;
    }
    // Starts again from the application's direction. A source with type SQL_PARAM_INPUT_OUTPUT (2)
    // and effective type 1 leaves 1 in `recorded`, but 2 here.
    effectiveParameterType = parameterType;
    return Status::Ok;
}

SQLSMALLINT BaseIPDRecord::getBoundCType() const {
    const BaseAXDRecord* binding = bindingOf(*this);
    if (binding != nullptr && binding->type != SQL_C_DEFAULT) {
        return binding->type;
    }
    // Reached both without a binding and with SQL_C_DEFAULT; the result changes with the SQL type.
    return defaultCTypeForSqlType(type, owner().connection().driver.wideAsCharacter);
}

void* BaseIPDRecord::getBoundDataPtr() const {
    return currentElementOf(*this).data;
}

SQLLEN* BaseIPDRecord::getBoundIndicatorPtr() const {
    return currentElementOf(*this).indicator;
}

SQLLEN* BaseIPDRecord::getBoundLengthPtr() const {
    return currentElementOf(*this).octetLength;
}

SQLLEN BaseIPDRecord::getBoundBufferLength() const {
    const BaseAXDRecord* binding = bindingOf(*this);
    return binding != nullptr ? binding->octetLength : 0;
}

Status BaseIXD::copyFrom(const BaseDescriptor& source) {
    RETURN_IF_FAILED(BaseDescriptor::copyFrom(source));
    // Copies the pointer, not the count behind it, so both descriptors then refer to the same
    // variable.
    if (source.kind() == DescriptorKind::Row || source.kind() == DescriptorKind::Parameter) {
        rowsProcessedPtr = static_cast<const BaseIXD&>(source).rowsProcessedPtr;
    }
    return Status::Ok;
}

void BaseIRD::ensureRowStatusArray(std::size_t rows, bool keep) {
    if (keep) {
        // Growing from 3 to 5 rows keeps the first 3 statuses and adds 2 of SQL_ROW_NOROW;
        // shrinking drops the last ones.
        rowStatuses.resize(rows, SQL_ROW_NOROW);
    } else {
        rowStatuses.assign(rows, SQL_ROW_NOROW);
    }
}

std::unique_ptr<BaseRecord> BaseIRD::createRecord(std::size_t /*number*/) {
    return std::make_unique<BaseIRDRecord>(*this);
}

// The number becomes the initial boundParameter, so parameter 2 takes its value from APD record 2
// until that is changed. The cast in record() relies on the type created here.
std::unique_ptr<BaseRecord> BaseIPD::createRecord(std::size_t number) {
    return std::make_unique<BaseIPDRecord>(*this, number);
}

} // namespace vantorel

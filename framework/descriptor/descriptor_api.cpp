#include "framework/connection/api_call.h"
#include "framework/convert/data_types.h"
#include "framework/descriptor/descriptor.h"
#include "framework/descriptor/field_reader.h"
#include "framework/descriptor/field_writer.h"
#include "framework/descriptor/type_properties.h"
#include "framework/diag/errors.h"
#include "framework/diag/out_string.h"
#include "support/text/stepping.h"

namespace vantorel {
namespace {

/// An IRD has something to tell only once its statement's result is described.
Status ensureDescribed(BaseDescriptor& descriptor) {
    if (descriptor.kind() != DescriptorKind::Row) {
        return Status::Ok;
    }
    DescriptorUser& statement = static_cast<BaseIRD&>(descriptor).statement();
    if (!statement.isPreparedOrExecuted()) {
        return fail(Error::StatementNotPrepared);
    }
    SQLUSMALLINT columns = 0;
    return statement.getResultColumnCount(columns);
}

/// As many whole characters as fit in front of the terminator. The length tells of a cut; no warning does.
void copyText(std::u16string_view text, void* buffer, SQLLEN capacityInUnits) {
    if (buffer == nullptr || capacityInUnits <= 0) {
        return;
    }
    std::size_t units = std::min(text.size(), static_cast<std::size_t>(capacityInUnits) - 1);
    if (units > 0 && units < text.size() && isLeadSurrogate(text[units - 1])) {
        --units;
    }
    copyBytes(buffer, bytesOf(text.substr(0, units)));
    storeUnaligned(static_cast<std::byte*>(buffer) + units * sizeof(char16_t), u'\0');
}

void deliverField(const FieldValue& field, DescriptorField::Width width, SQLPOINTER target, SQLINTEGER bufferLength,
                  SQLINTEGER* stringLength) {
    switch (width) {
    case DescriptorField::Width::SmallInt:
        return storeIfWanted(static_cast<SQLSMALLINT*>(target), std::get<SQLLEN>(field));
    case DescriptorField::Width::Integer:
        return storeIfWanted(static_cast<SQLINTEGER*>(target), std::get<SQLLEN>(field));
    case DescriptorField::Width::Length:
        return storeIfWanted(static_cast<SQLLEN*>(target), std::get<SQLLEN>(field));
    case DescriptorField::Width::Pointer:
        return storeIfWanted(static_cast<void**>(target), std::get<void*>(field));
    case DescriptorField::Width::Text:
        const auto& text = std::get<std::u16string>(field);
        storeIfWanted(stringLength, text.size() * sizeof(char16_t));
        return copyText(text, target, bufferLength / SQLINTEGER{sizeof(char16_t)});
    }
}

Status readField(BaseDescriptor& descriptor, std::size_t number, SQLSMALLINT id, SQLPOINTER value,
                 SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
    const DescriptorField* field = findDescriptorField(id);
    if (field == nullptr && descriptor.kind() == DescriptorKind::Row) {
        auto text = BaseOutString::withIntegerLength(value, bufferLength, stringLength, sizeof(char16_t));
        return static_cast<BaseIRD&>(descriptor)
            .statement()
            .getDriverColumnAttr(static_cast<SQLUSMALLINT>(number), static_cast<SQLUSMALLINT>(id), text,
                                 static_cast<SQLLEN*>(value));
    }
    if (field != nullptr && field->isHeader && number != 0) {
        return fail(Error::InvalidDescriptorIndex);
    }
    if (field == nullptr || !includes(field->kinds, descriptor.kind())) {
        return fail(Error::InvalidDescriptorField);
    }
    deliverField(field->read(descriptor.record(number), number), field->width, value, bufferLength, stringLength);
    return Status::Ok;
}

std::u16string_view recordName(const BaseRecord& record) {
    if (record.owner().kind() == DescriptorKind::Row) {
        const std::u16string& baseName = static_cast<const BaseIRDRecord&>(record).baseColumnName;
        return baseName.empty() ? record.name : baseName;
    }
    return record.name;
}

SQLLEN recordOctetLength(const BaseRecord& record) {
    if (sqlTypeProperties(record.type).family == TypeFamily::Graphic) {
        return record.owner().connection().driver.supportsGraphicTypes ? record.octetLength : 0;
    }
    return isCharacterOrBinaryType(record.type) || record.type == sqlVariant ? record.octetLength : 0;
}

} // namespace

template <typename Work>
SQLRETURN BaseDescriptor::runApi(SQLUSMALLINT function, Work work) {
    const ApiCall call(connection_->apiLock(), errors_, function);
    return call.run(work);
}

Status BaseDescriptor::growForApplication(SQLSMALLINT number) {
    if (number < 0) {
        return fail(Error::InvalidDescriptorIndex);
    }
    // An IRD's records are the driver's to make; no field of theirs can be set.
    if (kind_ != DescriptorKind::Row) {
        ensureRecord(static_cast<std::size_t>(number));
        onBindingChanged();
    }
    return Status::Ok;
}

SQLRETURN BaseDescriptor::sqlGetDescField(SQLSMALLINT number, SQLSMALLINT field, SQLPOINTER value,
                                          SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
    return runApi(SQL_API_SQLGETDESCFIELD, [&]() -> SQLRETURN {
        if (failed(ensureDescribed(*this))) {
            return SQL_ERROR;
        }
        if (number < 0) {
            return toSqlReturn(fail(Error::InvalidDescriptorIndex));
        }
        const auto index = static_cast<std::size_t>(number);
        return index > count() ? SQLRETURN{SQL_NO_DATA}
                               : toSqlReturn(readField(*this, index, field, value, bufferLength, stringLength));
    });
}

SQLRETURN BaseDescriptor::sqlGetDescRec(SQLSMALLINT number, SQLWCHAR* name, SQLSMALLINT bufferLength,
                                        SQLSMALLINT* stringLength, SQLSMALLINT* type, SQLSMALLINT* subType,
                                        SQLLEN* length, SQLSMALLINT* precision, SQLSMALLINT* scale,
                                        SQLSMALLINT* nullable) {
    return runApi(SQL_API_SQLGETDESCREC, [&] {
        RETURN_IF_FAILED(ensureDescribed(*this));
        if (number < 0 || static_cast<std::size_t>(number) > count()) {
            return fail(Error::InvalidDescriptorIndex);
        }
        const BaseRecord& described = record(static_cast<std::size_t>(number));
        copyText(recordName(described), name, bufferLength);
        storeIfWanted(stringLength, recordName(described).size());
        storeIfWanted(type, verboseTypeOf(described.reportedType()));
        storeIfWanted(subType, described.intervalCode);
        storeIfWanted(length, recordOctetLength(described));
        storeIfWanted(precision, described.reportedPrecision());
        storeIfWanted(scale, described.reportedScale());
        storeIfWanted(nullable, described.nullable);
        return Status::Ok;
    });
}

SQLRETURN BaseDescriptor::sqlSetDescField(SQLSMALLINT number, SQLSMALLINT field, SQLPOINTER value,
                                          SQLINTEGER bufferLength) {
    return runApi(SQL_API_SQLSETDESCFIELD, [&] {
        RETURN_IF_FAILED(growForApplication(number));
        if (kind_ == DescriptorKind::Row && field != SQL_DESC_ARRAY_STATUS_PTR &&
            field != SQL_DESC_ROWS_PROCESSED_PTR) {
            return fail(Error::CannotModifyIrd);
        }
        const auto index = static_cast<std::size_t>(number);
        RETURN_IF_FAILED(writeDescriptorField(record(std::min(index, count())), index, field, value, bufferLength));
        onFieldSet(index, field);
        return Status::Ok;
    });
}

SQLRETURN BaseDescriptor::sqlSetDescRec(SQLSMALLINT number, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                                        SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* stringLength,
                                        SQLLEN* indicator) {
    return runApi(SQL_API_SQLSETDESCREC, [&] {
        RETURN_IF_FAILED(growForApplication(number));
        if (kind_ == DescriptorKind::Row) {
            return fail(Error::CannotModifyIrd);
        }
        if (isRecordClosed(static_cast<std::size_t>(number))) {
            return fail(Error::InvalidDescriptorIndex);
        }
        BaseRecord& target = record(static_cast<std::size_t>(number));
        target.intervalCode = subType;
        setTypeConsistently(target, type);
        target.octetLength = length;
        target.setPrecision(precision);
        target.setScale(scale);
        target.dataPtr = data;
        target.octetLengthPtr = stringLength;
        target.indicatorPtr = indicator;
        return Status::Ok;
    });
}

SQLRETURN BaseDescriptor::sqlCopyDesc(BaseDescriptor& source) {
    return runApi(SQL_API_SQLCOPYDESC, [&] {
        if (kind_ == DescriptorKind::Row) {
            return fail(Error::CannotModifyIrd);
        }
        RETURN_IF_FAILED(ensureDescribed(source));
        return &source == this ? Status::Ok : copyFrom(source);
    });
}

SQLRETURN BaseDescriptor::freeDescriptor() {
    return runApi(SQL_API_SQLFREEHANDLE, [&] { return isAutoAllocated() ? Status::Failed : Status::Ok; });
}

} // namespace vantorel

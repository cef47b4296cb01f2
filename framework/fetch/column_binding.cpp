// SQLBindCol, and unbinding.

#include "framework/convert/data_types.h"
#include "framework/descriptor/type_properties.h"
#include "framework/statement/statement.h"

namespace vantorel {
namespace {

void bind(BaseAXDRecord& record, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength, SQLLEN* lengthOrIndicator) {
    const CTypeProperties& type = cTypeProperties(cType);
    // A type of fixed size ignores the caller's buffer length: SQL_C_SLONG gets 4 whatever was
    // passed, while SQL_C_CHAR with 100 keeps 100. SQL_C_NUMERIC keeps the caller's length as
    // well.
    const bool hasOwnLength = type.size != 0 && cType != SQL_C_NUMERIC;
    record.setType(cType);
    record.intervalCode = intervalCodeForType(cType);
    record.octetLength = record.length = hasOwnLength ? type.size : bufferLength;
    record.dataPtr = value;
    // SQLBindCol takes one pointer for both uses, so NULL and the length arrive in the same place.
    record.octetLengthPtr = record.indicatorPtr = lengthOrIndicator;
    record.hasNumericLayout = false;
}

} // namespace

SQLRETURN BaseStatement::sqlBindCol(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                                    SQLLEN* lengthOrIndicator) {
    return runApi(SQL_API_SQLBINDCOL, [&] {
        // Column 0 is the bookmark column, refused where the connection has no scrollable cursors.
        if (column == 0 && !connection().session.cursors.scrollable().any()) {
            return fail(Error::NotImplemented);
        }
        // The record must exist before it is reached by number below.
        ard().ensureRecord(column);
        ard().onBindingChanged();
        if (value == nullptr) {
            RETURN_IF_FAILED(onBindColumn());
            // Clearing the data pointer is enough to unbind; the record's type and lengths stay.
            ard().record(column).dataPtr = nullptr;
            return Status::Ok;
        }
        const bool takesOdbc2Types = connection().isOdbc2() || connection().has(Workaround2::Odbc2DateTimeBindings);
        bind(ard().record(column), takesOdbc2Types ? odbc3TypeOf(cType) : cType, value, bufferLength,
             lengthOrIndicator);
        return Status::Ok;
    });
}

Status BaseStatement::unbindColumns() {
    RETURN_IF_FAILED(onBindColumn());
    // Starts at 0 to include the bookmark record, and runs only if `onBindColumn` has agreed.
    for (std::size_t column = 0; column <= ard().count(); ++column) {
        ard().record(column).unbind();
    }
    ard().onBindingChanged();
    return Status::Ok;
}

} // namespace vantorel

#include "framework/api/export.h"
#include "framework/descriptor/descriptor.h"

namespace {

vantorel::BaseDescriptor& descriptorOf(SQLHDESC handle) {
    return *static_cast<vantorel::BaseDescriptor*>(handle);
}

} // namespace

VANTOREL_EXPORT SQLRETURN SQLCopyDesc(SQLHDESC source, SQLHDESC target) {
    return descriptorOf(target).sqlCopyDesc(descriptorOf(source));
}

VANTOREL_EXPORT SQLRETURN SQLGetDescFieldW(SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                           SQLINTEGER bufferLength, SQLINTEGER* length) {
    return descriptorOf(handle).sqlGetDescField(record, field, value, bufferLength, length);
}

VANTOREL_EXPORT SQLRETURN SQLGetDescRecW(SQLHDESC handle, SQLSMALLINT record, SQLWCHAR* name, SQLSMALLINT bufferLength,
                                         SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLSMALLINT* subType,
                                         SQLLEN* length, SQLSMALLINT* precision, SQLSMALLINT* scale,
                                         SQLSMALLINT* nullable) {
    return descriptorOf(handle).sqlGetDescRec(record, name, bufferLength, nameLength, type, subType, length, precision,
                                              scale, nullable);
}

VANTOREL_EXPORT SQLRETURN SQLSetDescFieldW(SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                           SQLINTEGER bufferLength) {
    return descriptorOf(handle).sqlSetDescField(record, field, value, bufferLength);
}

VANTOREL_EXPORT SQLRETURN SQLSetDescRec(SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subType,
                                        SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                                        SQLLEN* stringLength, SQLLEN* indicator) {
    return descriptorOf(handle).sqlSetDescRec(record, type, subType, length, precision, scale, data, stringLength,
                                              indicator);
}

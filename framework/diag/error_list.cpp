#include "framework/diag/error_list.h"

#include "framework/diag/errors.h"

#include <algorithm>
#include <new>

namespace vantorel {
namespace {

struct DynamicFunction {
    SQLINTEGER code;
    std::u16string_view text;
};

constexpr DynamicFunction dynamicFunctions[] = {
    {SQL_DIAG_ALTER_TABLE, u"ALTER TABLE"},
    {SQL_DIAG_CALL, u"CALL"},
    {SQL_DIAG_CREATE_INDEX, u"CREATE INDEX"},
    {SQL_DIAG_CREATE_TABLE, u"CREATE TABLE"},
    {SQL_DIAG_CREATE_VIEW, u"CREATE VIEW"},
    {SQL_DIAG_DELETE_WHERE, u"DELETE WHERE"},
    {SQL_DIAG_DROP_INDEX, u"DROP INDEX"},
    {SQL_DIAG_DROP_TABLE, u"DROP TABLE"},
    {SQL_DIAG_DROP_VIEW, u"DROP VIEW"},
    {SQL_DIAG_DYNAMIC_DELETE_CURSOR, u"DYNAMIC DELETE CURSOR"},
    {SQL_DIAG_DYNAMIC_UPDATE_CURSOR, u"DYNAMIC UPDATE CURSOR"},
    {SQL_DIAG_GRANT, u"GRANT"},
    {SQL_DIAG_INSERT, u"INSERT"},
    {SQL_DIAG_REVOKE, u"REVOKE"},
    {SQL_DIAG_SELECT_CURSOR, u"SELECT CURSOR"},
    {SQL_DIAG_UPDATE_WHERE, u"UPDATE WHERE"},
};

SQLINTEGER codeByObject(SqlObjectKind object, SQLINTEGER table, SQLINTEGER index, SQLINTEGER view) {
    switch (object) {
    case SqlObjectKind::Table:
        return table;
    case SqlObjectKind::Index:
        return index;
    case SqlObjectKind::View:
        return view;
    default:
        return SQL_DIAG_UNKNOWN_STATEMENT;
    }
}

SQLINTEGER dynamicFunctionCodeOf(StatementType type, SqlObjectKind object, bool positioned) {
    switch (type) {
    case StatementType::Alter:
        return object == SqlObjectKind::Table ? SQL_DIAG_ALTER_TABLE : SQL_DIAG_UNKNOWN_STATEMENT;
    case StatementType::Create:
        return codeByObject(object, SQL_DIAG_CREATE_TABLE, SQL_DIAG_CREATE_INDEX, SQL_DIAG_CREATE_VIEW);
    case StatementType::Drop:
        return codeByObject(object, SQL_DIAG_DROP_TABLE, SQL_DIAG_DROP_INDEX, SQL_DIAG_DROP_VIEW);
    case StatementType::Delete:
        return positioned ? SQL_DIAG_DYNAMIC_DELETE_CURSOR : SQL_DIAG_DELETE_WHERE;
    case StatementType::Update:
        return positioned ? SQL_DIAG_DYNAMIC_UPDATE_CURSOR : SQL_DIAG_UPDATE_WHERE;
    case StatementType::Grant:
        return SQL_DIAG_GRANT;
    case StatementType::Insert:
        return SQL_DIAG_INSERT;
    case StatementType::Revoke:
        return SQL_DIAG_REVOKE;
    case StatementType::Select:
        return SQL_DIAG_SELECT_CURSOR;
    default:
        return SQL_DIAG_UNKNOWN_STATEMENT;
    }
}

} // namespace

const BaseError* BaseErrorList::getRecord(std::size_t number) const {
    if (number < 1 || number > recordCount()) {
        return nullptr;
    }
    if (outOfMemory() && --number == 0) {
        return &getMemoryError();
    }
    return records()[number - 1].get();
}

bool BaseErrorList::contains(Error error) const {
    return containsCondition(records(), error);
}

BaseError& BaseErrorList::postErrorMsg(Error error, MessageId message) {
    const ErrorListScope scope(*this);
    return vantorel::postErrorMsg(error, message);
}

void BaseErrorList::setDynamicFunction(StatementType type, SqlObjectKind object, bool positioned, bool procedureCall) {
    dynamicFunctionCode_ = procedureCall ? SQL_DIAG_CALL : dynamicFunctionCodeOf(type, object, positioned);
}

std::u16string_view BaseErrorList::dynamicFunctionText() const {
    const auto* found = std::ranges::find(dynamicFunctions, dynamicFunctionCode_, &DynamicFunction::code);
    return found != std::end(dynamicFunctions) ? found->text : std::u16string_view();
}

ErrorPtr BaseErrorList::newError() {
    ErrorPtr record(new (std::nothrow) BaseError);
    if (record && rowIndexSource_ != nullptr) {
        record->setRowNumber(static_cast<std::int32_t>(*rowIndexSource_ + 1));
    }
    if (record && columnNumberSource_ != nullptr) {
        record->setColumnNumber(static_cast<std::int32_t>(*columnNumberSource_));
    }
    return record;
}

} // namespace vantorel

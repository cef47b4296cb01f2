#pragma once

#include "framework/diag/error_codes.h"
#include "framework/diag/odbc.h"
#include "framework/diag/statement_type.h"
#include "support/errors/catalog.h"
#include "support/errors/error_list.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace vantorel {

/// The framework's records need nothing that the support library's lack.
using BaseError = ZoError;

/// Texts that every driver's catalog holds.
enum class DriverResource : std::int32_t { DbmsName = 20101, DriverName = 20112 };

/// What diagnostics need of the connection that owns their list.
class DiagnosticOwner {
public:
    virtual CatalogText getResourceStringW(MessageId resource) const = 0;
    /// The server's SQL_DBMS_NAME; empty before the first connect.
    virtual std::u16string_view dbmsName() const = 0;
    virtual std::u16string_view getDsnText() const = 0;
    virtual bool isOdbc2() const = 0;
    /// A message that was cut to the application's buffer does not count as truncated.
    virtual bool hidesMessageTruncation() const = 0;

protected:
    ~DiagnosticOwner() = default;
};

/// The diagnostics of one handle: the header fields and the records.
class BaseErrorList : public ZoErrorList {
public:
    explicit BaseErrorList(DiagnosticOwner* owner = nullptr) : ZoErrorList(owner) {}

    DiagnosticOwner* owner() const { return static_cast<DiagnosticOwner*>(ZoErrorList::owner()); }
    void setOwner(DiagnosticOwner* owner) { ZoErrorList::setOwner(owner); }

    /// The records as readers see them, the out-of-memory condition being the first. They count from 1.
    std::size_t recordCount() const { return size() + (outOfMemory() ? 1 : 0); }
    const BaseError* getRecord(std::size_t number) const;

    bool contains(Error error) const;

    /// Posts on this list, whichever is the current one.
    BaseError& postErrorMsg(Error error, MessageId message = {});

    /// Drops the records of the previous call and notes the new one's SQL_API number.
    void beginCall(SQLUSMALLINT function) {
        clear();
        function_ = function;
    }
    SQLUSMALLINT function() const { return function_; }

    /// SQL_SUCCESS becomes SQL_SUCCESS_WITH_INFO when the list holds nothing but warnings.
    SQLRETURN withInfoForWarnings(SQLRETURN result) const {
        return result == SQL_SUCCESS && isWarningOnly() ? SQL_SUCCESS_WITH_INFO : result;
    }

    /// Forgets the two number sources and puts the records in diagnostic order.
    void endCall() {
        rowIndexSource_ = nullptr;
        columnNumberSource_ = nullptr;
        if (size() > 1) [[unlikely]] {
            realResort();
        }
    }

    /// While a source is set, each new record takes its row (the index plus 1) or its column from it.
    void setRowNumberSource(const std::size_t* rowIndex) { rowIndexSource_ = rowIndex; }
    void setColumnNumberSource(const std::size_t* columnNumber) { columnNumberSource_ = columnNumber; }
    const std::size_t* rowNumberSource() const { return rowIndexSource_; }
    const std::size_t* columnNumberSource() const { return columnNumberSource_; }

    SQLLEN rowCount() const { return rowCount_; }
    void setRowCount(SQLLEN count) { rowCount_ = count; }
    SQLLEN cursorRowCount() const { return cursorRowCount_; }
    void setCursorRowCount(SQLLEN count) { cursorRowCount_ = count; }

    void setDynamicFunction(StatementType type, SqlObjectKind object, bool positioned, bool procedureCall);
    void clearDynamicFunction() { dynamicFunctionCode_ = SQL_DIAG_UNKNOWN_STATEMENT; }
    SQLINTEGER dynamicFunctionCode() const { return dynamicFunctionCode_; }
    std::u16string_view dynamicFunctionText() const;

    /// Names the driver in the prefix while the list has no owner. The text must outlive the list.
    void setDriverNameText(std::u16string_view name) { driverNameText_ = name; }
    std::u16string_view driverNameText() const { return driverNameText_; }

    /// The workers of SQLGetDiagRec and SQLGetDiagField. With `odbc2` they answer ODBC 2 SQLSTATEs.
    SQLRETURN getDiagRecW(SQLSMALLINT number, SQLWCHAR* sqlState, SQLINTEGER* nativeError, SQLWCHAR* text,
                          SQLSMALLINT capacity, SQLSMALLINT* length, bool odbc2 = false) const;
    SQLRETURN getDiagFieldW(SQLSMALLINT number, SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT capacity,
                            SQLSMALLINT* length, bool odbc2 = false) const;

    /// The ODBC 2 form of an SQLSTATE, which may depend on the function that was called.
    SqlStateText mapStateToOdbc2W(SqlStateText state) const;
    void mapStateToOdbc2(std::span<char, SqlStateText::length> state) const;

    /// Appends all messages with their prefixes, one a line, and clears the list.
    Status getAllMessagesW(ZoStringW& text);

protected:
    ErrorPtr newError() override;

private:
    const std::size_t* rowIndexSource_ = nullptr;
    const std::size_t* columnNumberSource_ = nullptr;
    SQLLEN rowCount_ = 0;
    SQLLEN cursorRowCount_ = 0;
    SQLINTEGER dynamicFunctionCode_ = SQL_DIAG_UNKNOWN_STATEMENT;
    SQLUSMALLINT function_ = 0;
    std::u16string_view driverNameText_;
};

struct ComposedDiagText {
    /// What the application is told: the length of the whole, or for a complete text the length that was copied.
    std::size_t length = 0;
    bool truncated = false;
};

/// Writes a record's message behind its prefix, cut to the buffer and terminated.
ComposedDiagText composeDiagTextW(const BaseError& record, const BaseErrorList& list, std::span<char16_t> buffer);
ComposedDiagText composeDiagText(const BaseError& record, const BaseErrorList& list, std::span<char> buffer);

} // namespace vantorel

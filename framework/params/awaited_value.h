#pragma once

#include "framework/statement/statement.h"

#include <optional>

namespace vantorel {

/// The value that a statement waits for while it needs data: that of one of its parameters, of a parameter of the
/// statement that carries out its row operation, or of a column of a row that the driver changes itself.
/// The progress is kept in the records, so an object lives for one call only.
class AwaitedValue {
public:
    /// Nothing, with a diagnostic, when the application has taken the binding away meanwhile.
    static std::optional<AwaitedValue> of(BaseStatement& statement);

    /// Starts the value, and answers the pointer by which the application knows it.
    SQLPOINTER begin();

    /// Takes a piece. It goes to the driver at once or is kept for `finish`.
    Status put(const void* data, SQLLEN length);

    /// Hands the complete value of a parameter to the driver.
    Status finish();

    /// The value of a column is only kept; the row operation takes it from here.
    bool isColumn() const { return sender_ == nullptr; }
    SQLSMALLINT cType() const;
    /// None is NULL.
    std::optional<ByteView> keptValue() const;

private:
    AwaitedValue(BaseStatement& statement, BaseStatement* sender, SQLUSMALLINT number);

    bool hasBegun() const { return statement_.state() == StatementState::CanPutData; }
    bool goesInPieces() const;
    SQLLEN capacity() const;
    Status putFixedSize(const void* data, SQLLEN length);
    Status putPiece(const void* data, SQLLEN length);
    /// 22001 for a piece beyond the value's room.
    Status failTooLong() const;
    void keep(const void* data, SQLLEN length);
    Status send(const void* data, SQLLEN length, SendMode mode);

    BaseStatement& statement_;
    /// The statement whose parameter it is; null for a column.
    BaseStatement* sender_;
    SQLUSMALLINT number_;
    const BaseAXDRecord& binding_;
    BaseIXDRecord& record_;
};

} // namespace vantorel

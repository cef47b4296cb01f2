#pragma once

#include "framework/diag/odbc.h"
#include "support/base/status.h"

#include <cstdint>
#include <string>

namespace vantorel {

class BaseDescriptor;

/// What the records of all descriptors have in common. The fields are those of ODBC's SQL_DESC_ identifiers.
class BaseRecord {
public:
    explicit BaseRecord(BaseDescriptor& owner) : owner_(owner) {}
    virtual ~BaseRecord() = default;
    BaseRecord(const BaseRecord&) = delete;
    BaseRecord& operator=(const BaseRecord&) = delete;

    /// Takes over what SQLCopyDesc carries from a record of the source's kind to one of this kind.
    virtual Status copyFrom(const BaseRecord& source);

    virtual void setType(SQLSMALLINT newType) { type = newType; }
    bool hasType() const { return type != 0; }

    /// What the application reads as SQL_DESC_CONCISE_TYPE, SQL_DESC_PRECISION and SQL_DESC_SCALE.
    virtual SQLSMALLINT reportedType() const { return type; }
    virtual SQLSMALLINT reportedPrecision() const { return precision; }
    virtual SQLSMALLINT reportedScale() const { return scale; }
    virtual void setPrecision(SQLSMALLINT newPrecision) { precision = newPrecision; }
    virtual void setScale(SQLSMALLINT newScale) { scale = newScale; }

    /// The length of a character or binary type, the precision of any other.
    SQLLEN columnSize() const;

    BaseDescriptor& owner() const { return owner_; }

    /// The concise SQL type of an implementation record, the C type of an application record.
    SQLSMALLINT type = 0;
    SQLSMALLINT precision = 0;
    SQLSMALLINT scale = 0;
    SQLSMALLINT nullable = SQL_NO_NULLS;
    SQLSMALLINT intervalCode = 0;
    SQLINTEGER intervalPrecision = 0;
    /// Characters of a character type, bytes of a binary one.
    SQLLEN length = 0;
    /// For an application record, the buffer length.
    SQLLEN octetLength = 0;
    /// The column size last given to SQLBindParameter.
    SQLLEN boundColumnSize = 0;
    /// The most bytes that a long parameter sends.
    SQLLEN longDataLimit = 0;
    std::u16string name;

    void* dataPtr = nullptr;
    SQLLEN* indicatorPtr = nullptr;
    SQLLEN* octetLengthPtr = nullptr;

    struct Flags {
        bool isUnsigned = false;
        /// The display size of a decimal has no place for a sign.
        bool noSignPosition = false;
        bool caseSensitive = false;
        bool fixedPrecScale = false;
        bool autoUnique = false;
        bool named = false;
        bool rowVersion = false;
    };
    Flags flags;

private:
    BaseDescriptor& owner_;
};

} // namespace vantorel

#pragma once

#include "framework/convert/sql_to_c.h"
#include "framework/descriptor/descriptor.h"
#include "support/base/bytes.h"

namespace vantorel {

/// The application's buffers for one column or parameter in one row of its arrays. Any of them may be null, and with
/// row-wise binding or a bind offset any of them may be unaligned.
struct BoundElement {
    void* data = nullptr;
    SQLLEN* octetLength = nullptr;
    SQLLEN* indicator = nullptr;

    /// The length of an input value: SQL_NULL_DATA when the indicator says so, else what the length variable holds,
    /// and SQL_NTS without one.
    SQLLEN inputLength() const {
        if (indicator != nullptr && loadUnaligned<SQLLEN>(indicator) == SQL_NULL_DATA) {
            return SQL_NULL_DATA;
        }
        return octetLength != nullptr ? loadUnaligned<SQLLEN>(octetLength) : SQL_NTS;
    }
};

/// The buffers of one binding through all the rows of its arrays. It is worked out once for a call.
struct BoundArray {
    BoundElement first;
    std::size_t dataStride = 0;
    std::size_t lengthStride = 0;

    BoundElement operator[](std::size_t row) const {
        return {displaced(first.data, row * dataStride), displaced(first.octetLength, row * lengthStride),
                displaced(first.indicator, row * lengthStride)};
    }

    /// A null pointer stays null.
    template <typename Target>
    static Target* displaced(Target* pointer, std::size_t bytes) {
        void* const start = pointer;
        void* const moved = start ? static_cast<std::byte*>(start) + static_cast<std::ptrdiff_t>(bytes) : nullptr;
        return static_cast<Target*>(moved);
    }
};

/// A record of an application descriptor. `type` starts as what the application gave; validation may replace
/// SQL_C_DEFAULT in it, while `conciseType` keeps the application's word.
class BaseAXDRecord : public BaseRecord {
public:
    explicit BaseAXDRecord(BaseDescriptor& owner);

    Status copyFrom(const BaseRecord& source) override;
    void setType(SQLSMALLINT newType) override { type = conciseType = newType; }
    SQLSMALLINT reportedType() const override { return conciseType; }
    void setPrecision(SQLSMALLINT newPrecision) override;
    void setScale(SQLSMALLINT newScale) override;

    /// The layout of SQL_C_NUMERIC, when the application has set a precision or a scale in this record.
    std::optional<NumericLayout> numericLayout() const;

    /// The addresses of every row, under the descriptor's bind type and its bind offset as they are now.
    BoundArray array() const;
    BoundElement element(std::size_t row) const { return array()[row]; }

    // The following move the record's own pointers, for a record that is handed on to stand for a single row.
    // Code that only reads or writes the buffers uses `array`, which leaves a shared descriptor untouched.

    /// Moves to a row, bind offset included, until `removeRowOffset`.
    void applyRowOffset(std::size_t row);
    void removeRowOffset() { restorePointers(); }
    /// These two save the pointers for `restorePointers` before they move them.
    void advanceBy(std::size_t bytes);
    void advanceRow();
    void stepRow();
    void restorePointers();

    /// Forgets the buffers.
    void unbind();

    SQLSMALLINT conciseType = SQL_C_DEFAULT;
    bool hasNumericLayout = false;

private:
    BoundElement pointers() const { return {dataPtr, octetLengthPtr, indicatorPtr}; }
    BoundArray arrayWithoutOffset() const;
    void pointAt(const BoundElement& element);

    BoundElement saved_;
};

enum class DescriptorAllocation { ImplicitRow, ImplicitParameter, User };

/// An application row or parameter descriptor. One that the application allocated may serve several statements.
class BaseAXD : public BaseDescriptor {
public:
    BaseAXD(BaseConnection& connection, DescriptorAllocation allocation);
    ~BaseAXD() override;

    Status copyFrom(const BaseDescriptor& source) override;
    bool isAutoAllocated() const override { return allocation_ != DescriptorAllocation::User; }

    BaseAXDRecord& record(std::size_t number) const {
        return static_cast<BaseAXDRecord&>(BaseDescriptor::record(number));
    }

    SQLLEN bindOffset() const { return bindOffsetPtr != nullptr ? loadUnaligned<SQLLEN>(bindOffsetPtr) : 0; }

    /// A user hears of the descriptor's end, and must leave before its own.
    void addUser(DescriptorUser& user);
    void removeUser(DescriptorUser& user);

    /// Whether the user has checked the bindings since they last changed.
    bool isCheckedBy(const DescriptorUser& user) const;
    void addCheckedStatement(const DescriptorUser& user);
    /// Makes every user check the bindings again.
    void onBindingChanged() override;

    SQLULEN arraySize = 1;
    SQLLEN* bindOffsetPtr = nullptr;
    /// The size of a row, or SQL_BIND_BY_COLUMN.
    SQLULEN bindType = SQL_BIND_BY_COLUMN;

protected:
    std::unique_ptr<BaseRecord> createRecord(std::size_t number) override;
    bool isRecordClosed(std::size_t number) const override;

private:
    struct Use {
        DescriptorUser* user;
        bool checked;
    };

    DescriptorAllocation allocation_;
    std::vector<Use> uses_;
};

} // namespace vantorel

#pragma once

#include "framework/convert/sql_to_c.h"
#include "framework/params/bound_value.h"
#include "framework/statement/statement.h"

#include <cassert>
#include <optional>
#include <span>
#include <vector>

namespace vantorel {

/// What a driver's direct delivery of a value depends on beside the column and the C type. The size of a wide
/// character's unit is the connection's, which sets it together with its wide code page; SQLGetData runs outside every
/// `Utf16Scope`, so the code page tells of the size too.
struct DeliverySettings {
    std::int32_t applicationCodePage = 0;
    std::int32_t wideCodePage = 0;
    bool trimTrailingZeros = false;

    static DeliverySettings of(const BaseStatement& statement) { return of(statement, statement.connection()); }
    /// The same for a caller that has read the statement's connection.
    static DeliverySettings of(const BaseStatement& statement, const BaseConnection& connection) {
        const ConversionSettings& settings = statement.conversionSettings(connection);
        return {settings.applicationCodePage, settings.wideCodePage, settings.trimTrailingZeros};
    }
    bool operator==(const DeliverySettings&) const = default;
};

/// What is settled once for all values of a result column. It takes a power of two in bytes, so that SQLGetData finds a
/// column's in one step.
struct alignas(128) PlannedColumn {
    SQLSMALLINT sqlType = SQL_UNKNOWN_TYPE;
    /// What SQL_C_DEFAULT stands for.
    SQLSMALLINT defaultCType = SQL_C_CHAR;
    /// The driver serves its text and bytes through `getLongData`.
    bool streams = false;
    /// The last C type that SQLGetData found permitted.
    std::optional<SQLSMALLINT> permittedCType;
    /// The C type in which an application last asked SQLGetData for the column, where that was neither SQL_ARD_TYPE
    /// nor the bookmark, and the permitted C type that it stands for. No C type is 0.
    SQLSMALLINT checkedRequest = 0;
    SQLSMALLINT checkedCType = 0;
    /// The driver's `wholeValueDelivery` in `checkedCType`, and the settings that it was asked with.
    BoundColumnDelivery wholeDelivery;
    DeliverySettings wholeDeliverySettings;
    /// The C type that `converter` was made for.
    std::optional<SQLSMALLINT> converterCType;
    SqlToCConverter converter;
};

struct PlannedBinding {
    SQLUSMALLINT column = 0;
    /// Never SQL_C_DEFAULT.
    SQLSMALLINT cType = 0;
    SQLLEN capacity = 0;
    std::size_t terminatorWidth = 1;
    BoundArray rows;
    /// The driver's, where it has one for the column and the C type; else one that leaves every value to the general
    /// path, so that the loop over the bindings need not ask which kind it has.
    BoundColumnDelivery direct;
    /// The buffers of the first row, and how far they move for each further row.
    BaseOutString firstOutput;
    BaseOutString::ArrayStep step;
    /// The buffers of the row that `FetchPlan::deliverDirectlyAt` was last asked for.
    BaseOutString output;

    BaseOutString outputAt(std::size_t row) const {
        BaseOutString moved = firstOutput;
        moved.moveBy(step, row);
        return moved;
    }
};

/// The highest column that has a buffer, or 0.
std::size_t findHighestBoundColumn(const BaseAXD& ard);

/// The decisions about a result and its bindings that need not be made again for each value. The descriptors are only
/// read, since statements with different results may share an ARD.
class FetchPlan final : public StatementAttachment {
public:
    /// Made at its first use. A driver's hook may drop it, so ask again after one.
    static FetchPlan& of(BaseStatement& statement) {
        return statement.fetchPlan ? static_cast<FetchPlan&>(*statement.fetchPlan) : attachTo(statement);
    }

    /// Forgets everything, for a new result.
    void describe(BaseStatement& statement);

    /// Checks and plans the bindings, unless they are as they were. Every column that is refused is reported.
    Status checkBindings(BaseStatement& statement) {
        chooseDelivery(statement);
        if (!bindingsAreCurrent(statement)) {
            RETURN_IF_FAILED(planBindings(statement));
        }
        if (!bindings_.empty()) {
            askForDirectDeliveries(statement);
        }
        return Status::Ok;
    }

    bool hasColumn(SQLUSMALLINT number) const {
        assert(columnSlots_ == columns_.size());
        return number < columnSlots_;
    }
    PlannedColumn& column(SQLUSMALLINT number) { return columns_[number]; }

    const SqlToCConverter& converter(BaseStatement& statement, SQLUSMALLINT number, SQLSMALLINT cType) {
        const ConversionSettings& settings = statement.conversionSettings();
        if (columns_[number].converterCType != cType || settings.wideCodePage != wideCodePage_ ||
            settings.applicationCodePage != applicationCodePage_) [[unlikely]] {
            makeConverter(statement, number, cType);
        }
        return columns_[number].converter;
    }

    /// Whether `checkBindings` has succeeded for this description.
    bool hasBindings() const { return ard_ != nullptr; }
    /// Brings every binding's `output` to a row of the rowset and delivers the values of the row directly, in column
    /// order, as far as the bindings have direct deliveries that take them. Gives the bindings from the first value
    /// that was not delivered on; empty when all were. Rows are mostly asked for one after the other, and then each
    /// output moves on just before its value is delivered.
    std::span<const PlannedBinding> deliverDirectlyAt(std::size_t row) {
        PlannedBinding* binding = bindings_.data();
        PlannedBinding* const end = binding + bindings_.size();
        if (row == outputRow_ + 1) [[likely]] {
            outputRow_ = row;
            for (; binding != end; ++binding) {
                binding->output.moveBy(binding->step);
                if (!binding->direct.deliver(binding->direct.source, binding->output)) [[unlikely]] {
                    for (PlannedBinding* rest = binding + 1; rest != end; ++rest) {
                        rest->output.moveBy(rest->step);
                    }
                    break;
                }
            }
        } else {
            moveOutputsTo(row);
            while (binding != end && binding->direct.deliver(binding->direct.source, binding->output)) {
                ++binding;
            }
        }
        return {binding, end};
    }
    /// As the ARD is now; 0 for none.
    std::size_t highestBoundColumn(const BaseStatement& statement) const {
        const BaseAXD& ard = statement.ard();
        if (ard.hasNoRecords()) {
            return 0;
        }
        return &ard == ard_ && ard.isCheckedBy(statement) ? highestBoundColumn_ : findHighestBoundColumn(ard);
    }

    /// Values go through `deliverColumn` rather than `deliverColumnLean`.
    bool needsFullDelivery() const { return needsFullDelivery_; }

    Status getDataExtensions(BaseStatement& statement, std::uint32_t& extensions);

    /// The driver declined to deliver the first value of a row whole, as a driver does that reads a row's values only
    /// when the first is asked for: the first values of later rows are not offered to it.
    bool declinesFirstValues = false;

private:
    static FetchPlan& attachTo(BaseStatement& statement);

    bool bindingsAreCurrent(const BaseStatement& statement) const {
        const BaseAXD& ard = statement.ard();
        return &ard == ard_ && ard.bindType == bindType_ && ard.bindOffset() == bindOffset_ &&
               ard.isCheckedBy(statement);
    }

    void chooseDelivery(const BaseStatement& statement) {
        const BaseConnection& connection = statement.connection();
        needsFullDelivery_ = statement.options.maxLength != 0 || statement.servesCatalogResult() ||
                             connection.has(Workaround::EmptyValueIsNull) ||
                             connection.has(Workaround2::LongLengthForEmptyBuffer) ||
                             connection.has(Workaround2::EmptyValueIsZeroByte) || statement.usesClientCursor();
    }
    /// Asked anew at each check, since the settings and the connection's workarounds may have changed since the last.
    void askForDirectDeliveries(BaseStatement& statement);
    Status planBindings(BaseStatement& statement);
    Status checkBinding(BaseStatement& statement, const PlannedBinding& binding);
    void makeConverter(BaseStatement& statement, SQLUSMALLINT number, SQLSMALLINT cType);
    void moveOutputsTo(std::size_t row) {
        if (row != outputRow_) {
            for (PlannedBinding& binding : bindings_) {
                binding.output = binding.outputAt(row);
            }
            outputRow_ = row;
        }
    }

    /// By column number, the bookmark's included.
    std::vector<PlannedColumn> columns_;
    /// The size of `columns_`, kept apart since SQLGetData asks for it at each value; only `describe` changes both.
    std::size_t columnSlots_ = 0;
    std::int32_t applicationCodePage_ = 0;
    std::int32_t wideCodePage_ = 0;
    bool needsFullDelivery_ = false;
    std::optional<std::uint32_t> getDataExtensions_;

    std::vector<PlannedBinding> bindings_;
    /// Where the bindings' outputs stand.
    std::size_t outputRow_ = 0;
    std::size_t highestBoundColumn_ = 0;
    /// What the bindings were planned from; no descriptor while they are not.
    const BaseAXD* ard_ = nullptr;
    SQLULEN bindType_ = SQL_BIND_BY_COLUMN;
    SQLLEN bindOffset_ = 0;
};

/// The buffers that a record of the ARD names, with SQL_C_DEFAULT resolved for the column.
PlannedBinding planBinding(BaseStatement& statement, SQLUSMALLINT column);

/// What a `BaseOutString` for the C type is told.
inline std::size_t outputTerminatorWidth(const BaseConnection& connection, SQLSMALLINT cType) {
    return cType == SQL_C_WCHAR ? connection.encodings.wideUnitSize : 1;
}

} // namespace vantorel

/*
 * Settles once per result and set of bindings what each value's delivery would otherwise have to
 * work out again. `describe` fills one entry for each column from the IRD, and `planBindings` then
 * turns the ARD's bound records into ready output buffers with their steps from row to row. The
 * bindings rest on the column entries, so a new description discards them. Converters and the
 * driver's SQLGetData extensions are obtained at their first use and kept.
 */
#include "framework/fetch/fetch_plan.h"

#include "framework/convert/data_types.h"
#include "framework/convert/type_rules.h"
#include "framework/fetch/bookmarks.h"
#include "framework/fetch/column_delivery.h"
#include "framework/fetch/messages.h"
#include "framework/fetch/row_positioning.h"

namespace vantorel {
namespace {

bool isStreamedType(const DriverProperties& driver, SQLSMALLINT sqlType) {
    // `streamsAllColumns` reaches only character and binary types, so an integer column of such a
    // driver does not count as streamed through it.
    return (driver.streamsAllColumns && isCharacterOrBinaryType(sqlType)) ||
           (driver.streamsLongColumns && isLongType(sqlType));
}

SQLSMALLINT defaultCTypeOfColumn(BaseStatement& statement, SQLUSMALLINT column) {
    // The IRD is not asked here, since a row number is a 32-bit integer whatever record 0 says.
    if (column == 0 && usesRowNumberBookmarks(statement)) {
        return SQL_C_LONG;
    }
    return defaultCTypeForSqlType(statement.ird().record(column).type, statement.connection().driver.wideAsCharacter);
}

/// The delivery of a binding that the driver has none for.
bool leaveToGeneralPath(const void* /*source*/, const BaseOutString& /*output*/) {
    // The refusal ends `deliverDirectlyAt` at this binding, and the fetch then takes it through
    // the general path.
    return false;
}

} // namespace

PlannedBinding planBinding(BaseStatement& statement, SQLUSMALLINT column) {
    const BaseAXD& ard = statement.ard();
    const BaseAXDRecord& record = ard.record(column);
    PlannedBinding binding{
        .column = column, .cType = record.conciseType, .capacity = record.octetLength, .rows = record.array()};
    // The default must be resolved first, since the capacity and the terminator below depend on
    // the actual C type.
    if (binding.cType == SQL_C_DEFAULT) {
        binding.cType = defaultCTypeOfColumn(statement, column);
    }
    // For a type of fixed size the bound length is ignored: SQL_C_LONG has a capacity of 4 even
    // when it was bound with 0.
    if (const std::size_t fixedSize = cTypeProperties(binding.cType).size; fixedSize != 0) {
        binding.capacity = static_cast<SQLLEN>(fixedSize);
    }
    // In column-wise binding the elements lie one capacity apart, so with 20 bytes the data of row
    // 3 starts at byte 60. A negative capacity gives a stride of 0. Row-wise binding keeps the
    // record's stride.
    if (ard.bindType == SQL_BIND_BY_COLUMN) {
        binding.rows.dataStride = static_cast<std::size_t>(std::max<SQLLEN>(binding.capacity, 0));
    }
    binding.terminatorWidth = outputTerminatorWidth(statement.connection(), binding.cType);
    const BoundElement& first = binding.rows.first;
    binding.firstOutput = {first.data, binding.capacity, first.octetLength, first.indicator, binding.terminatorWidth};
    binding.step = binding.firstOutput.arrayStep(binding.rows.dataStride, binding.rows.lengthStride);
    // The output starts at row 0, to which `planBindings` sets `outputRow_` as well.
    binding.output = binding.firstOutput;
    return binding;
}

std::size_t findHighestBoundColumn(const BaseAXD& ard) {
    // The search runs from the top, so gaps do not matter: with columns 1 and 4 of 5 bound, it
    // gives 4. A bound bookmark alone gives 0.
    std::size_t column = ard.count();
    while (column > 0 && ard.record(column).dataPtr == nullptr) {
        --column;
    }
    return column;
}

FetchPlan& FetchPlan::attachTo(BaseStatement& statement) {
    auto plan = std::make_unique<FetchPlan>();
    // The plan is described before the statement owns it, so `of` cannot come upon one without
    // columns.
    plan->describe(statement);
    statement.fetchPlan = std::move(plan);
    return static_cast<FetchPlan&>(*statement.fetchPlan);
}

void FetchPlan::describe(BaseStatement& statement) {
    // Without an ARD, `hasBindings` is false and the next check plans the bindings anew.
    ard_ = nullptr;
    bindings_.clear();
    // Column 0 is the bookmark, so 5 columns take 6 entries. Assigning also discards the
    // converters and permitted types of the previous result.
    columns_.assign(statement.ird().count() + 1, {});
    columnSlots_ = columns_.size();
    for (std::size_t number = 0; number < columns_.size(); ++number) {
        PlannedColumn& column = columns_[number];
        column.sqlType = statement.ird().record(number).type;
        column.defaultCType = defaultCTypeOfColumn(statement, static_cast<SQLUSMALLINT>(number));
        column.streams = isStreamedType(statement.connection().driver, column.sqlType);
    }
    chooseDelivery(statement);
}

void FetchPlan::askForDirectDeliveries(BaseStatement& statement) {
    for (PlannedBinding& binding : bindings_) {
        // The bookmark, streamed values and results that need the full delivery are kept from the
        // driver's direct path.
        const bool mayGoDirect =
            !needsFullDelivery_ && binding.column != 0 && !isStreamedAs(columns_[binding.column], binding.cType);
        binding.direct =
            mayGoDirect ? statement.boundColumnDelivery(binding.column, binding.cType) : BoundColumnDelivery{};
        if (!binding.direct) {
            binding.direct = {leaveToGeneralPath, nullptr};
        }
    }
}

Status FetchPlan::planBindings(BaseStatement& statement) {
    BaseAXD& ard = statement.ard();
    // `ard_` is set again only at the end, so after a refusal the next check does not mistake the
    // bindings for current ones.
    ard_ = nullptr;
    bindings_.clear();
    outputRow_ = 0;
    if (ard.record(0).dataPtr != nullptr && statement.options.useBookmarks == SQL_UB_OFF) {
        return fail(Error::InvalidDescriptorIndex);
    }

    highestBoundColumn_ = findHighestBoundColumn(ard);
    // A binding beyond the described columns gets no plan, or `columns_` would be read past its
    // end. With column 7 bound, 5 result columns and 6 entries, the last one is 5.
    const auto last = std::min<std::size_t>({highestBoundColumn_, statement.result.columnCount, columns_.size() - 1});
    Status outcome = Status::Ok;
    for (std::size_t number = 0; number <= last; ++number) {
        if (ard.record(number).dataPtr != nullptr) {
            bindings_.push_back(planBinding(statement, static_cast<SQLUSMALLINT>(number)));
            if (number != 0 && failed(checkBinding(statement, bindings_.back()))) {
                outcome = Status::Failed;
            }
        }
    }
    RETURN_IF_FAILED(outcome);
    // The application may count only on the visible columns. With the workaround, surplus bindings
    // are tolerated.
    if (highestBoundColumn_ > statement.result.visibleColumnCount() &&
        !statement.connection().has(Workaround2::AllowSurplusBoundColumns)) {
        return fail(Error::InvalidDescriptorIndex, FetchMessage::BoundColumnNotInResult);
    }

    // The ARD notes that this statement has checked it. That note, the bind type and the offset
    // are what `bindingsAreCurrent` compares.
    ard.addCheckedStatement(statement);
    ard_ = &ard;
    bindType_ = ard.bindType;
    bindOffset_ = ard.bindOffset();
    return Status::Ok;
}

Status FetchPlan::checkBinding(BaseStatement& statement, const PlannedBinding& binding) {
    const PlannedColumn& column = columns_[binding.column];
    // The default C type suits its column by definition and needs no check.
    if (binding.cType != column.defaultCType) {
        RETURN_IF_FAILED(checkSqlToCConversion(binding.column, column.sqlType, binding.cType));
    }
    return currentRowsetSize(statement) == 1 ? statement.checkBoundColumn(binding.column) : Status::Ok;
}

void FetchPlan::makeConverter(BaseStatement& statement, SQLUSMALLINT number, SQLSMALLINT cType) {
    const ConversionContext context = statement.conversionContext();
    if (context.settings->wideCodePage != wideCodePage_ ||
        context.settings->applicationCodePage != applicationCodePage_) {
        wideCodePage_ = context.settings->wideCodePage;
        applicationCodePage_ = context.settings->applicationCodePage;
        // All converters are dropped, not just this column's. The plan remembers one pair of code
        // pages, so the others would pass for current although they were made with the old pair.
        for (PlannedColumn& column : columns_) {
            column.converterCType.reset();
        }
    }
    columns_[number].converter = SqlToCConverter(context, statement.ird().record(number).description(number), cType);
    columns_[number].converterCType = cType;
}

Status FetchPlan::getDataExtensions(BaseStatement& statement, std::uint32_t& extensions) {
    // The connection is asked once for each plan. A failed request stores nothing, so the next
    // call asks again.
    if (!getDataExtensions_) {
        RETURN_IF_FAILED(statement.connection().getInfoNumber(SQL_GETDATA_EXTENSIONS, extensions));
        getDataExtensions_ = extensions;
    }
    extensions = *getDataExtensions_;
    return Status::Ok;
}

} // namespace vantorel

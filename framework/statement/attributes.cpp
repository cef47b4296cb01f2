/*
 * Reads and changes statement attributes, whose values lie in descriptor header fields, in the
 * statement's options or in the cursor's position. A new value is checked against the connection's
 * maximum, lowered if need be, negotiated and stored last. Defaults that come from the connection
 * join the same path behind a guard for open results. Reading tests for support first and then
 * looks in the descriptors before the options. With failover enabled, attributes that pass through
 * the common path are recorded once they have been set.
 */
#include "framework/statement/attributes.h"

#include "framework/statement/cursor_options.h"
#include "framework/statement/messages.h"

#include <limits>

namespace vantorel {
namespace {

// Lets one getter serve both kinds of field: a pointer passes as it is, and a number travels
// inside the pointer value.
template <typename Field>
SQLPOINTER asAttribute(Field field) {
    if constexpr (std::is_pointer_v<Field>) {
        return field;
    } else {
        return integerAsAttribute(field);
    }
}

/// An attribute that is a header field of one of the statement's descriptors.
struct DescriptorAttribute {
    SQLINTEGER id;
    SQLPOINTER (*get)(BaseStatement& statement);
    void (*set)(BaseStatement& statement, SQLPOINTER value);
};

// Builds a table entry from a member function that gives the descriptor and a pointer to the field
// in it. The lambdas capture nothing, so they convert to the plain function pointers of the entry.
template <auto descriptor, auto field>
constexpr DescriptorAttribute storedIn(SQLINTEGER id) {
    return {id, [](BaseStatement& statement) { return asAttribute((statement.*descriptor)().*field); },
            [](BaseStatement& statement, SQLPOINTER value) {
                // The reference makes the assignment below write into the descriptor itself. The
                // descriptor is fetched at each call, so the entry needs no change when the
                // statement uses another one.
                auto& target = (statement.*descriptor)().*field;
                using Field = std::remove_reference_t<decltype(target)>;
                if constexpr (std::is_pointer_v<Field>) {
                    target = static_cast<Field>(value);
                } else {
                    target = attributeAsInteger(value);
                }
            }};
}

// Operation and status arrays share the field name `arrayStatusPtr` but not the descriptor: the
// application descriptors hold the operation arrays, the implementation descriptors the status
// arrays.
constexpr DescriptorAttribute descriptorAttributes[] = {
    storedIn<&BaseStatement::apd, &BaseAXD::bindOffsetPtr>(SQL_ATTR_PARAM_BIND_OFFSET_PTR),
    storedIn<&BaseStatement::apd, &BaseAXD::bindType>(SQL_ATTR_PARAM_BIND_TYPE),
    storedIn<&BaseStatement::apd, &BaseAXD::arrayStatusPtr>(SQL_ATTR_PARAM_OPERATION_PTR),
    storedIn<&BaseStatement::apd, &BaseAXD::arraySize>(SQL_ATTR_PARAMSET_SIZE),
    storedIn<&BaseStatement::ipd, &BaseIPD::arrayStatusPtr>(SQL_ATTR_PARAM_STATUS_PTR),
    storedIn<&BaseStatement::ipd, &BaseIPD::rowsProcessedPtr>(SQL_ATTR_PARAMS_PROCESSED_PTR),
    storedIn<&BaseStatement::ard, &BaseAXD::bindOffsetPtr>(SQL_ATTR_ROW_BIND_OFFSET_PTR),
    storedIn<&BaseStatement::ard, &BaseAXD::bindType>(SQL_ATTR_ROW_BIND_TYPE),
    storedIn<&BaseStatement::ard, &BaseAXD::arrayStatusPtr>(SQL_ATTR_ROW_OPERATION_PTR),
    storedIn<&BaseStatement::ard, &BaseAXD::arraySize>(SQL_ATTR_ROW_ARRAY_SIZE),
    storedIn<&BaseStatement::ird, &BaseIRD::arrayStatusPtr>(SQL_ATTR_ROW_STATUS_PTR),
    storedIn<&BaseStatement::ird, &BaseIRD::rowsProcessedPtr>(SQL_ATTR_ROWS_FETCHED_PTR),
};

// The result points into the constant table and stays valid; null means that the value lies
// elsewhere.
const DescriptorAttribute* findDescriptorAttribute(SQLINTEGER id) {
    for (const DescriptorAttribute& attribute : descriptorAttributes) {
        if (attribute.id == id) {
            return &attribute;
        }
    }
    return nullptr;
}

bool isStatusArray(SQLINTEGER attribute) {
    return attribute == SQL_ATTR_PARAM_OPERATION_PTR || attribute == SQL_ATTR_PARAM_STATUS_PTR ||
           attribute == SQL_ATTR_ROW_OPERATION_PTR || attribute == SQL_ATTR_ROW_STATUS_PTR;
}

// Sizes for which `checkStmtAttrValue` refuses 0 instead of adjusting it.
bool isArraySize(SQLINTEGER attribute) {
    return attribute == SQL_ATTR_ROW_ARRAY_SIZE || attribute == SQL_ROWSET_SIZE || attribute == SQL_ATTR_PARAMSET_SIZE;
}

// While a result with columns is there, a connection default may not change these.
bool shapesCursor(SQLINTEGER attribute) {
    return attribute == SQL_ATTR_CURSOR_TYPE || attribute == SQL_ATTR_CONCURRENCY ||
           attribute == SQL_ATTR_CURSOR_SCROLLABLE || attribute == SQL_ATTR_CURSOR_SENSITIVITY;
}

// The argument becomes a `BaseDescriptor` before its address is taken. That matters because
// `checkStmtAttrValue` casts a handle back to exactly this type.
SQLPOINTER handleOf(BaseDescriptor& descriptor) {
    return &descriptor;
}

SQLULEN optionValue(const BaseStmtOptions& options, SQLINTEGER attribute) {
    switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT:
        return options.queryTimeout;
    case SQL_ATTR_MAX_ROWS:
        return options.maxRows;
    case SQL_ATTR_NOSCAN:
        return options.noScan;
    case SQL_ATTR_MAX_LENGTH:
        return options.maxLength;
    case SQL_ATTR_ASYNC_ENABLE:
        return options.asyncEnable;
    case SQL_ATTR_CURSOR_TYPE:
        return options.cursorType;
    case SQL_ATTR_CONCURRENCY:
        return options.concurrency;
    case SQL_ATTR_KEYSET_SIZE:
        return options.keysetSize;
    case SQL_ROWSET_SIZE:
        return options.rowsetSize;
    case SQL_ATTR_RETRIEVE_DATA:
        return options.retrieveData;
    case SQL_ATTR_USE_BOOKMARKS:
        return options.useBookmarks;
    case SQL_ATTR_CURSOR_SCROLLABLE:
        // Derived from the cursor type, so the two cannot disagree: forward-only gives 0,
        // SQL_NONSCROLLABLE, and any other type gives 1, SQL_SCROLLABLE.
        return options.cursorType != SQL_CURSOR_FORWARD_ONLY;
    case SQL_ATTR_CURSOR_SENSITIVITY:
        return options.cursorSensitivity;
    case SQL_ATTR_METADATA_ID:
        return options.metadataId;
    default:
        return 0;
    }
}

SQLPOINTER getValue(BaseStatement& statement, SQLINTEGER attribute) {
    // Has to precede the table, which would answer for the same attributes with the descriptor's
    // pointer.
    if (statement.cursor.usesExtendedFetch && isStatusArray(attribute)) {
        return statement.cursor.extendedFetchStatuses;
    }
    if (const DescriptorAttribute* stored = findDescriptorAttribute(attribute)) {
        return stored->get(statement);
    }
    switch (attribute) {
    case SQL_ATTR_APP_ROW_DESC:
        return handleOf(statement.ard());
    case SQL_ATTR_APP_PARAM_DESC:
        return handleOf(statement.apd());
    case SQL_ATTR_IMP_ROW_DESC:
        return handleOf(statement.ird());
    case SQL_ATTR_IMP_PARAM_DESC:
        return handleOf(statement.ipd());
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
        return statement.options.fetchBookmark;
    default:
        return integerAsAttribute(optionValue(statement.options, attribute));
    }
}

void setValue(BaseStatement& statement, SQLINTEGER attribute, SQLULEN value) {
    if (const DescriptorAttribute* stored = findDescriptorAttribute(attribute)) {
        stored->set(statement, integerAsAttribute(value));
    } else if ((attribute == SQL_ATTR_KEYSET_SIZE || attribute == SQL_ATTR_SIMULATE_CURSOR) && value != 0) {
        warn(Error::OptionValueChanged);
    } else if (attribute == SQL_ATTR_QUERY_TIMEOUT && statement.connection().options.timeouts.queryDisabled) {
        // A disabled query timeout is dropped without a warning, so the application sees success
        // and the option keeps its value.
        return;
    }
    // Also reached after a descriptor field was stored and after the warning, so the options
    // receive those values too.
    statement.options.set(attribute, value);
}

/// The largest value of an attribute, 0 for any; nothing after a failure.
std::optional<SQLULEN> maximumOf(const BaseConnection& connection, SQLINTEGER attribute) {
    const bool isRefused = attribute == SQL_ATTR_ASYNC_ENABLE && connection.driver.refusesAsync;
    const std::optional<SQLULEN> maximum = isRefused ? std::nullopt : connection.checkStmtAttr(attribute);
    if (!maximum) {
        // Posted here, so callers just return a failure and add no diagnostic of their own.
        postError(Error::NotImplemented);
    }
    return maximum;
}

// Tells two cases apart: without an open cursor on a rowset the state is wrong, while a deleted,
// missing or failed row within the rowset makes the position wrong.
Status checkCurrentRow(const BaseStatement& statement) {
    if (statement.state() != StatementState::CursorOpen || !statement.cursor.isOnRowset()) {
        return fail(Error::InvalidCursorState);
    }
    const SQLUSMALLINT status = statement.getRowStatus(statement.cursor.rowsetIndex);
    const bool isThere = status != SQL_ROW_DELETED && status != SQL_ROW_NOROW && status != SQL_ROW_ERROR;
    return isThere ? Status::Ok : fail(Error::InvalidCursorPosition);
}

Status getPosition(BaseStatement& statement, SQLINTEGER attribute, SQLPOINTER value) {
    RETURN_IF_FAILED(checkCurrentRow(statement));
    if (attribute == SQL_GET_BOOKMARK) {
        if (statement.options.useBookmarks == SQL_UB_OFF) {
            return fail(Error::AttributeCannotBeSetNow);
        }
        // An emulated bookmark is simply the row number, so that case goes on to the store below.
        // Otherwise the ordinary attribute function answers.
        if (!statement.cursorFeatures().has(CursorFeature::EmulatedBookmarks)) {
            return statement.getStmtAttrValue(attribute, value);
        }
    }
    if (value != nullptr) {
        storeUnaligned(value, statement.cursor.currentRow());
    }
    return Status::Ok;
}

Status reportResultRowCount(BaseStatement& statement, SQLPOINTER target) {
    if (target == nullptr) {
        return fail(Error::InvalidNullPointer);
    }
    if (statement.state() != StatementState::CursorOpen) {
        return fail(Error::InvalidCursorState);
    }
    SQLLEN rows = 0;
    RETURN_IF_FAILED(statement.getResultRowCount(rows));
    // The target has 32 bits, so larger counts are capped: 3000000000 rows are reported as
    // 2147483647, where a bare cast would give a negative number.
    storeUnaligned(target, static_cast<SQLINTEGER>(std::min<SQLLEN>(rows, std::numeric_limits<SQLINTEGER>::max())));
    return Status::Ok;
}

} // namespace

Status checkStaticResult(const BaseStatement& statement) {
    if (statement.options.cursorType != SQL_CURSOR_STATIC) {
        return fail(Error::General, StatementMessage::StaticCursorRequired);
    }
    const StatementState state = statement.state();
    // Executed is enough; the cursor need not be open yet.
    return state == StatementState::Executed || state == StatementState::CursorOpen ? Status::Ok
                                                                                    : fail(Error::InvalidCursorState);
}

Status BaseStatement::getStmtAttrValue(SQLINTEGER attribute, SQLPOINTER value) {
    // An unsupported attribute fails even if the caller passes no buffer, so a null `value` merely
    // asks for support.
    if (!maximumOf(connection(), attribute)) {
        return Status::Failed;
    }
    if (value != nullptr) {
        // SQLULEN, the type of every number among the attributes, is as wide as a pointer.
        storeUnaligned(value, getValue(*this, attribute));
    }
    return Status::Ok;
}

Status BaseStatement::setApplicationDescriptor(SQLINTEGER attribute, BaseDescriptor* descriptor) {
    const bool isRow = attribute == SQL_ATTR_APP_ROW_DESC;
    // Refuses an implicit descriptor unless it is this statement's own for the same role. Even the
    // statement's implicit row descriptor cannot serve for its parameters.
    if (descriptor != nullptr && descriptor->isAutoAllocated() &&
        descriptor != (isRow ? implicitArd_ : implicitApd_).get()) {
        return fail(Error::RowValueOutOfRange);
    }
    // A null handle brings back the implicit descriptor. The cast relies on the test above, which
    // lets through only explicitly allocated descriptors and the implicit one of this role.
    useDescriptor(isRow ? ard_ : apd_,
                  descriptor != nullptr ? static_cast<BaseAXD&>(*descriptor) : *(isRow ? implicitArd_ : implicitApd_));
    return Status::Ok;
}

Status BaseStatement::checkStmtAttrValue(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER /*length*/) {
    const std::optional<SQLULEN> maximum = maximumOf(connection(), attribute);
    if (!maximum) {
        return Status::Failed;
    }
    // Handles leave here, before the value is taken for a number and compared with a maximum.
    if (attribute == SQL_ATTR_APP_ROW_DESC || attribute == SQL_ATTR_APP_PARAM_DESC) {
        return setApplicationDescriptor(attribute, static_cast<BaseDescriptor*>(value));
    }
    SQLULEN number = attributeAsInteger(value);
    if (number == 0 && isArraySize(attribute)) {
        return fail(Error::InvalidAttributeValue);
    }
    // A maximum of 0 sets no limit. With a maximum of 1000, a request for 5000 continues as 1000
    // with a warning, and the negotiation below starts from the lowered number.
    if (*maximum != 0 && number > *maximum) {
        warn(Error::OptionValueChanged);
        number = *maximum;
    }
    RETURN_IF_FAILED(connection().negotiateStmtAttr(attribute, options, number));
    // Both choices call this function again for the cursor type or the concurrency. Those
    // attributes take neither branch, so the nesting ends there.
    if (attribute == SQL_ATTR_CURSOR_SCROLLABLE) {
        RETURN_IF_FAILED(chooseScrollableCursor(*this, number != SQL_NONSCROLLABLE));
    } else if (attribute == SQL_ATTR_CURSOR_SENSITIVITY) {
        RETURN_IF_FAILED(chooseCursorOfSensitivity(*this, number));
    }
    // Comes last, so a failure above leaves this attribute's stored value alone.
    setValue(*this, attribute, number);
    return Status::Ok;
}

Status BaseStatement::onConnectionDefault(SQLINTEGER attribute, SQLULEN value) {
    // The driver manager guards an open result only against calls on the statement itself.
    const bool hasRun = state_ == StatementState::Executed || state_ == StatementState::CursorOpen;
    if (hasRun && result.columnCount != 0 && shapesCursor(attribute)) {
        // Repeating the present value is harmless and succeeds; only a real change is refused.
        return value == optionValue(options, attribute) ? Status::Ok : fail(Error::InvalidCursorState);
    }
    return checkStmtAttrValue(attribute, integerAsAttribute(value), 0);
}

SQLRETURN BaseStatement::sqlGetStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                        SQLINTEGER* /*length*/) {
    return runApi(SQL_API_SQLGETSTMTOPTION, [&] {
        prepareAttributeBuffer(attribute, value, bufferLength);
        // These two depend on the current row, so they go through the cursor checks instead of
        // straight to the stored values.
        const bool isPosition = attribute == SQL_GET_BOOKMARK || attribute == SQL_ATTR_ROW_NUMBER;
        return isPosition ? getPosition(*this, attribute, value) : getStmtAttrValue(attribute, value);
    });
}

SQLRETURN BaseStatement::sqlSetStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return runApi(SQL_API_SQLSETSTMTATTR, [&] {
        // Here `value` is an output address, and nothing is set or recorded.
        if (attribute == attributeResultRowCount) {
            return reportResultRowCount(*this, value);
        }
        if (isFileAttribute(attribute)) {
            return setFileAttribute(*this, attribute, value, length);
        }
        if (attribute == attributeResultCacheMode) {
            // Checked before the assignment, so the mode keeps its value if there is no static
            // result.
            RETURN_IF_FAILED(checkStaticResult(*this));
            resultCacheMode = attributeAsInteger(value);
        } else {
            RETURN_IF_FAILED(checkStmtAttrValue(attribute, value, length));
        }
        if (connection().options.failover.enabled()) {
            // Only successful settings get here. What is recorded is the value that the caller
            // passed, not a lowered one.
            recordAttribute(attribute, value, length);
        }
        return Status::Ok;
    });
}

} // namespace vantorel

// The statement object: its making, its descriptors and its attributes.

#include "tds/statement/statement.h"

#include "tds/packet/packet_reader.h"
#include "tds/packet/spooled_reply.h"
#include "tds/readers/variant_reader.h"
#include "tds/statement/messages.h"

#include <limits>

namespace vantorel {
namespace {

/// Attributes of the server's own that the driver accepts with one value only.
struct FixedAttribute {
    SQLINTEGER attribute;
    SQLULEN value;
    StatementMessage notice;
};

constexpr SQLSMALLINT sqlVariantType = -150;
constexpr SQLINTEGER attributeRegionalFormats = 1229;
constexpr SQLINTEGER attributeDateParameters = 1232;
constexpr SQLINTEGER attributeNameScope = 1237;

constexpr FixedAttribute fixedAttributes[] = {
    {attributeRegionalFormats, 0, StatementMessage::RegionalFormatsOff},
    {attributeDateParameters, 1, StatementMessage::DateParametersOn},
    {attributeNameScope, 0, StatementMessage::NameScopeTable},
};

/// The attributes that shape a server cursor. Scrollability is left out: the framework keeps no value of its own for
/// it, only the cursor type that it chooses from it.
bool shapesServerCursor(SQLINTEGER attribute) {
    return attribute == SQL_ATTR_CURSOR_TYPE || attribute == SQL_ATTR_CONCURRENCY ||
           attribute == SQL_ATTR_CURSOR_SENSITIVITY;
}

} // namespace

SswpStatement::SswpStatement(BaseConnection& connection, TdsEngineConnection& engine)
    : BaseStatement(connection), TdsStatementBinding(static_cast<BaseStatement&>(*this)), engine_(&engine) {
    reader = &engine.packetReader();
}

SswpStatement::~SswpStatement() {
    if (isActive()) {
        engine_->pendingStatement = nullptr;
    }
    const void* self = static_cast<TdsEngineStatement*>(this);
    engine_->lastRequester.compare_exchange_strong(self, nullptr);
}

Status SswpStatement::postCreate() {
    return BaseStatement::postCreate();
}

bool SswpStatement::readsSpool() const {
    return spool_ != nullptr && reader == spool_.get();
}

std::unique_ptr<BaseIRD> SswpStatement::createIRD() {
    return makeDescriptor<SswpIRD>(connection(), *this);
}

std::unique_ptr<BaseIPD> SswpStatement::createIPD() {
    return makeDescriptor<SswpIPD>(connection(), *this);
}

std::unique_ptr<BaseCofC> SswpStatement::createCofC() {
    return std::make_unique<SswpCofC>(connection());
}

Status SswpStatement::setReadBufferTarget(BaseConnection& replacement) {
    RETURN_IF_FAILED(BaseStatement::setReadBufferTarget(replacement));
    // The replacement is a connection of this driver, which is its own engine connection.
    auto& engine = dynamic_cast<TdsEngineConnection&>(replacement);
    if (isActive()) {
        engine_->pendingStatement = nullptr;
    }
    const void* self = static_cast<TdsEngineStatement*>(this);
    engine_->lastRequester.compare_exchange_strong(self, nullptr);
    // Requests go out, and replies come in, on the replacement's session from now on.
    engine_ = &engine;
    if (!readsSpool()) {
        reader = &engine.packetReader();
    }
    return Status::Ok;
}

Status SswpStatement::getDriverColumnAttr(SQLUSMALLINT number, SQLUSMALLINT field, BaseOutString& text, SQLLEN* value) {
    // The attributes of a sql_variant value come from the value of the current row.
    if (number >= 1 && number <= result.columnCount && sswpIrd().record(number).type == sqlVariantType) {
        if (const auto* variant = dynamic_cast<const VariantDataReader*>(sswpIrd().record(number).value.reader.get())) {
            std::int32_t answer = 0;
            if (succeeded(variant->variantAttribute(field, answer))) {
                if (value != nullptr) {
                    *value = answer;
                }
                return Status::Ok;
            }
        }
    }
    return BaseStatement::getDriverColumnAttr(number, field, text, value);
}

Status SswpStatement::checkStmtAttrValue(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    const auto number = reinterpret_cast<SQLULEN>(value);
    if (attribute == SQL_ATTR_MAX_ROWS) {
        // A value that is negative as a 32-bit number would be taken as no limit by SET ROWCOUNT.
        const auto asSigned = static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
        if (asSigned < 0 || number > static_cast<SQLULEN>(std::numeric_limits<std::int32_t>::max())) {
            warn(Error::OptionValueChanged);
            const SQLULEN largest = std::numeric_limits<std::int32_t>::max();
            maxRows = std::numeric_limits<std::int32_t>::max();
            return BaseStatement::checkStmtAttrValue(attribute, reinterpret_cast<SQLPOINTER>(largest), length);
        }
        maxRows = asSigned;
        return BaseStatement::checkStmtAttrValue(attribute, value, length);
    }
    if (shapesServerCursor(attribute) && engine_->statementOptions.enableScrollableCursors != 0) {
        // The server takes any kind and concurrency of cursor; a server that cannot give one says so at the open.
        options.set(attribute, number);
        return Status::Ok;
    }
    for (const FixedAttribute& fixed : fixedAttributes) {
        if (fixed.attribute == attribute) {
            if (number != fixed.value) {
                postWarning(Error::OptionValueChanged);
                appendTextToLastError(fixed.notice);
            }
            return Status::Ok;
        }
    }
    return BaseStatement::checkStmtAttrValue(attribute, value, length);
}

} // namespace vantorel

// The session as the application finds it: packages, function path, schema, client registers, and the connection
// attributes that the server keeps.

#include "drda/connection/connection.h"
#include "drda/connection/messages.h"
#include "drda/statement/query_request.h"
#include "drda/statement/statement_request.h"
#include "drda/types/system_schema.h"
#include "framework/diag/errors.h"
#include "support/base/memory.h"
#include "support/base/scope_exit.h"
#include "support/config/profile.h"

#include <algorithm>

namespace vantorel {
namespace {

/// The server's SQLCODE for a package that it does not know.
constexpr std::int32_t packageNotFound = -805;
/// The server's SQLCODE for a missing authority.
constexpr std::int32_t notAuthorized = -551;

constexpr std::uint16_t hostraAccountingWidth = 9;

/// A string literal of SQL: the text between apostrophes, each apostrophe in it doubled.
std::u16string sqlLiteral(std::u16string_view text) {
    std::u16string literal(1, u'\'');
    for (const char16_t unit : text) {
        literal += unit;
        if (unit == u'\'') {
            literal += u'\'';
        }
    }
    literal += u'\'';
    return literal;
}

bool holdsNativeError(ZoErrorList& list, std::int32_t nativeError) {
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (const ZoError* error = list.getNodeAtPos(index); error != nullptr && error->nativeError() == nativeError) {
            return true;
        }
    }
    return false;
}

Status runImmediate(DrdaCommunication& communication, std::u16string_view text, bool set) {
    DrdaStatementRequest request(communication);
    RETURN_IF_FAILED(set ? request.writeExecuteSet(text) : request.writeExecuteImmediate(text));
    RETURN_IF_FAILED(request.sendAndReceive());
    return request.processReply();
}

/// Moves what a private list collected to the list that was current before it.
void postOnOuterList(ZoErrorList* outer, ZoErrorList& inner) {
    if (outer != nullptr) {
        outer->moveErrorsFromList(inner);
    }
}

struct ClientRegister {
    std::u16string NrqSettings::*value;
    std::u16string_view statement;
};

constexpr ClientRegister clientRegisters[] = {
    {&NrqSettings::clientUser, u"SET CLIENT USERID "},
    {&NrqSettings::clientHostName, u"SET CLIENT WRKSTNNAME "},
    {&NrqSettings::applicationName, u"SET CLIENT APPLNAME "},
    {&NrqSettings::accountingInfo, u"SET CLIENT ACCTNG "},
};

} // namespace

void NrqConnection::ensureSection() {
    if (communication.freeSections.empty()) {
        communication.freeSections.push_back(1);
    }
}

Status NrqConnection::setUpSession() {
    bool mustCreate = false;
    RETURN_IF_FAILED(sizeSectionStack(mustCreate));
    if (mustCreate) {
        ZoErrorList* const outer = ZoErrorKeeper::currentList();
        PrivateErrorList creation;
        if (failed(createPackages())) {
            postOnOuterList(outer, creation);
            return Status::Failed;
        }
        if (session.dataSourceName.size() != 0 && nrq.createPackages) {
            static_cast<void>(
                zoWritePrivateProfileStringW(session.dataSourceName, u"CreatePackages", u"0", u".odbc.ini"));
        }
    }
    if (mustCreate) {
        warn(Error::GeneralWarning, NrqConnectionMessage::PackagesCreated,
             static_cast<std::int32_t>(communication.freeSections.size()));
    }
    if (!nrq.currentFunctionPath.empty()) {
        ignoreOutcome(setCurrentPath(nrq.currentFunctionPath));
    }
    constexpr std::uint16_t schemaVersion = 5;
    constexpr std::uint16_t schemaRelease = 20;
    const ServerProfile& profile = communication.profile;
    if (!nrq.alternateId.empty()) {
        RETURN_IF_FAILED(setCurrentSchema(nrq.alternateId));
    } else if (profile.isMidra() && (profile.version > schemaVersion ||
                                     (profile.version == schemaVersion && profile.release >= schemaRelease))) {
        if (!communication.collection.empty()) {
            RETURN_IF_FAILED(setCurrentSchema(communication.collection));
        }
    }
    if (!nrq.clientUser.empty() || !nrq.applicationName.empty() || !nrq.clientHostName.empty() ||
        !nrq.accountingInfo.empty()) {
        setClientRegisters();
    }
    return Status::Ok;
}

Status NrqConnection::sizeSectionStack(bool& mustCreate) {
    mustCreate = nrq.createPackages;
    if (mustCreate || (!communication.freeSections.empty() && !nrq.validatePackage) || packageService == nullptr) {
        return Status::Ok;
    }
    bool exist = false;
    std::uint32_t sections = 0;
    RETURN_IF_FAILED(packageService->validate(*this, exist, sections));
    if (!exist) {
        mustCreate = true;
        return Status::Ok;
    }
    if (sections == 0) {
        return Status::Ok;
    }
    const auto room = static_cast<std::uint32_t>(communication.freeSections.size());
    if (room != 0 && sections < room) {
        warn(Error::GeneralWarning, NrqConnectionMessage::PackageSectionsFewer, static_cast<std::int32_t>(sections),
             static_cast<std::int32_t>(room));
    }
    constexpr std::uint32_t largestSections = 65535;
    fillFreeSections(communication, static_cast<std::uint16_t>(std::min(sections, largestSections)));
    return Status::Ok;
}

Status NrqConnection::createPackages() {
    if (packageService == nullptr) {
        return fail(Error::NotImplemented);
    }
    constexpr std::uint16_t bindSqlamLevel = 6;
    const ServerProfile& profile = communication.profile;
    const bool bindLogin = profile.isLuw() && communication.sqlamLevel > bindSqlamLevel;
    if (bindLogin) {
        RETURN_IF_FAILED(logOnAgain(/*bindLogin=*/true));
    }
    NrqBindRequest request{.sections = static_cast<std::uint16_t>(communication.freeSections.size()),
                           .collection = communication.packageCollection,
                           .owner = nrq.packageOwner,
                           .namePrefix = nrq.packageNamePrefix};
    const ScopeExit wipe(
        [&request] { ramWipe(request.qualifier.data(), request.qualifier.size() * sizeof(char16_t)); });
    request.qualifier = nrq.alternateId.empty() ? plainUserName : nrq.alternateId;
    const ErrorMark mark;
    if (failed(packageService->bind(*this, request))) {
        if (ZoErrorList* list = ZoErrorKeeper::currentList();
            list != nullptr && holdsNativeError(*list, notAuthorized)) {
            return Status::Failed;
        }
        mark.removeSince();
        request.replace = false;
        RETURN_IF_FAILED(packageService->bind(*this, request));
    }
    if (bindLogin) {
        RETURN_IF_FAILED(logOnAgain(/*bindLogin=*/false));
    }
    if (nrq.grantExecute) {
        ignoreOutcome(packageService->grantExecute(*this));
    }
    return Status::Ok;
}

Status NrqConnection::setCurrentPath(std::u16string_view path) {
    if (path.empty()) {
        return Status::Ok;
    }
    bool missingPackage = false;
    bool pathTaken = false;
    if (path.size() <= largestFunctionPath) {
        ensureSection();
        PrivateErrorList attempt;
        if (succeeded(runImmediate(communication, u"SET CURRENT PATH = " + sqlLiteral(path), /*set=*/false))) {
            std::optional<std::u16string> current;
            missingPackage = failed(queryValue(u"values(current_path)", current));
            pathTaken = current && current->find(path) != std::u16string::npos;
        } else {
            missingPackage = holdsNativeError(attempt, packageNotFound);
        }
    }
    if (!pathTaken) {
        warn(Error::GeneralWarning, NrqConnectionMessage::SessionSettingFailed, std::u16string_view(u"CURRENT PATH"));
    }
    return missingPackage ? Status::Failed : Status::Ok;
}

Status NrqConnection::setCurrentSchema(std::u16string_view schema) {
    const bool sqlId = communication.profile.isHostra() && nrq.useSqlIdForAlternateId;
    const std::u16string text = (sqlId ? u"SET CURRENT SQLID = " : u"SET CURRENT SCHEMA = ") + sqlLiteral(schema);
    return runImmediate(communication, text, /*set=*/false);
}

void NrqConnection::setClientRegisters() {
    constexpr std::uint16_t firstRegisterLevel = 6;
    if (communication.sqlamLevel < firstRegisterLevel) {
        return;
    }
    ensureSection();
    bool allSet = true;
    {
        PrivateErrorList attempt;
        for (const ClientRegister& entry : clientRegisters) {
            std::u16string value = nrq.*entry.value;
            if (value.empty()) {
                continue;
            }
            if (entry.value == &NrqSettings::accountingInfo && communication.profile.isHostra() &&
                value.size() < hostraAccountingWidth) {
                value.resize(hostraAccountingWidth, u' ');
            }
            if (failed(runImmediate(communication, std::u16string(entry.statement) + sqlLiteral(value),
                                    /*set=*/true))) {
                allSet = false;
                break;
            }
        }
    }
    if (!allSet) {
        warn(Error::GeneralWarning, NrqConnectionMessage::SessionSettingFailed,
             std::u16string_view(u"ClientUserId or ClientHostName or ApplName or ClientAcctInfo"));
    }
}

Status NrqConnection::queryValue(std::u16string_view text, std::optional<std::u16string>& value) {
    value.reset();
    ensureSection();
    PrivateErrorList attempt;
    DrdaQueryStatementRequest query(communication);
    query.commitFollows = false;
    const auto run = [&query]() {
        RETURN_IF_FAILED(query.sendAndReceive());
        return query.processReply();
    };
    Status outcome = query.writePrepareRequest(text, true, true, false, false);
    outcome = succeeded(outcome) ? run() : outcome;
    if (succeeded(outcome)) {
        query.writeBuffer.clear();
        outcome = query.writeExecuteRequest(nullptr, false, false);
        outcome = succeeded(outcome) ? run() : outcome;
    }
    bool available = false;
    if (succeeded(outcome) && query.firstResultSet) {
        DrdaResultSetRequest& rows = *query.firstResultSet;
        outcome = rows.fetchRow(&available);
        if (succeeded(outcome) && available && !rows.columns.empty()) {
            outcome = rows.readColumnValues(0);
            const DrdaDescriptor& column = *rows.columns[0];
            if (succeeded(outcome) && !column.isNull) {
                std::u16string decoded;
                if (succeeded(readBuffer.text().decode(column.bufferedValue(), column.ccsid, decoded))) {
                    value = std::move(decoded);
                }
            }
        }
        ignoreOutcome(rows.close());
    }
    if (failed(outcome)) {
        return holdsNativeError(attempt, packageNotFound) ? Status::Failed : Status::Ok;
    }
    return Status::Ok;
}

void NrqConnection::setDefaultCatalogSchema() {
    const ServerProfile& profile = communication.profile;
    nrq.catalogSchema = profile.isHostra() ? u"SYSKELVOR" : profile.isMidra() ? u"QSYS2" : u"SYSCAT";
}

bool NrqConnection::namedByDatabase() const {
    return nrq.namedByDatabase;
}

// The connection attributes that the server keeps.

Status NrqConnection::setAutocommit(bool on) {
    if (!on) {
        communication.autocommit = false;
        return Status::Ok;
    }
    if (!communication.autocommit) {
        // The open unit of work is committed first; when that fails, autocommit stays off.
        RETURN_IF_FAILED(endTransaction(TransactionEnd::Commit));
        communication.autocommit = true;
    }
    return Status::Ok;
}

Status NrqConnection::setIsolation(SQLUINTEGER level) {
    const std::optional<NrqIsolation> isolation = nrqIsolationOfOdbc(level);
    if (!isolation) {
        return Status::Failed;
    }
    communication.packageName = nrqPackageName(nrq.packageNamePrefix, *isolation);
    return Status::Ok;
}

Status NrqConnection::setDriverConnectAttr(SQLINTEGER attribute, const AttributeValue& value) {
    switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT:
        RETURN_IF_FAILED(setAutocommit(value.integer32() != SQL_AUTOCOMMIT_OFF));
        break;
    case SQL_ATTR_TXN_ISOLATION:
        RETURN_IF_FAILED(setIsolation(value.integer32()));
        break;
    default:
        break;
    }
    return BaseConnection::setDriverConnectAttr(attribute, value);
}

Status NrqConnection::getDriverConnectAttr(SQLINTEGER attribute, const BaseOutString& out) {
    switch (attribute) {
    case SQL_ATTR_TXN_ISOLATION: {
        const std::optional<SQLUINTEGER> level = nrqPackageIsolation(communication.packageName);
        if (!level) {
            return Status::Failed;
        }
        out.setFixed(SQLUINTEGER{*level});
        return Status::Ok;
    }
    case SQL_ATTR_CONNECTION_DEAD: {
        const ZoTCPIP* const transport = socket.transport();
        const bool dead = transport == nullptr || !transport->connected();
        out.setFixed(static_cast<SQLUINTEGER>(dead ? SQL_CD_TRUE : SQL_CD_FALSE));
        return Status::Ok;
    }
    default:
        return BaseConnection::getDriverConnectAttr(attribute, out);
    }
}

} // namespace vantorel

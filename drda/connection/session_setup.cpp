// The session as the application finds it: packages, function path, schema, client registers, and the connection
// attributes that the server keeps.

#include "drda/connection/connection.h"
#include "drda/connection/messages.h"
#include "drda/sql/statement_text.h"
#include "drda/statement/query_request.h"
#include "drda/statement/statement_request.h"
#include "drda/types/system_schema.h"
#include "framework/diag/errors.h"
#include "support/config/profile.h"

#include <algorithm>
#include <vector>

namespace vantorel {
namespace {

/// The server's SQLCODE for a package that it does not know.
constexpr std::int32_t packageNotFound = -805;

constexpr std::uint16_t hostraAccountingWidth = 9;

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

/// The schema names of a function path, in their order: separated by commas, blanks around them dropped, a name
/// between double quotes taken as it stands (a doubled quote in it as one) and any other in upper case, as the server
/// folds an ordinary identifier.
std::vector<std::u16string> pathNames(std::u16string_view path) {
    std::vector<std::u16string> names;
    std::size_t position = 0;
    const auto skipBlanks = [&] {
        while (position < path.size() && path[position] == u' ') {
            ++position;
        }
    };
    while (position <= path.size()) {
        skipBlanks();
        std::u16string name;
        if (position < path.size() && path[position] == u'"') {
            for (++position; position < path.size(); ++position) {
                if (path[position] == u'"') {
                    if (position + 1 >= path.size() || path[position + 1] != u'"') {
                        ++position;
                        break;
                    }
                    ++position;
                }
                name += path[position];
            }
            skipBlanks();
        } else {
            for (; position < path.size() && path[position] != u','; ++position) {
                const char16_t unit = path[position];
                name += unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
            }
            while (!name.empty() && name.back() == u' ') {
                name.pop_back();
            }
        }
        names.push_back(std::move(name));
        if (position >= path.size() || path[position] != u',') {
            break;
        }
        ++position;
    }
    return names;
}

/// Whether the server's current path holds every schema of the path that was set.
bool pathHolds(std::u16string_view current, std::u16string_view path) {
    const std::vector<std::u16string> held = pathNames(current);
    const std::vector<std::u16string> wanted = pathNames(path);
    return std::ranges::all_of(
        wanted, [&held](const std::u16string& name) { return std::ranges::find(held, name) != held.end(); });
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

Status NrqConnection::setUpSession(SessionSetUp kind) {
    bool mustCreate = false;
    ZoErrorList checkFailures;
    RETURN_IF_FAILED(sizeSectionStack(mustCreate, checkFailures));
    if (mustCreate) {
        ZoErrorList* const outer = ZoErrorKeeper::currentList();
        PrivateErrorList creation;
        if (failed(createPackages())) {
            // A check that failed for want of packages says nothing; one that failed for another reason (a server
            // without the catalog that it reads) tells why the creation failed too.
            postOnOuterList(outer, checkFailures);
            postOnOuterList(outer, creation);
            return Status::Failed;
        }
        if (session.dataSourceName.size() != 0 && nrq.createPackages) {
            static_cast<void>(
                zoWritePrivateProfileStringW(session.dataSourceName, u"CreatePackages", u"0", u".odbc.ini"));
        }
    }
    if (kind == SessionSetUp::Connect) {
        connectCreatedPackages_ = mustCreate;
    }
    // A pooled session's saved warnings already tell its user that the packages were created.
    if (mustCreate && !(kind == SessionSetUp::PoolReset && connectCreatedPackages_)) {
        warn(Error::GeneralWarning, NrqConnectionMessage::PackagesCreated,
             static_cast<std::int32_t>(communication.freeSections.size()));
    }
    if (!nrq.currentFunctionPath.empty()) {
        setCurrentPath(nrq.currentFunctionPath);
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

void NrqConnection::setCurrentPath(std::u16string_view path) {
    if (path.empty()) {
        return;
    }
    bool pathTaken = false;
    if (path.size() <= largestFunctionPath) {
        ensureSection();
        PrivateErrorList attempt;
        if (succeeded(runImmediate(communication, u"SET CURRENT PATH = " + nrqStringLiteral(path), /*set=*/false))) {
            std::optional<std::u16string> current;
            ignoreOutcome(queryValue(u"values(current_path)", current));
            pathTaken = current && catchOutOfMemory(false, [&] { return pathHolds(*current, path); });
        }
    }
    if (!pathTaken) {
        warn(Error::GeneralWarning, NrqConnectionMessage::SessionSettingFailed, std::u16string_view(u"CURRENT PATH"));
    }
}

Status NrqConnection::setCurrentSchema(std::u16string_view schema) {
    const bool sqlId = communication.profile.isHostra() && nrq.useSqlIdForAlternateId;
    const std::u16string text = (sqlId ? u"SET CURRENT SQLID = " : u"SET CURRENT SCHEMA = ") + nrqStringLiteral(schema);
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
            if (failed(runImmediate(communication, std::u16string(entry.statement) + nrqStringLiteral(value),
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
    Status outcome = query.writePrepareRequest(text, true, query.prepareChain(false, false), false);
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
    nrq.catalogSchema = nrqDefaultCatalogSchema(communication.profile);
}

bool NrqConnection::namedByDatabase() const {
    return nrq.namedByDatabase;
}

bool NrqConnection::catalogListsKeyColumns() const {
    return namedByDatabase() && !communication.profile.isHostra() && !communication.profile.isMidra();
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
            return fail(Error::General);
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

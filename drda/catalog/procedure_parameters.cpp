// The parameters of a called procedure read from the server's catalog, for a server that runs a CALL without
// describing the procedure's parameters: text declared with CCSID 65535 is then sent in the CharsetFor65535 CCSID.

#include "drda/catalog/catalog_context.h"
#include "drda/catalog/procedure_name.h"
#include "drda/catalog/query_row.h"
#include "drda/connection/connection.h"
#include "drda/query/statement.h"
#include "drda/types/ccsid_map.h"
#include "drda/types/type_tables.h"
#include "framework/catalog/messages.h"
#include "framework/convert/text_conversion.h"
#include "support/codepage/code_pages.h"
#include "support/errors/errors.h"
#include "support/parse/scanner.h"
#include "support/text/characters.h"

#include <cstring>

namespace vantorel {
namespace {

constexpr std::u16string_view identifierStart = u"#_";
constexpr std::u16string_view identifierPart = u"$#_0123456789";
constexpr std::uint16_t charsetFor65535Ccsid = 65535;
constexpr std::uint8_t ebcdicB = 0xC2;

/// The query's columns.
constexpr std::size_t typeNameColumn = 1;
constexpr std::size_t ccsidColumn = 2;

/// A part of the name as the catalog holds it.
std::u16string catalogSpelling(std::u16string_view part) {
    if (part.size() >= 2 && part.front() == u'"' && part.back() == u'"') {
        std::u16string unquoted;
        const std::u16string_view inner = part.substr(1, part.size() - 2);
        for (std::size_t index = 0; index < inner.size(); ++index) {
            unquoted += inner[index];
            if (inner[index] == u'"' && index + 1 < inner.size() && inner[index + 1] == u'"') {
                ++index;
            }
        }
        return unquoted;
    }
    std::u16string upper(part);
    strUpper(std::span<char16_t>(upper.data(), upper.size()));
    return upper;
}

/// The dots of the name that are outside its quoted parts.
std::vector<std::size_t> dotsOf(std::u16string_view name) {
    std::vector<std::size_t> dots;
    bool quoted = false;
    for (std::size_t index = 0; index < name.size(); ++index) {
        if (name[index] == u'"') {
            quoted = !quoted;
        } else if (name[index] == u'.' && !quoted) {
            dots.push_back(index);
        }
    }
    return dots;
}

} // namespace

std::optional<NrqProcedureName> nrqCalledProcedure(std::u16string_view text) {
    ZoScannerW scanner{ZoSubStringW(text)};
    if (failed(scanner.setValidFirstChars(ZoSubStringW(identifierStart))) ||
        failed(scanner.setValidMiddleChars(ZoSubStringW(identifierPart)))) {
        return std::nullopt;
    }
    ZoTokenW token = scanner.getToken();
    while (token.type != TokenType::End && !(token.type == TokenType::Word && scanner.isEqualCi(token, u"CALL"))) {
        token = scanner.getToken();
    }
    if (token.type == TokenType::End) {
        return std::nullopt;
    }
    token = scanner.getToken();
    if (token.type != TokenType::Word && token.type != TokenType::Quoted) {
        return std::nullopt;
    }
    std::u16string name(token.view());
    for (ZoTokenW next = scanner.getToken(); next.type == TokenType::Period; next = scanner.getToken()) {
        const ZoTokenW part = scanner.getToken();
        name += u'.';
        name += part.view();
    }
    const std::vector<std::size_t> dots = dotsOf(name);
    if (dots.size() > 1) {
        return std::nullopt;
    }
    NrqProcedureName called;
    if (dots.empty()) {
        called.name = catalogSpelling(name);
        return called;
    }
    const std::u16string_view whole(name);
    const std::u16string_view schema = whole.substr(0, dots.front());
    if (!schema.empty()) {
        called.schema = catalogSpelling(schema);
    }
    called.name = catalogSpelling(whole.substr(dots.front() + 1));
    return called;
}

Status NRQStatement::describeProcedureParameters() {
    std::optional<NrqProcedureName> called;
    RETURN_IF_FAILED(catchOutOfMemory(Status::Failed, [&] {
        called = nrqCalledProcedure(text_);
        return Status::Ok;
    }));
    // A name of three parts has no place in the lookup: the procedure is not found.
    if (!called || called->name.empty()) {
        return fail(Error::General, CatalogMessage::ProcedureNotFound);
    }
    if (!called->schema) {
        std::u16string user;
        RETURN_IF_FAILED(getCurrentUserName(user));
        called->schema = catalogSpelling(user);
    }

    // The lookup borrows the query request; the CALL's own state comes back when it ends.
    const std::u16string callText = text_;
    const bool wasQuery = preparedForm_.isQuery;
    const bool wasDescribed = preparedForm_.described;
    const bool wasCall = execute_.isCall;
    const bool asynchronous = options.asyncEnable;
    const NrqCatalogExpansion callCatalog = catalog;
    options.asyncEnable = false;
    catalog = {};
    Status status = catchOutOfMemory(Status::Failed, [&] {
        return runCatalogQuery(nrqProcedureParametersQuery(nrqCatalogServerOf(*this), *called->schema, called->name));
    });
    if (succeeded(status)) {
        status = readProcedureParameters();
    }
    query_.reset();
    const DrdaCommunication& communication = session();
    query_.package.setNames(communication.databaseName, communication.packageCollection, communication.packageName);
    query_.package.invalidate();
    currentResultSet_ = nullptr;
    options.asyncEnable = asynchronous;
    catalog = callCatalog;
    text_ = callText;
    preparedForm_.isQuery = wasQuery;
    preparedForm_.described = wasDescribed;
    execute_.isCall = wasCall;
    return status;
}

Status NRQStatement::readProcedureParameters() {
    DrdaResultSetRequest* const results = currentResultSet_;
    if (catalog.emptyResult || results == nullptr) {
        return fail(Error::General, CatalogMessage::ProcedureNotFound);
    }
    const DrdaCommunication& communication = session();
    const bool charsetForParameters65535 = communication.charsetFor65535Parameters();
    const bool byFirstByte = connection_.namedByDatabase() || communication.profile.isHostra();
    execute_.descriptors.clear();
    std::size_t found = 0;
    for (;;) {
        bool row = false;
        RETURN_IF_FAILED(results->fetchRow(&row));
        if (!row) {
            break;
        }
        RETURN_IF_FAILED(results->readColumnValues(0));
        const NrqQueryRow values(*this, *results);
        auto parameter = std::make_unique<DrdaDescriptor>();
        parameter->ccsid = static_cast<std::uint16_t>(values.intOf(ccsidColumn));
        const bool substituted = parameter->ccsid == charsetFor65535Ccsid && charsetForParameters65535;
        if (substituted) {
            parameter->binaryCcsid = communication.charsetFor65535;
        }
        std::string name;
        RETURN_IF_FAILED(values.utf8Text(typeNameColumn, name));
        bool bitData = substituted;
        if (!bitData) {
            // The CCSID column is a number: 0 is bit data.
            const std::optional<std::uint8_t> first = values.firstByte(ccsidColumn);
            const bool byteSays = values.integer(ccsidColumn)
                                      ? values.intOf(ccsidColumn) == 0
                                      : first && (*first == 0 || *first == 'B' || *first == ebcdicB);
            bitData = byFirstByte ? byteSays : name.find("FOR BIT DATA") != std::string::npos;
        }
        parameter->sqlType = drdaSqlTypeForTypeName(name);
        // The type to send; the parameter code puts it in place of the one it derives from the application's.
        parameter->valueDrdaType = drdaTypeForSqlType(parameter->sqlType, 1, bitData, parameter->ccsid);
        parameter->driverFlags |= nrqDescribedFromCatalog;
        RETURN_IF_FAILED(execute_.descriptors.append(std::move(parameter)));
        ++found;
    }
    return found > 0 ? Status::Ok : fail(Error::General, CatalogMessage::ProcedureNotFound);
}

} // namespace vantorel

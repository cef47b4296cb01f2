#include "tds/catalog/catalog_request.h"

#include "tds/catalog/pattern_text.h"
#include "tds/packet/packet_writer.h"
#include "tds/params/rpc_request.h"

namespace vantorel {
namespace {

constexpr std::u16string_view systemSchema = u"[sys].";

} // namespace

CatalogGeneration catalogGenerationOf(const TdsEngineConnection& connection) {
    if (connection.settings.tdsVersion == static_cast<std::uint32_t>(TdsVersion::Tds72)) {
        return CatalogGeneration::Tds72;
    }
    return connection.settings.isTds73OrLater() ? CatalogGeneration::Tds73 : CatalogGeneration::Early;
}

std::u16string qualifiedProcedureName(const CatalogArgument& catalog, std::u16string_view name) {
    if (!catalog) {
        return std::u16string(name);
    }
    std::u16string qualified = u"[";
    appendBracketQuoted(*catalog, qualified, BracketQuoting::Name);
    qualified += u"].";
    if (!name.starts_with(systemSchema)) {
        qualified += systemSchema;
    }
    qualified += name;
    return qualified;
}

Status CatalogRequest::begin(std::u16string_view procedure) {
    return tdsBeginRpcByName(statement_, procedure);
}

Status CatalogRequest::argument(const std::optional<std::u16string>& value) {
    return tdsWriteStringParam(statement_, value ? std::optional<std::u16string_view>(*value) : std::nullopt);
}

Status CatalogRequest::text(std::u16string_view value) {
    return tdsWriteStringParam(statement_, value);
}

Status CatalogRequest::smallInteger(std::uint8_t value) {
    return tdsWriteTinyIntParam(statement_.engineConnection().requestWriter(), value);
}

Status CatalogRequest::send(bool& procedureFailed) {
    return statement_.sendCatalogRequest(true, false, procedureFailed);
}

Status CatalogRequest::sendOrFail() {
    bool errorNoted = false;
    RETURN_IF_FAILED(statement_.sendCatalogRequest(true, true, errorNoted));
    return errorNoted ? Status::Failed : Status::Ok;
}

Status CatalogRequest::runQuery(std::u16string_view text) {
    return statement_.runOwnQuery(text);
}

} // namespace vantorel

// SQL text as an application writes it: the escape clauses rewritten into T-SQL, both by the driver's own translation
// and by the framework's, and then the clause scan that finds the markers, WHERE CURRENT OF and ORDER BY.
//
// The first byte chooses: bit 0, the text is UTF-16 (two bytes a unit) rather than one byte a unit; bit 1, the
// framework's translation instead of the driver's; bits 2 and 3, {t} and {ts} become literals; bits 4 to 6, what the
// clause scan does.

#include "framework/connection/environment.h"
#include "framework/connection/stub_connection.h"
#include "framework/sqltext/sql_string.h"
#include "tds/connection/connection.h"
#include "tds/sql/escape_translation.h"
#include "tests/fuzz/fuzz_target.h"

#include <string>

using namespace vantorel;

namespace {

/// A connection of the driver that never connects: the translation needs only its settings.
SswpConnection& connection() {
    static DummyEnv* const environment = [] {
        fuzz::useCatalog("tdswire");
        auto* const made = new DummyEnv;
        static_cast<void>(made->postCreate());
        return made;
    }();
    static BaseStubConnection* const handle = new BaseStubConnection(*environment);
    static BaseConnection& attached = handle->attachConnection(environment->createConnection());
    return static_cast<SswpConnection&>(attached);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::uint8_t flags = input.byte();
    const std::u16string sql = fuzz::widen(input.rest(), (flags & 1) != 0);

    const PrivateErrorList errors;
    BaseSqlStringW text;
    if (failed(text.assign(sql))) {
        return 0;
    }
    EscapeOutcome outcome;
    Status translated = Status::Ok;
    if ((flags & 2) != 0) {
        SswpConnection& driver = connection();
        translated = driver.BaseConnection::translateEscapes(text, EscapePurpose::Prepare, outcome);
    } else {
        SswpEscapeSettings settings;
        settings.translateTime = (flags & 4) != 0;
        settings.translateTimestamp = (flags & 8) != 0;
        translated = translateSswpEscapes(text, settings, outcome);
    }
    if (failed(translated)) {
        return 0;
    }
    static_cast<void>(text.getStatementType());
    std::size_t added = 0;
    const ClauseScan scan{
        .markers = (flags & 16) != 0, .currentOf = (flags & 32) != 0, .rewriteOrderBy = (flags & 64) != 0};
    if (failed(text.scanClauses(scan, &added))) {
        return 0;
    }
    const std::u16string named =
        text.replaceParamMarkers([](std::size_t number) { return u"@P" + fuzz::widen(std::to_string(number)); });
    static_cast<void>(named);
    if (text.analysis.forUpdatePos != 0) {
        text.truncateAtForUpdate();
    }
    return 0;
}

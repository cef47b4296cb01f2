#include "framework/statement/narrow_sql.h"

#include "framework/connection/escape_translation.h"

namespace vantorel {
namespace {

/// Converts a text and moves its analysis along: each offset becomes the converted length of what stands before it.
template <typename SourceView, typename Converted, typename Convert>
Status convertWithAnalysis(SourceView source, Converted& converted, SqlAnalysis& analysis, Convert convert) {
    RETURN_IF_FAILED(convert(source, converted));
    if (converted.size() == source.size()) {
        return Status::Ok;
    }
    Converted prefix;
    const auto move = [&](std::size_t& offset) {
        RETURN_IF_FAILED(convert(source.substr(0, offset), prefix));
        offset = prefix.size();
        return Status::Ok;
    };
    const auto moveSpan = [&](std::size_t& offset, std::size_t& length) {
        std::size_t end = offset + length;
        RETURN_IF_FAILED(move(offset));
        RETURN_IF_FAILED(move(end));
        length = end - offset;
        return Status::Ok;
    };
    for (TextSpan* span : {&analysis.verbView, &analysis.objectView, &analysis.cursorNameView}) {
        RETURN_IF_FAILED(moveSpan(span->offset, span->length));
    }
    for (std::size_t& marker : analysis.markerPositions) {
        RETURN_IF_FAILED(move(marker));
    }
    RETURN_IF_FAILED(move(analysis.forUpdatePos));
    return moveSpan(analysis.currentOfPos, analysis.currentOfLength);
}

} // namespace

Status BaseSqlString::assignWide(const BaseSqlStringW& source, const BaseConnection& connection) {
    analysis = source.analysis;
    std::string converted;
    RETURN_IF_FAILED(convertWithAnalysis(source.view(), converted, analysis, [&](auto text, std::string& result) {
        return connection.newSqlTextFromUtf16(text, result);
    }));
    return initialize(ZoSubString(converted, sqlTextClassOf(connection)));
}

Status assignNarrow(BaseSqlStringW& target, const BaseSqlString& source, const BaseConnection& connection) {
    SqlAnalysis analysis = source.analysis;
    std::u16string converted;
    RETURN_IF_FAILED(convertWithAnalysis(source.view(), converted, analysis, [&](auto text, std::u16string& result) {
        return connection.newUtf16FromSqlText(text, result);
    }));
    RETURN_IF_FAILED(target.assign(converted));
    target.analysis = std::move(analysis);
    return Status::Ok;
}

Status BaseStatement::rewriteSqlNarrow(BaseSqlStringW& text) {
    BaseSqlString narrow;
    RETURN_IF_FAILED(narrow.assignWide(text, connection()));
    RETURN_IF_FAILED(prepareStatementNarrow(narrow));
    return assignNarrow(text, narrow, connection());
}

} // namespace vantorel

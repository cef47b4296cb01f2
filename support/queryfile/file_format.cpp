#include "support/queryfile/file_format.h"

#include "support/parse/scanner.h"
#include "support/text/compare.h"
#include "support/text/trim.h"

#include <charconv>

namespace vantorel {
namespace {

constexpr std::string_view statementQuotes = "'\"";
constexpr std::size_t statementWidth = 79;

std::string_view trimmed(std::string_view line) {
    return line.substr(0, strRightTrim(line));
}

bool readNumber(const ZoToken& token, std::uint16_t& number) {
    return token.type == TokenType::Number && std::from_chars(token.begin(), token.end(), number).ec == std::errc();
}

/// Leaves `token` behind the version.
bool readVersion(ZoScanner& scanner, ZoToken& token, QueryFileVersion& version) {
    for (std::uint16_t* number : {&version.majorNumber, &version.minorNumber}) {
        if (!readNumber(token, *number)) {
            return false;
        }
        token = scanner.getToken();
        if (token.type != TokenType::Period) {
            return true;
        }
        token = scanner.getToken();
    }
    if (!readNumber(token, version.patchNumber)) {
        return false;
    }
    token = scanner.getToken();
    if (token.length() == 1) {
        token = scanner.getToken();
    }
    return true;
}

} // namespace

std::optional<QueryFileHeader> parseHeader(std::string_view line) {
    ZoScanner scanner{ZoSubString(line)};
    if (failed(scanner.setValidMiddleChars("+&"))) {
        return std::nullopt;
    }
    const std::string_view signature = scanner.getToken().view();
    if (!strEqualCi(signature, "Z+O") && !strEqualCi(signature, "Z&O")) {
        return std::nullopt;
    }
    scanner.validMiddleChars.clear();
    scanner.decimalNumbers = false;
    scanner.quoteChars = {};

    QueryFileHeader header;
    ZoToken token = scanner.getToken();
    if ((token.type == TokenType::Number && !readVersion(scanner, token, header.version)) ||
        !strEqualCi(token.view(), "for")) {
        return std::nullopt;
    }
    header.dbType = scanner.getDelimitedToken('(').view();
    token = scanner.getToken();
    if (token.type == TokenType::LeftParen) {
        std::uint16_t type = 0;
        if (!readNumber(scanner.getToken(), type) || scanner.getToken().type != TokenType::RightParen) {
            return std::nullopt;
        }
        header.scrambling = static_cast<ScrambleType>(type);
        token = scanner.getToken();
    }
    return !header.dbType.empty() && token.type == TokenType::End ? std::optional(header) : std::nullopt;
}

std::optional<std::string_view> sectionNameOf(std::string_view line) {
    line = trimmed(line);
    if (!line.starts_with('[') || !line.ends_with(']')) {
        return std::nullopt;
    }
    return line.substr(1, line.size() - 2);
}

bool endsStatement(std::string_view line) {
    return trimmed(line).ends_with(';');
}

void joinStatementLines(ZoString& statement) {
    statement.removeLineBreaks(statementQuotes);
    statement.setLength(strRightTrim(statement.view()));
    if (statement.view().ends_with(';')) {
        statement.setLength(statement.length() - 1);
    }
}

Status breakStatementIntoLines(std::string_view statement, ZoString& lines) {
    RETURN_IF_FAILED(lines.initialize(statement));
    if (!endsStatement(statement)) {
        RETURN_IF_FAILED(lines.concat(';'));
    }
    lines.insertLineBreaks(statementWidth, statementQuotes);

    // A reader would take these lines for the end of the statement, so they stay joined to the next.
    std::size_t lineStart = 0;
    for (std::size_t index = 0; index < statement.size(); ++index) {
        if (lines.view()[index] != '\n') {
            continue;
        }
        const std::string_view line = lines.view().substr(lineStart, index - lineStart);
        if (statement[index] != '\n' && (endsStatement(line) || sectionNameOf(line))) {
            lines.data()[index] = statement[index];
        } else {
            lineStart = index + 1;
        }
    }
    return lines.forceEol(2);
}

} // namespace vantorel

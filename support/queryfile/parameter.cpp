#include "support/queryfile/parameter.h"

#include "support/parse/scanner.h"
#include "support/text/decimal.h"

namespace vantorel {

Status ZofParam::initialize(std::string_view line) {
    constexpr int tokensBeforeValues = 4;
    ZoScanner scanner{ZoSubString(line)};
    for (int count = 0; count < tokensBeforeValues; ++count) {
        scanner.getToken();
    }
    for (ZoString& text : texts) {
        const ZoToken value = scanner.getToken();
        RETURN_IF_FAILED(text.initialize(value));
        if (value.type == TokenType::Quoted) {
            text.removeQuotes();
        }
        scanner.getToken();
    }
    return convert(scanner.getToken().view(), &number);
}

Status ZofParam::getParamLine(ZoString& text) const {
    RETURN_IF_FAILED(text.concat("PARAMETER.ITEM ("));
    for (const ZoString& value : texts) {
        RETURN_IF_FAILED(text.addQuotedChars(value, '\''));
        RETURN_IF_FAILED(text.concat(", "));
    }
    RETURN_IF_FAILED(text.concatNumber(number));
    return text.concat(")\n");
}

} // namespace vantorel

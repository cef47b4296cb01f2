#include "support/parse/value_parser.h"

#include "support/errors/errors.h"
#include "support/parse/messages.h"
#include "support/text/characters.h"
#include "support/text/compare.h"

#include <algorithm>
#include <array>

namespace vantorel {
namespace {

/// An ASCII literal in the width of the parser.
template <typename Char, std::size_t size>
constexpr std::array<Char, size> widened(const char (&literal)[size]) {
    std::array<Char, size> text{};
    std::copy_n(literal, size, text.begin());
    return text;
}

template <typename Char, std::size_t size>
bool isKeyword(BasicSubString<Char> keyword, const char (&name)[size]) {
    return strEqualCi(keyword.view(), widened<Char>(name).data());
}

bool isProtectedKeyword(ZoSubStringW keyword) {
    return isKeyword(keyword, "PWD") || isKeyword(keyword, "PASSWORD") || isKeyword(keyword, "UID") ||
           isKeyword(keyword, "LOGONID");
}

template <typename Char>
bool contains(BasicSubString<Char> text, std::type_identity_t<Char> element) {
    return text.findChar(element) < text.size();
}

template <typename Char>
bool isOneBracedValue(BasicSubString<Char> value) {
    if (!value.isEnclosedInBraces()) {
        return false;
    }
    BasicScanner<Char> scanner(value);
    scanner.braceQuoting = true;
    return scanner.getDelimitedToken(';').type == TokenType::Delimited && scanner.atEnd();
}

template <typename Char>
bool hasOuterWhiteSpace(BasicSubString<Char> value) {
    return zoIsWhiteSpace(value.view()) ||
           zoIsWhiteSpace(value.view(), zoCharLast(value.view(), value.codePageClass()));
}

template <typename Char>
bool leavesQuoteOpen(BasicSubString<Char> value, const BasicScanner<Char>& syntax) {
    Char open = 0;
    for (std::size_t index = 0; index < value.size(); index = value.nextChar(index)) {
        if (open == 0 && syntax.isQuoteChar(value[index])) {
            open = value[index];
        } else if (value[index] == open) {
            open = 0;
        }
    }
    return open != 0;
}

Status failProtectedValue() {
    return fail(SqlState::General, ParseMessage::ProtectedValueUnavailable);
}

} // namespace

template <typename Char>
BasicValueParser<Char>::BasicValueParser(View text, Char separator, View sourceName, RepeatedKeywords repeated)
    : scanner_(text), separator_(separator), sourceName_(sourceName), repeated_(repeated) {
    scanner_.braceQuoting = true;
}

template <typename Char>
Status BasicValueParser<Char>::setValidChars(View characters) {
    RETURN_IF_FAILED(scanner_.validFirstChars.concat(characters));
    return scanner_.validMiddleChars.concat(characters);
}

template <typename Char>
void BasicValueParser<Char>::resetValidChars() {
    scanner_.validFirstChars.clear();
    scanner_.validMiddleChars.clear();
}

template <typename Char>
Status BasicValueParser<Char>::useConnectionStringSyntax() {
    repeated_ = RepeatedKeywords::Ignore;
    setQuotingChars(0, 0, 0);
    return setValidChars(widened<Char>("_.()").data());
}

template <typename Char>
Status BasicValueParser<Char>::raiseParseError() const {
    if (sourceName_.isNull()) {
        return fail(ParseMessage::SyntaxError, token_.position);
    }
    return fail(ParseMessage::SyntaxErrorIn, token_.position, sourceName_);
}

template <typename Char>
Status BasicValueParser<Char>::parse(const MemoryBufferKey* key) {
    if (!scanner_.braceQuoting) {
        scanner_.braceGroups = true;
        scanner_.parenGroups = true;
    }
    const TokenType separator = operatorType(static_cast<char32_t>(separator_));
    do {
        token_ = scanner_.getToken();
        if (token_.type != TokenType::End && token_.type != separator) {
            RETURN_IF_FAILED(attributeParse(key));
        }
    } while (token_.type == separator);
    return token_.type == TokenType::End ? Status::Ok : raiseParseError();
}

template <typename Char>
Status BasicValueParser<Char>::attributeParse(const MemoryBufferKey* key) {
    if (token_.type != TokenType::Word && (isWide || token_.type != TokenType::Number)) {
        return raiseParseError();
    }
    const View keyword = keywordParse();
    if (repeated_ == RepeatedKeywords::Refuse && isAttributeValue(keyword) && !isKeyword(keyword, "DRIVER")) {
        ignoreOutcome(raiseParseError());
        appendTextToLastError(ParseMessage::RepeatedKeyword) << View(token_);
        return Status::Failed;
    }
    if (isKeyword(keyword, "ODBC")) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(passEqualsSign());
    return valueParse(keyword, key);
}

template <typename Char>
auto BasicValueParser<Char>::keywordParse() -> View {
    const std::size_t start = token_.position;
    std::size_t end = start;
    do {
        end = token_.endPosition();
        token_ = scanner_.getToken();
    } while (token_.type == TokenType::Word);
    return scanner_.text().substr(start, end - start);
}

template <typename Char>
Status BasicValueParser<Char>::passEqualsSign() {
    switch (token_.type) {
    case TokenType::Equals:
        return Status::Ok;
    case TokenType::EqualsEquals:
    case TokenType::EqualsStar:
    case TokenType::EqualsLess:
    case TokenType::EqualsGreater:
        // The operator's second character is the first of the value.
        scanner_.setScanString(scanner_.text().substr(token_.position + 1));
        return Status::Ok;
    default:
        return raiseParseError();
    }
}

template <typename Char>
Status BasicValueParser<Char>::valueParse(View keyword, const MemoryBufferKey* key) {
    const View text = scanner_.getDelimitedToken(separator_);
    token_ = scanner_.getToken();
    return isOverruled(keyword) ? Status::Ok : storeParsed(keyword, text, key);
}

template <typename Char>
bool BasicValueParser<Char>::isOverruled(View keyword) const {
    return isAttributeValue(keyword) ||
           (isKeyword(keyword, "DSN") && isAttributeValue(widened<Char>("DRIVER").data())) ||
           (isKeyword(keyword, "DRIVER") && isAttributeValue(widened<Char>("DSN").data()));
}

template <typename Char>
Status BasicValueParser<Char>::storeParsed(View keyword, View text, const MemoryBufferKey* key) {
    AttributeObject attribute;
    if (text.isEnclosedInBraces() && scanner_.braceQuoting) {
        RETURN_IF_FAILED(text.copySpecialStr(attribute.value, '}'));
    } else if (text.isEnclosedInBraces() && isWide) {
        RETURN_IF_FAILED(text.removeEnclosingBracesStr(attribute.value));
    } else {
        RETURN_IF_FAILED(attribute.value.initialize(text));
    }
    if constexpr (isWide) {
        if (isProtectedKeyword(keyword)) {
            if (key == nullptr) {
                return failProtectedValue();
            }
            RETURN_IF_FAILED(attribute.protectedValue.emplace().set(attribute.value, *key));
            attribute.value.unInitialize();
        }
    }
    return store(keyword, {}, std::move(attribute));
}

template <typename Char>
Status BasicValueParser<Char>::store(StdView key, StdView alias, AttributeObject attribute) {
    const zoCPType codePageType = scanner_.text().codePageClass();
    attribute.value.setCodePageClass(codePageType);
    std::optional<std::size_t> index = getAttributeIndex(key);
    if (!index && !alias.empty()) {
        index = getAttributeIndex(alias);
    }
    if (index) {
        AttributeObject& present = *attributes_[*index];
        present.value = std::move(attribute.value);
        present.protectedValue = std::move(attribute.protectedValue);
        return Status::Ok;
    }
    RETURN_IF_FAILED(attribute.key.initialize(View(key, codePageType)));
    std::unique_ptr<AttributeObject> added = ramMake<AttributeObject>(std::move(attribute));
    return added ? attributes_.add(std::move(added)) : Status::Failed;
}

template <typename Char>
std::optional<std::size_t> BasicValueParser<Char>::getAttributeIndex(StdView key) const {
    for (std::size_t index = 0; index < attributes_.getCount(); ++index) {
        if (strEqualCi(attributes_[index]->key.view(), key)) {
            return index;
        }
    }
    return std::nullopt;
}

template <typename Char>
auto BasicValueParser<Char>::findAndMark(StdView key) -> AttributeObject* {
    const std::optional<std::size_t> index = getAttributeIndex(key);
    if (!index) {
        return nullptr;
    }
    attributes_[*index]->used = true;
    return attributes_[*index].get();
}

template <typename Char>
auto BasicValueParser<Char>::getAttributeValue(StdView key) -> const String* {
    const AttributeObject* attribute = findAndMark(key);
    return attribute != nullptr ? attribute->clearValue() : nullptr;
}

template <typename Char>
Status BasicValueParser<Char>::failSynonyms(StdView key1, StdView key2) const {
    ignoreOutcome(raiseParseError());
    appendTextToLastError(ParseMessage::SynonymousKeywords) << key1 << key2;
    return Status::Failed;
}

template <typename Char>
Status BasicValueParser<Char>::getAttributeValue(StdView key1, StdView key2, const String*& value) {
    const String* first = getAttributeValue(key1);
    const String* second = getAttributeValue(key2);
    if (first != nullptr && second != nullptr && first != second) {
        const Status conflict = failSynonyms(key1, key2);
        if (!isWide || first->view() != second->view()) {
            return conflict;
        }
        ZoErrorKeeper::setLastErrorType(ErrorType::Warning);
    }
    value = first != nullptr ? first : second;
    return Status::Ok;
}

template <typename Char>
Status BasicValueParser<Char>::getAttributeValue(StdView key, bool& found, ZoMemoryBuffer& out) requires isWide {
    found = false;
    const AttributeObject* attribute = findAndMark(key);
    if (attribute == nullptr) {
        return Status::Ok;
    }
    if (!attribute->protectedValue) {
        return fail(SqlState::General, ParseMessage::ValueNotProtected);
    }
    found = true;
    return out.init(*attribute->protectedValue);
}

template <typename Char>
Status BasicValueParser<Char>::getAttributeValue(StdView key1, StdView key2, bool& found,
                                                 ZoMemoryBuffer& out) requires isWide {
    RETURN_IF_FAILED(getAttributeValue(key1, found, out));
    if (!found) {
        return getAttributeValue(key2, found, out);
    }
    return !strEqualCi(key1, key2) && findAndMark(key2) != nullptr ? failSynonyms(key1, key2) : Status::Ok;
}

template <typename Char>
std::size_t BasicValueParser<Char>::getUnusedCount() const {
    return static_cast<std::size_t>(
        std::count_if(attributes_.begin(), attributes_.end(), [](const auto& attribute) { return !attribute->used; }));
}

template <typename Char>
auto BasicValueParser<Char>::getUnusedAttribute() -> const String* {
    while (nextUnused_ < attributes_.getCount()) {
        const AttributeObject& attribute = *attributes_[nextUnused_++];
        if (!attribute.used) {
            return &attribute.key;
        }
    }
    return nullptr;
}

template <typename Char>
void BasicValueParser<Char>::resetUnused() {
    resizeUnused(0);
    nextUnused_ = 0;
}

template <typename Char>
void BasicValueParser<Char>::resizeUnused(std::size_t count) {
    for (std::size_t index = count; index < attributes_.getCount(); ++index) {
        attributes_[index]->used = false;
    }
}

template <typename Char>
Status BasicValueParser<Char>::addAttribute(StdView key, View value, StdView alias) {
    value = View(value.view(), scanner_.text().codePageClass());
    AttributeObject attribute;
    RETURN_IF_FAILED(attribute.value.initialize(value));
    if (contains(value, '\'') || contains(value, '"') || contains(value, separator_)) {
        RETURN_IF_FAILED(attribute.value.addQuotes('\''));
    }
    return store(key, alias, std::move(attribute));
}

template <typename Char>
Status BasicValueParser<Char>::addVerbatimAttribute(StdView key, View value, StdView alias) {
    AttributeObject attribute;
    RETURN_IF_FAILED(attribute.value.initialize(value));
    return store(key, alias, std::move(attribute));
}

template <typename Char>
Status BasicValueParser<Char>::addAttribute(StdView key, const ZoMemoryBuffer& protectedValue,
                                            StdView alias) requires isWide {
    AttributeObject attribute;
    RETURN_IF_FAILED(attribute.protectedValue.emplace().init(protectedValue));
    return store(key, alias, std::move(attribute));
}

template <typename Char>
void BasicValueParser<Char>::removeAttribute(StdView key) {
    if (const std::optional<std::size_t> index = getAttributeIndex(key)) {
        removeAttribute(*index);
    }
}

template <typename Char>
void BasicValueParser<Char>::removeAttribute(std::size_t index) {
    attributes_.deleteAtIndex(index);
    if (index < nextUnused_) {
        --nextUnused_;
    }
}

template <typename Char>
Status BasicValueParser<Char>::build(String& result, const MemoryBufferKey* key, Char separator) const {
    result.clear();
    for (const auto& attribute : attributes_) {
        if (!result.empty()) {
            RETURN_IF_FAILED(result.concat(separator));
        }
        RETURN_IF_FAILED(result.concatAll(View(attribute->key), '='));
        View value = attribute->value;
        ZoMemoryBuffer decrypted;
        if constexpr (isWide) {
            if (attribute->protectedValue) {
                if (key == nullptr || failed(decrypted.init(*attribute->protectedValue, *key))) {
                    return failProtectedValue();
                }
                value = decrypted.text();
            }
        }
        const bool standsAsItIs = key == nullptr && isOneBracedValue(value);
        RETURN_IF_FAILED(standsAsItIs ? result.concat(value) : writeValue(result, value, separator));
    }
    return Status::Ok;
}

template <typename Char>
Status BasicValueParser<Char>::writeValue(String& result, View value, Char separator) const {
    if (!needsBraces(value, separator)) {
        return result.concat(value);
    }
    RETURN_IF_FAILED(result.concat('{'));
    for (std::size_t index = 0; index < value.size();) {
        const std::size_t next = value.nextChar(index);
        RETURN_IF_FAILED(result.concat(value.substr(index, next - index)));
        if (value[index] == '}' && scanner_.braceQuoting) {
            RETURN_IF_FAILED(result.concat('}'));
        }
        index = next;
    }
    return result.concat('}');
}

template <typename Char>
bool BasicValueParser<Char>::needsBraces(View value, Char separator) const {
    return value.hasSpecialChars() || contains(value, separator) || hasOuterWhiteSpace(value) ||
           leavesQuoteOpen(value, scanner_);
}

template class BasicValueParser<char>;
template class BasicValueParser<char16_t>;

} // namespace vantorel

// SQLBrowseConnect: a dialogue that asks for the driver's options level by level, and connects after each level.

#include "framework/connect/connect_loop.h"
#include "framework/connect/connect_string.h"
#include "framework/connect/disconnect.h"
#include "framework/connect/option_lookup.h"
#include "framework/connect/server_capabilities.h"
#include "framework/diag/in_string.h"
#include "support/text/compare.h"

#include <algorithm>

namespace vantorel {
namespace {

/// A driver manager's own name for the driver.
constexpr std::u16string_view managerDriverKeyword = u"DRV";
constexpr std::u16string_view extendedOptionsKeyword = u"XO";

KeywordPair keywordsOf(const ConnectOptionInfo& option) {
    return {option.shortKeyword, option.longKeyword};
}

Status appendCredential(const BaseConnection& connection, ZoStringWEx& text, KeywordPair keywords,
                        const ZoMemoryBuffer& credential) {
    if (credential.empty()) {
        return Status::Ok;
    }
    ZoMemoryBuffer clear;
    RETURN_IF_FAILED(connection.decryptCredential(clear, credential));
    RETURN_IF_FAILED(appendAttribute(text, keywords.shortKeyword, clear.text()));
    return text.concat(u';');
}

Status buildCompletedConnectString(const BaseConnection& connection, ZoValueParserW& parser, ZoStringWEx& text) {
    userNameKeywords.removeFrom(parser);
    passwordKeywords.removeFrom(parser);
    RETURN_IF_FAILED(parser.buildString(text, connection.credentials.letters.key()));
    RETURN_IF_FAILED(text.concat(u';'));
    if (const std::u16string_view dataSource = dataSourceInEffect(connection, &parser); !dataSource.empty()) {
        RETURN_IF_FAILED(appendAttribute(text, dataSourceKeyword, dataSource));
        RETURN_IF_FAILED(text.concat(u';'));
    }
    RETURN_IF_FAILED(appendCredential(connection, text, userNameKeywords, connection.credentials.userName));
    return appendCredential(connection, text, passwordKeywords, connection.credentials.password);
}

/// One call of the dialogue.
class BrowseStep {
public:
    explicit BrowseStep(BaseConnection& connection)
        : connection_(connection), state_(connection.browse), isFirst_(!state_.accumulated) {}

    SQLRETURN run(std::u16string_view text, const BaseOutString& output) {
        if (failed(takeInput(text)) || failed(writeRequest())) {
            return SQL_ERROR;
        }
        if (!connectedNow_ || requestIsRequired_) {
            output.setTextW(request_);
            return SQL_NEED_DATA;
        }
        return toSqlReturn(complete(output));
    }

private:
    ZoValueParserW& accumulated() const { return *state_.accumulated; }
    bool isOfNextLevel(std::uint16_t level) const { return level == state_.level + 1; }

    Status takeInput(std::u16string_view text) {
        RETURN_IF_FAILED(parseInput(text));
        bool changed = false;
        RETURN_IF_FAILED(findChangedAnswer(changed));
        if (changed) {
            warn(Error::InvalidConnectionAttribute);
            return Status::Ok;
        }
        RETURN_IF_FAILED(mergeInput());
        RETURN_IF_FAILED(readOptions());
        bool ready = false;
        RETURN_IF_FAILED(checkReadiness(ready));
        const std::size_t answers = input_->getCount() - (input_->isAttributeValue(managerDriverKeyword) ? 1 : 0);
        return ready && (!isFirst_ || answers > 0) ? connectAtNextLevel() : Status::Ok;
    }

    Status parseInput(std::u16string_view text) {
        KeyLetters& letters = connection_.credentials.letters;
        if (isFirst_) {
            RETURN_IF_FAILED(letters.draw());
            state_ = {.accumulated = parseConnectString({}, letters)};
        }
        input_ = parseConnectString(text, letters);
        if (!input_ || !state_.accumulated) {
            return Status::Failed;
        }
        if (const ZoStringW* dataSource = input_->getAttributeValue(dataSourceKeyword)) {
            setDataSourceName(connection_, *dataSource);
        } else if (isFirst_) {
            setDataSourceName(connection_, {});
        }
        return Status::Ok;
    }

    const ConnectOptionInfo* findOption(std::u16string_view keyword) const {
        const std::span<const ConnectOptionInfo> table = connection_.driver.connectOptions;
        const auto found = std::ranges::find_if(
            table, [keyword](const ConnectOptionInfo& option) { return keywordsOf(option).matches(keyword); });
        return found != table.end() ? &*found : nullptr;
    }

    /// The one keyword under which an option is accumulated, whichever the application uses.
    std::u16string_view accumulatedKeyword(std::u16string_view keyword) const {
        for (const KeywordPair& credential : {userNameKeywords, passwordKeywords}) {
            if (credential.matches(keyword)) {
                return credential.shortKeyword;
            }
        }
        const ConnectOptionInfo* const option = findOption(keyword);
        return option != nullptr ? keywordsOf(*option).preferred() : keyword;
    }

    Status readClearValue(ZoValueParserW& parser, std::u16string_view keyword, ZoStringWEx& value) const {
        if (const ZoStringW* clear = parser.getAttributeValue(keyword)) {
            return value.initialize(*clear);
        }
        bool found = false;
        ZoMemoryBuffer encrypted;
        ZoMemoryBuffer decrypted;
        RETURN_IF_FAILED(parser.getAttributeValue(keyword, found, encrypted));
        RETURN_IF_FAILED(connection_.decryptCredential(decrypted, encrypted));
        return value.initialize(decrypted.text());
    }

    Status findChangedAnswer(bool& changed) const {
        for (std::size_t index = 0; state_.level > 0 && index < input_->getCount() && !changed; ++index) {
            const std::u16string_view keyword = input_->getAttributeKey(index);
            const ConnectOptionInfo* const option = findOption(keyword);
            if (option == nullptr || option->browseLevel > state_.level ||
                !accumulated().isAttributeValue(accumulatedKeyword(keyword))) {
                continue;
            }
            ZoStringWEx given;
            ZoStringWEx earlier;
            RETURN_IF_FAILED(readClearValue(*input_, keyword, given));
            RETURN_IF_FAILED(readClearValue(accumulated(), accumulatedKeyword(keyword), earlier));
            changed = given.view() != earlier.view();
        }
        return Status::Ok;
    }

    /// An answer counts also when it comes before its question: the options are read from the accumulated ones alone.
    Status mergeInput() {
        for (std::size_t index = 0; index < input_->getCount(); ++index) {
            const std::u16string_view keyword = input_->getAttributeKey(index);
            if (strEqualCi(keyword, dataSourceKeyword) || strEqualCi(keyword, managerDriverKeyword)) {
                continue;
            }
            if (const ZoStringW* value = input_->getValueAtIndex(index)) {
                RETURN_IF_FAILED(accumulated().addVerbatimAttribute(accumulatedKeyword(keyword), *value));
                continue;
            }
            bool found = false;
            ZoMemoryBuffer encrypted;
            RETURN_IF_FAILED(input_->getAttributeValue(keyword, found, encrypted));
            RETURN_IF_FAILED(accumulated().addAttribute(accumulatedKeyword(keyword), encrypted));
        }
        return Status::Ok;
    }

    Status readOptions() const {
        ZoStringWEx text;
        RETURN_IF_FAILED(accumulated().buildString(text, connection_.credentials.letters.key()));
        return readCommonOptions(connection_, text, &accumulated(), CredentialOptions::Read);
    }

    /// An option that the profiles answer joins the accumulated ones, unless they keep it as a secret.
    Status findAnswer(const ConnectOptionInfo& option, bool& answered) const {
        const KeywordPair keywords = keywordsOf(option);
        answered = keywords.isIn(accumulated());
        if (answered) {
            return Status::Ok;
        }
        if (userNameKeywords.matches(option.shortKeyword)) {
            answered = !connection_.credentials.userName.empty();
            return Status::Ok;
        }
        if (passwordKeywords.matches(option.shortKeyword)) {
            answered = !connection_.credentials.password.empty();
            return Status::Ok;
        }
        OptionValue value;
        RETURN_IF_FAILED(connection_.lookupOption(&accumulated(), {option.shortKeyword, option.longKeyword}, value));
        answered = value.found();
        const bool joins = answered && option.kind != ConnectOptionKind::Secret;
        return joins ? accumulated().addAttribute(keywords.preferred(), ZoSubStringW(value.text)) : Status::Ok;
    }

    Status checkReadiness(bool& ready) const {
        ready = true;
        for (const ConnectOptionInfo& option : connection_.driver.connectOptions) {
            if (ready && isOfNextLevel(option.browseLevel) && !option.optional) {
                RETURN_IF_FAILED(findAnswer(option, ready));
            }
        }
        return Status::Ok;
    }

    Status connectAtNextLevel() {
        if (state_.level > 0) {
            RETURN_IF_FAILED(connection_.disconnectSession());
        }
        ++state_.level;
        if (connection_.driver.worksInUtf16) {
            RETURN_IF_FAILED(connection_.connectWithAttributesW(accumulated()));
        } else {
            const std::unique_ptr<ZoValueParser> narrow = makeNarrowParser(connection_, accumulated());
            RETURN_IF_FAILED(narrow ? connection_.connectWithAttributes(*narrow) : Status::Failed);
        }
        if (ZoErrorList& errors = connection_.errors(); errors.isExistingError()) {
            errors.changeErrorsToWarnings();
            return Status::Failed;
        }
        connectedNow_ = true;
        return Status::Ok;
    }

    Status writeRequest() {
        for (const ConnectOptionInfo& option : connection_.driver.connectOptions) {
            if (!isOfNextLevel(option.browseLevel) || strEqualCi(option.shortKeyword, extendedOptionsKeyword)) {
                continue;
            }
            bool answered = false;
            RETURN_IF_FAILED(findAnswer(option, answered));
            if (!answered) {
                std::u16string choices;
                RETURN_IF_FAILED(findChoices(option, choices));
                ask(keywordsOf(option), choices, option.optional);
            }
        }
        const PasswordPrompt& password = connection_.driver.passwordPrompt;
        if (password.asked && isOfNextLevel(password.browseLevel) && !passwordKeywords.isIn(accumulated())) {
            ask({passwordKeywords.shortKeyword, u"Password"}, u"?", !password.required);
        }
        return Status::Ok;
    }

    Status findChoices(const ConnectOptionInfo& option, std::u16string& choices) const {
        RETURN_IF_FAILED(connection_.onBrowseConnect(option.shortKeyword, choices));
        if (choices.empty()) {
            choices = option.kind == ConnectOptionKind::List ? u'{' + std::u16string(option.choices) + u'}' : u"?";
        }
        return Status::Ok;
    }

    void ask(KeywordPair keywords, std::u16string_view choices, bool optional) {
        requestIsRequired_ = requestIsRequired_ || !optional;
        if (optional) {
            request_ += u'*';
        }
        if (!keywords.shortKeyword.empty()) {
            request_.append(keywords.shortKeyword).append(u":");
        }
        request_.append(keywords.longKeyword).append(u"=").append(choices).append(u";");
    }

    Status complete(const BaseOutString& output) {
        ZoStringWEx completed;
        RETURN_IF_FAILED(buildCompletedConnectString(connection_, accumulated(), completed));
        state_ = {};
        RETURN_IF_FAILED(readServerCapabilities(connection_));
        RETURN_IF_FAILED(prepareForFailover(connection_, completed));
        output.setTextW(completed);
        return Status::Ok;
    }

    BaseConnection& connection_;
    BrowseState& state_;
    const bool isFirst_;
    std::unique_ptr<ZoValueParserW> input_;
    bool connectedNow_ = false;
    std::u16string request_;
    bool requestIsRequired_ = false;
};

} // namespace

SQLRETURN BaseConnection::sqlBrowseConnect(SQLWCHAR* input, SQLSMALLINT inputLength, SQLWCHAR* output,
                                           SQLSMALLINT capacity, SQLSMALLINT* outputLength) {
    return runApi(SQL_API_SQLBROWSECONNECT, [&]() -> SQLRETURN {
        if (session.connected && failed(keepsSession(*this) ? disconnectAndReset() : fail(Error::ConnectionInUse))) {
            return SQL_ERROR;
        }
        return resetUnlessConnected(*this, [&]() -> SQLRETURN {
            const BaseInStringW text(input, inputLength);
            if (failed(text.check())) {
                return SQL_ERROR;
            }
            return BrowseStep(*this).run(text, BaseOutString::ofCharacters(output, capacity, outputLength));
        });
    });
}

} // namespace vantorel

// SQLConnect and SQLDriverConnect on a physical connection.

#include "framework/connect/connect_loop.h"
#include "framework/connect/connect_string.h"
#include "framework/connect/disconnect.h"
#include "framework/connect/messages.h"
#include "framework/connect/option_lookup.h"
#include "framework/diag/in_string.h"

namespace vantorel {
namespace {

/// With this DriverCompatibility the driver never prompts.
constexpr std::uint16_t compatibilityWithoutPrompts = 1;

/// A session that a disconnect has left open serves a connect that asks for the very same; any other ends it.
Status takeOverKeptSession(BaseConnection& connection, std::u16string_view request, bool& reused) {
    reused = false;
    if (!keepsSession(connection)) {
        return connection.session.connected ? fail(Error::ConnectionInUse) : Status::Ok;
    }
    const StoredSecret& openedWith = connection.credentials.openedWith;
    if (!openedWith.empty()) {
        ZoMemoryBuffer earlier;
        RETURN_IF_FAILED(openedWith.reveal(earlier));
        reused = earlier.text() == request;
    }
    if (reused) {
        return Status::Ok;
    }
    connection.saveBufferedAttributes();
    return connection.disconnectAndReset();
}

Status rememberRequest(BaseConnection& connection, std::u16string_view request) {
    return keepsSession(connection) ? connection.credentials.openedWith.store(request) : Status::Ok;
}

Status runPreConnect(BaseConnection& connection, ConnectRequest& request, bool& cancelled) {
    cancelled = false;
    if (connection.driver.worksInUtf16) {
        return connection.preConnectW(request.prompt, request.parser.get(), cancelled);
    }
    if (request.parser) {
        request.narrowParser = makeNarrowParser(connection, *request.parser);
        if (!request.narrowParser) {
            return Status::Failed;
        }
    }
    return connection.preConnect(request.prompt, request.narrowParser.get(), cancelled);
}

Status readAllOptions(BaseConnection& connection, ConnectRequest& request) {
    ZoValueParserW* const parser = request.parser.get();
    RETURN_IF_FAILED(readCommonOptions(connection, request.text, parser,
                                       parser != nullptr ? CredentialOptions::Read : CredentialOptions::Keep));
    RETURN_IF_FAILED(connection.driver.worksInUtf16 ? connection.readConnectOptionsW(parser)
                                                    : connection.readConnectOptions(request.narrowParser.get()));
    RETURN_IF_FAILED(readAlternateServerOptions(connection, parser, request.retry));
    return request.narrowParser ? copyUsedMarks(connection, *request.narrowParser, *parser) : Status::Ok;
}

Status connectToDataSource(BaseConnection& connection, std::u16string_view dataSource, std::u16string_view userName,
                           std::u16string_view password) {
    setDataSourceName(connection, dataSource);
    RETURN_IF_FAILED(connection.credentials.letters.draw());
    RETURN_IF_FAILED(connection.setUserName(userName));
    RETURN_IF_FAILED(connection.setPassword(password));
    ZoStringW text;
    RETURN_IF_FAILED(appendAttribute(text, dataSourceKeyword, dataSource));
    ConnectRequest request{.text = text};
    bool cancelled = false;
    RETURN_IF_FAILED(runPreConnect(connection, request, cancelled));
    RETURN_IF_FAILED(readAllOptions(connection, request));
    return connectWithRetry(connection, request);
}

Status parseRequest(BaseConnection& connection, ConnectRequest& request) {
    RETURN_IF_FAILED(connection.credentials.letters.draw());
    request.parser = parseConnectString(request.text, connection.credentials.letters);
    if (!request.parser) {
        return Status::Failed;
    }
    if (const ZoStringW* dataSource = request.parser->getAttributeValue(dataSourceKeyword)) {
        setDataSourceName(connection, *dataSource);
    } else if (!request.parser->isAttributeValue(driverKeyword)) {
        setDataSourceName(connection, {});
    }
    return Status::Ok;
}

void suppressPromptIfAsked(const BaseConnection& connection, ConnectRequest& request) {
    if (connection.options.driverCompatibility == compatibilityWithoutPrompts) {
        request.prompt.completion = SQL_DRIVER_NOPROMPT;
    }
}

/// Leaves the connection unconnected, without failing, when the user cancels a prompt.
Status connectWithString(BaseConnection& connection, ConnectRequest& request) {
    RETURN_IF_FAILED(parseRequest(connection, request));
    suppressPromptIfAsked(connection, request);
    bool cancelled = false;
    RETURN_IF_FAILED(runPreConnect(connection, request, cancelled));
    if (cancelled) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(readAllOptions(connection, request));
    suppressPromptIfAsked(connection, request);
    while (const ZoStringW* keyword = request.parser->getUnusedAttribute()) {
        warn(Error::InvalidConnectionAttribute, ConnectMessage::InvalidKeyword, *keyword);
    }
    return connectWithRetry(connection, request);
}

Status addCredential(ZoValueParserW& parser, KeywordPair keywords, const ZoMemoryBuffer& credential) {
    return credential.empty() ? Status::Ok
                              : parser.addAttribute(keywords.shortKeyword, credential, keywords.longKeyword);
}

Status spellOutDatabaseKeyword(ZoValueParserW& parser) {
    constexpr KeywordPair database{u"DB", u"DATABASE"};
    const ZoStringW* const value = parser.getAttributeValue(database.shortKeyword);
    if (value != nullptr) {
        RETURN_IF_FAILED(parser.addVerbatimAttribute(database.longKeyword, *value));
        parser.removeAttribute(database.shortKeyword);
    }
    return Status::Ok;
}

/// The string with which the application can connect again, and which therefore holds the password.
Status completeConnectString(const BaseConnection& connection, ZoValueParserW& parser, ZoStringWEx& text) {
    const Credentials& credentials = connection.credentials;
    if (!connection.session.dataSourceName.empty()) {
        RETURN_IF_FAILED(parser.addVerbatimAttribute(dataSourceKeyword, connection.session.dataSourceName));
    }
    if (!connection.session.omitUserFromConnectString) {
        RETURN_IF_FAILED(addCredential(parser, userNameKeywords, credentials.userName));
    }
    RETURN_IF_FAILED(addCredential(parser, passwordKeywords, credentials.password));
    if (connection.has(Workaround2::ReportDefaultDataSource) && !parser.isAttributeValue(dataSourceKeyword) &&
        !credentials.password.empty()) {
        RETURN_IF_FAILED(parser.addVerbatimAttribute(dataSourceKeyword, u"DEFAULT"));
    }
    return parser.buildString(text, credentials.letters.key());
}

Status finishDriverConnect(BaseConnection& connection, ConnectRequest& request, const BaseOutString& output) {
    ZoValueParserW& parser = *request.parser;
    ZoStringWEx completed;
    RETURN_IF_FAILED(completeConnectString(connection, parser, completed));
    RETURN_IF_FAILED(rememberRequest(connection, request.text));
    RETURN_IF_FAILED(prepareForFailover(connection, completed));
    if (connection.has(Workaround::SpellOutDatabaseKeyword)) {
        RETURN_IF_FAILED(spellOutDatabaseKeyword(parser));
        RETURN_IF_FAILED(parser.buildString(completed, connection.credentials.letters.key()));
    }
    output.setTextW(completed);
    return Status::Ok;
}

} // namespace

SQLRETURN BaseConnection::sqlConnect(SQLWCHAR* dataSource, SQLSMALLINT dataSourceLength, SQLWCHAR* user,
                                     SQLSMALLINT userLength, SQLWCHAR* password, SQLSMALLINT passwordLength) {
    return runApi(SQL_API_SQLCONNECT, [&]() -> SQLRETURN {
        const BaseInStringW name(dataSource, dataSourceLength);
        const BaseInStringW userName(user, userLength);
        const BaseInStringW secret(password, passwordLength);
        ZoStringWEx logon;
        bool reused = false;
        if (failed(name.check()) || failed(userName.check()) || failed(secret.check()) ||
            failed(buildLogonString(logon, name, userName, secret)) ||
            failed(takeOverKeptSession(*this, logon, reused))) {
            return SQL_ERROR;
        }
        if (reused) {
            return SQL_SUCCESS;
        }
        return resetUnlessConnected(*this, [&] {
            RETURN_IF_FAILED(connectToDataSource(*this, name, userName, secret));
            RETURN_IF_FAILED(rememberRequest(*this, logon));
            return prepareForFailover(*this, logon);
        });
    });
}

SQLRETURN BaseConnection::sqlDriverConnect(SQLHWND window, SQLWCHAR* input, SQLSMALLINT inputLength, SQLWCHAR* output,
                                           SQLSMALLINT capacity, SQLSMALLINT* outputLength, SQLUSMALLINT completion) {
    return runApi(SQL_API_SQLDRIVERCONNECT, [&]() -> SQLRETURN {
        const BaseInStringW text(input, inputLength);
        const BaseOutString out = BaseOutString::ofCharacters(output, capacity, outputLength);
        bool reused = false;
        if (failed(text.check()) || failed(takeOverKeptSession(*this, text, reused))) {
            return SQL_ERROR;
        }
        if (reused) {
            out.setTextW(text);
            return SQL_SUCCESS;
        }
        return resetUnlessConnected(*this, [&]() -> SQLRETURN {
            ConnectRequest request{.text = text, .prompt = {window, completion}};
            if (failed(connectWithString(*this, request))) {
                return SQL_ERROR;
            }
            return session.connected ? toSqlReturn(finishDriverConnect(*this, request, out)) : SQLRETURN{SQL_NO_DATA};
        });
    });
}

} // namespace vantorel

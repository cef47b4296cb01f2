#include "oracle/connection/tns_names.h"

#include "framework/diag/errors.h"
#include "oracle/connection/connection.h"
#include "oracle/connection/messages.h"
#include "support/text/compare.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace vantorel {
namespace {

using Message = OracleConnectionMessage;

enum class TokenKind { Word, Open, Close, Equals, Comma };

struct Token {
    TokenKind kind;
    std::size_t begin;
    std::size_t end;
};

bool isSeparator(char unit) {
    return unit == '(' || unit == ')' || unit == '=' || unit == ',';
}

bool isBlank(char unit) {
    return unit == ' ' || unit == '\t' || unit == '\r' || unit == '\n' || unit == '\f' || unit == '\v';
}

std::vector<Token> tokenise(std::string_view text) {
    std::vector<Token> tokens;
    for (std::size_t at = 0; at < text.size();) {
        const char unit = text[at];
        if (isBlank(unit)) {
            ++at;
        } else if (isSeparator(unit)) {
            const TokenKind kind = unit == '('   ? TokenKind::Open
                                   : unit == ')' ? TokenKind::Close
                                   : unit == '=' ? TokenKind::Equals
                                                 : TokenKind::Comma;
            tokens.push_back({kind, at, at + 1});
            ++at;
        } else {
            const std::size_t begin = at;
            while (at < text.size() && !isBlank(text[at]) && !isSeparator(text[at])) {
                ++at;
            }
            tokens.push_back({TokenKind::Word, begin, at});
        }
    }
    return tokens;
}

bool sameName(std::string_view left, std::string_view right) {
    return strEqualCi(left, right);
}

/// One parenthesised keyword: its value is either a text or nested keywords.
struct TnsNode {
    std::string_view keyword;
    std::string_view text;
    std::vector<TnsNode> children;
};

class TnsParser {
public:
    TnsParser(std::string_view text, const std::vector<Token>& tokens, std::size_t position)
        : text_(text), tokens_(tokens), at_(position) {}

    /// Reads "( KEYWORD = value )" from the current token, which is the "(".
    bool readNode(TnsNode& node) {
        if (!take(TokenKind::Open) || !peek(TokenKind::Word)) {
            return false;
        }
        node.keyword = wordText(tokens_[at_++]);
        if (!take(TokenKind::Equals)) {
            return false;
        }
        if (peek(TokenKind::Open)) {
            while (peek(TokenKind::Open)) {
                TnsNode& child = node.children.emplace_back();
                if (!readNode(child)) {
                    return false;
                }
            }
        } else {
            // The value runs up to the next ")": the file's text from its first token to its last.
            const std::size_t first = at_;
            while (at_ < tokens_.size() && tokens_[at_].kind != TokenKind::Close) {
                ++at_;
            }
            if (at_ > first) {
                node.text = text_.substr(tokens_[first].begin, tokens_[at_ - 1].end - tokens_[first].begin);
            }
        }
        return take(TokenKind::Close);
    }

    /// Where reading stopped: the offset of the token that did not fit, or the end of the text.
    std::size_t offset() const { return at_ < tokens_.size() ? tokens_[at_].begin : text_.size(); }

private:
    bool peek(TokenKind kind) const { return at_ < tokens_.size() && tokens_[at_].kind == kind; }
    bool take(TokenKind kind) {
        if (!peek(kind)) {
            return false;
        }
        ++at_;
        return true;
    }
    std::string_view wordText(const Token& token) const { return text_.substr(token.begin, token.end - token.begin); }

    std::string_view text_;
    const std::vector<Token>& tokens_;
    std::size_t at_;
};

std::u16string wide(std::string_view text) {
    // Each byte of the file is one character.
    std::u16string converted;
    converted.reserve(text.size());
    for (const char unit : text) {
        converted.push_back(static_cast<char16_t>(static_cast<unsigned char>(unit)));
    }
    return converted;
}

TnsSwitch switchOf(std::string_view text) {
    return sameName(text, "ON") || sameName(text, "YES") || sameName(text, "TRUE") ? TnsSwitch::On : TnsSwitch::Off;
}

void readAddress(const TnsNode& node, TnsDescription& description) {
    TnsAddress& address = description.addresses.emplace_back();
    for (const TnsNode& item : node.children) {
        if (sameName(item.keyword, "PROTOCOL")) {
            address.protocol = wide(item.text);
        } else if (sameName(item.keyword, "HOST")) {
            address.host = wide(item.text);
        } else if (sameName(item.keyword, "PORT")) {
            address.port = wide(item.text);
        }
    }
}

void readFailoverMode(const TnsNode& node, TnsDescription& description) {
    for (const TnsNode& item : node.children) {
        if (sameName(item.keyword, "TYPE")) {
            description.failoverType = sameName(item.text, "SESSION")  ? TnsFailoverType::Session
                                       : sameName(item.text, "SELECT") ? TnsFailoverType::Select
                                                                       : TnsFailoverType::Other;
        } else if (sameName(item.keyword, "METHOD")) {
            description.failoverMethod =
                sameName(item.text, "PRECONNECT") ? TnsFailoverMethod::Preconnect : TnsFailoverMethod::Other;
        }
    }
}

void readConnectData(const TnsNode& node, TnsDescription& description) {
    for (const TnsNode& item : node.children) {
        if (sameName(item.keyword, "SID")) {
            description.sid = wide(item.text);
        } else if (sameName(item.keyword, "SERVICE_NAME")) {
            description.serviceName = wide(item.text);
        } else if (sameName(item.keyword, "UR")) {
            description.useRole = wide(item.text);
        } else if (sameName(item.keyword, "SERVER")) {
            description.serverType = sameName(item.text, "SHARED") ? 1 : sameName(item.text, "DEDICATED") ? 2 : 0;
        } else if (sameName(item.keyword, "FAILOVER_MODE")) {
            readFailoverMode(item, description);
        }
    }
}

void readDescription(const TnsNode& node, TnsDescription& description) {
    for (const TnsNode& item : node.children) {
        if (sameName(item.keyword, "ADDRESS")) {
            readAddress(item, description);
        } else if (sameName(item.keyword, "ADDRESS_LIST")) {
            for (const TnsNode& address : item.children) {
                if (sameName(address.keyword, "ADDRESS")) {
                    readAddress(address, description);
                }
            }
        } else if (sameName(item.keyword, "CONNECT_DATA")) {
            readConnectData(item, description);
        } else if (sameName(item.keyword, "FAILOVER")) {
            description.failover = switchOf(item.text);
        } else if (sameName(item.keyword, "LOAD_BALANCE")) {
            description.loadBalance = switchOf(item.text);
        } else if (sameName(item.keyword, "SOURCE_ROUTE")) {
            description.sourceRoute = switchOf(item.text);
        } else if (sameName(item.keyword, "TYPE_OF_SERVICE")) {
            description.typeOfService = wide(item.text);
        }
    }
}

void readDescriptionList(const TnsNode& node, std::vector<TnsDescription>& descriptions) {
    TnsSwitch failover = TnsSwitch::NotGiven;
    TnsSwitch loadBalance = TnsSwitch::NotGiven;
    for (const TnsNode& item : node.children) {
        if (sameName(item.keyword, "DESCRIPTION")) {
            TnsDescription& description = descriptions.emplace_back();
            description.failover = failover;
            description.loadBalance = loadBalance;
            readDescription(item, description);
        } else if (sameName(item.keyword, "FAILOVER")) {
            failover = switchOf(item.text);
        } else if (sameName(item.keyword, "LOAD_BALANCE")) {
            loadBalance = switchOf(item.text);
        } else if (sameName(item.keyword, "SOURCE_ROUTE") && !descriptions.empty()) {
            // Before the first description there is nothing to store it on.
            descriptions.back().sourceRoute = switchOf(item.text);
        }
    }
}

/// The position of the "(" that opens the entry of `name`, found only outside all parentheses.
std::optional<std::size_t> findEntryStart(const std::vector<Token>& tokens, std::string_view text,
                                          std::string_view name) {
    int depth = 0;
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        const Token& token = tokens[at];
        if (token.kind == TokenKind::Open) {
            ++depth;
        } else if (token.kind == TokenKind::Close) {
            depth = depth > 0 ? depth - 1 : 0;
        }
        if (depth != 0 || token.kind != TokenKind::Word ||
            !sameName(text.substr(token.begin, token.end - token.begin), name)) {
            continue;
        }
        // NAME = ..., or NAME, OTHER.NAME = ...
        std::size_t next = at + 1;
        while (next + 1 < tokens.size() && tokens[next].kind == TokenKind::Comma &&
               tokens[next + 1].kind == TokenKind::Word) {
            next += 2;
        }
        if (next < tokens.size() && tokens[next].kind == TokenKind::Equals) {
            return next + 1;
        }
    }
    return std::nullopt;
}

/// A name or a path as the file and the file system take it: in the connection's code page, and not longer than the
/// lookup takes.
Status narrowText(const Or8Connection& connection, std::u16string_view text, std::string& narrow) {
    constexpr std::size_t longestNarrowText = 256;
    RETURN_IF_FAILED(connection.newApplicationText(text, narrow));
    if (narrow.size() > longestNarrowText) {
        return fail(Error::General, Message::NameTooLong, text, longestNarrowText);
    }
    return Status::Ok;
}

std::string withoutTrailingSlash(std::string value) {
    if (value.size() > 1 && value.back() == '/') {
        value.pop_back();
    }
    return value;
}

void sleepBeforeRetry(std::uint32_t delaySeconds) {
    constexpr std::uint32_t longestSleepMilliseconds = 65535;
    constexpr std::uint32_t longestWholeSeconds = 65;
    const std::uint32_t milliseconds =
        delaySeconds > longestWholeSeconds ? longestSleepMilliseconds : delaySeconds * 1000;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

enum class FileOutcome { Resolved, NotOpened, Failed };

std::size_t lineAt(std::string_view text, std::size_t offset) {
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n'));
}

FileOutcome resolveTnsName(const std::string& path, std::string_view name, std::vector<TnsDescription>& descriptions) {
    std::optional<std::string> text = readTnsNamesFile(path);
    if (!text) {
        return FileOutcome::NotOpened;
    }
    descriptions.clear();
    std::size_t malformedAt = 0;
    switch (findTnsEntry(*text, name, descriptions, &malformedAt)) {
    case TnsLookup::Malformed:
        ignoreOutcome(
            fail(Error::General, Message::TnsEntryMalformed, wide(name), wide(path), lineAt(*text, malformedAt)));
        return FileOutcome::Failed;
    case TnsLookup::Found:
        if (!descriptions.empty() && !descriptions.front().addresses.empty()) {
            return FileOutcome::Resolved;
        }
        ignoreOutcome(fail(Error::General, Message::TnsEntryWithoutAddress, wide(name), wide(path)));
        return FileOutcome::Failed;
    case TnsLookup::NotFound:
        ignoreOutcome(fail(Error::General, Message::TnsNameNotFound, wide(name), wide(path)));
        return FileOutcome::Failed;
    }
    return FileOutcome::Failed;
}

/// The files that a lookup tried, for the message that none could be opened.
void noteTried(std::u16string& tried, const std::string& path) {
    const std::u16string widened = wide(path);
    if (tried.find(widened) == std::u16string::npos) {
        tried += tried.empty() ? widened : u", " + widened;
    }
}

} // namespace

TnsLookup findTnsEntry(std::string_view text, std::string_view name, std::vector<TnsDescription>& descriptions,
                       std::size_t* malformedAt) {
    const std::vector<Token> tokens = tokenise(text);
    const std::optional<std::size_t> start = findEntryStart(tokens, text, name);
    if (!start) {
        return TnsLookup::NotFound;
    }
    TnsNode entry;
    TnsParser parser(text, tokens, *start);
    if (!parser.readNode(entry)) {
        if (malformedAt != nullptr) {
            *malformedAt = parser.offset();
        }
        return TnsLookup::Malformed;
    }
    if (sameName(entry.keyword, "DESCRIPTION")) {
        readDescription(entry, descriptions.emplace_back());
    } else if (sameName(entry.keyword, "DESCRIPTION_LIST")) {
        readDescriptionList(entry, descriptions);
    }
    return TnsLookup::Found;
}

std::string locateTnsNamesFile() {
    if (const char* admin = std::getenv("TNS_ADMIN"); admin != nullptr) {
        return withoutTrailingSlash(admin) + "/tnsnames.ora";
    }
    if (const char* home = std::getenv("ORACLE_HOME"); home != nullptr) {
        return withoutTrailingSlash(home) + "/network/admin/tnsnames.ora";
    }
    return "./tnsnames.ora";
}

std::optional<std::string> readTnsNamesFile(const std::string& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        return std::nullopt;
    }
    std::string text;
    std::string line;
    bool atLineStart = true;
    bool inComment = false;
    for (int unit = std::fgetc(file.get()); unit != EOF; unit = std::fgetc(file.get())) {
        if (atLineStart) {
            inComment = unit == '#';
            atLineStart = false;
        }
        // A comment line keeps its line end, so that every position is on the line of the file where it stands.
        if (!inComment || unit == '\n') {
            text.push_back(static_cast<char>(unit));
        }
        if (unit == '\n') {
            atLineStart = true;
        }
    }
    if (std::ferror(file.get()) != 0) {
        return std::nullopt;
    }
    return text;
}

Status resolveServerName(Or8Connection& connection, std::vector<TnsDescription>& descriptions, bool& afterRetry) {
    const OracleOptions& options = connection.ora;
    std::string name;
    RETURN_IF_FAILED(narrowText(connection, options.serverName.text, name));
    const std::vector<std::u16string>& files = options.tnsFiles;
    afterRetry = false;
    std::u16string tried;
    std::uint32_t attempt = 0;
    std::size_t position = 0;
    for (;;) {
        std::string path;
        if (!files.empty()) {
            if (position >= files.size()) {
                if (attempt >= options.connectionRetryCount) {
                    return fail(Error::General, Message::TnsNamesFileNotOpened, tried);
                }
                sleepBeforeRetry(options.connectionRetryDelay);
                position = 0;
                ++attempt;
            }
            afterRetry = attempt > 0 || position > 0;
            RETURN_IF_FAILED(narrowText(connection, files[position++], path));
        } else {
            if (attempt > options.connectionRetryCount) {
                return fail(Error::General, Message::TnsNamesFileNotOpened, tried);
            }
            if (attempt > 0) {
                sleepBeforeRetry(options.connectionRetryDelay);
            }
            afterRetry = attempt > 0;
            ++attempt;
            path = locateTnsNamesFile();
        }
        switch (resolveTnsName(path, name, descriptions)) {
        case FileOutcome::Resolved:
            connection.tnsFileInUse = path;
            return Status::Ok;
        case FileOutcome::NotOpened:
            noteTried(tried, path);
            continue;
        case FileOutcome::Failed:
            return Status::Failed;
        }
    }
}

Status applyDescription(Or8Connection& connection, const TnsDescription& description, const TnsAddress& address,
                        TnsTarget& target) {
    const OracleOptions& options = connection.ora;
    target.host = address.host;
    target.port = address.port;
    target.sid = description.sid;
    target.serviceName = description.sid.empty() ? description.serviceName : std::u16string();
    connection.useRole = description.useRole;
    const std::u16string file = wide(connection.tnsFileInUse);
    if (address.host.empty()) {
        return fail(Error::General, Message::TnsEntryIncomplete, u"Host", options.serverName.text, file);
    }
    if (address.port.empty()) {
        return fail(Error::General, Message::TnsEntryIncomplete, u"Port", options.serverName.text, file);
    }
    if (description.sid.empty() && description.serviceName.empty()) {
        return fail(Error::General, Message::TnsEntryIncomplete, u"SID or ServiceName", options.serverName.text, file);
    }
    if (description.failoverType != TnsFailoverType::NotGiven) {
        if (connection.alternateServersGiven()) {
            return fail(Error::General, Message::FailoverModeWithAlternateServers);
        }
        FailoverOptions& failover = connection.options.failover;
        failover.configuredMode = description.failoverType == TnsFailoverType::Session
                                      ? FailoverMode::ExtendedConnection
                                  : description.failoverType == TnsFailoverType::Select ? FailoverMode::Select
                                                                                        : FailoverMode::Connection;
        failover.mode = failover.configuredMode;
        if (description.failoverMethod == TnsFailoverMethod::Preconnect) {
            failover.preconnect = true;
        }
    }
    connection.connData.connect.serverType = static_cast<TnsServerType>(description.serverType);
    return Status::Ok;
}

} // namespace vantorel

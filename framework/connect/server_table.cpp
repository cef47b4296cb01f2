#include "framework/connect/server_table.h"

#include "framework/connect/messages.h"
#include "support/text/characters.h"

#include <algorithm>

namespace vantorel {
namespace {

constexpr char16_t optionalMark = u'*';

std::u16string_view withoutMark(std::u16string_view keyword) {
    return keyword.substr(keyword.starts_with(optionalMark) ? 1 : 0);
}

std::u16string_view entryAt(std::span<const std::u16string_view> list, std::size_t index) {
    return index < list.size() ? list[index] : std::u16string_view();
}

bool names(const ServerEntry& server, const ServerKeyword& keyword) {
    return std::ranges::any_of(server, [&keyword](const ServerSetting& setting) {
        return setting.keywords.longKeyword == keyword.longKeyword;
    });
}

class ServerListParser {
public:
    ServerListParser(std::u16string_view text, std::span<const ServerKeyword> keywords)
        : rest_(text), keywords_(keywords) {}

    Status parse(std::vector<ServerEntry>& servers) {
        RETURN_IF_FAILED(expect(u'('));
        do {
            RETURN_IF_FAILED(parseServer(servers.emplace_back()));
        } while (take(u','));
        return expect(u')');
    }

private:
    Status parseServer(ServerEntry& server) {
        do {
            RETURN_IF_FAILED(parseSetting(server));
        } while (take(u':'));
        if (!rest_.starts_with(u',') && !rest_.starts_with(u')')) {
            return failSyntax();
        }
        return addDefaults(server);
    }

    Status parseSetting(ServerEntry& server) {
        skipBlanks();
        const std::u16string_view name = takeUpTo(u"=,):");
        if (name.empty()) {
            return failSyntax();
        }
        const auto keyword =
            std::ranges::find_if(keywords_, [name](const ServerKeyword& known) { return known.matches(name); });
        if (keyword == keywords_.end()) {
            return fail(ConnectMessage::UnknownServerKeyword, name);
        }
        if (names(server, *keyword)) {
            return fail(ConnectMessage::RepeatedServerKeyword, keyword->longKeyword);
        }
        skipBlanks();
        RETURN_IF_FAILED(expect(u'='));
        skipBlanks();
        std::u16string_view value;
        RETURN_IF_FAILED(parseValue(value));
        skipBlanks();
        if (ZoSubStringW(value).isEnclosedInBraces()) {
            value = value.substr(1, value.size() - 2);
        }
        server.push_back({*keyword, std::u16string(value)});
        return Status::Ok;
    }

    Status parseValue(std::u16string_view& value) {
        if (!rest_.starts_with(u'"')) {
            value = takeUpTo(u",):");
            return Status::Ok;
        }
        if (rest_.find(u'"', 1) == notFound) {
            return failSyntax();
        }
        rest_.remove_prefix(1);
        skipBlanks();
        value = rest_.substr(0, rest_.find(u'"'));
        rest_.remove_prefix(value.size() + 1);
        while (!value.empty() && zoIsWhiteSpace(value, value.size() - 1)) {
            value.remove_suffix(1);
        }
        return Status::Ok;
    }

    Status addDefaults(ServerEntry& server) const {
        for (const ServerKeyword& keyword : keywords_) {
            if (names(server, keyword)) {
                continue;
            }
            if (!keyword.optional) {
                return fail(ConnectMessage::MissingServerKeyword, keyword.longKeyword);
            }
            if (!keyword.defaultValue.empty()) {
                server.push_back({keyword, std::u16string(keyword.defaultValue)});
            }
        }
        return Status::Ok;
    }

    /// A blank ends the run as well.
    std::u16string_view takeUpTo(std::u16string_view delimiters) {
        std::size_t length = 0;
        while (length < rest_.size() && delimiters.find(rest_[length]) == notFound && !zoIsWhiteSpace(rest_, length)) {
            ++length;
        }
        return std::exchange(rest_, rest_.substr(length)).substr(0, length);
    }

    void skipBlanks() {
        while (!rest_.empty() && zoIsWhiteSpace(rest_, 0)) {
            rest_.remove_prefix(1);
        }
    }

    bool take(char16_t character) {
        const bool found = rest_.starts_with(character);
        rest_.remove_prefix(found ? 1 : 0);
        return found;
    }

    Status expect(char16_t character) { return take(character) ? Status::Ok : failSyntax(); }
    Status failSyntax() const { return fail(ConnectMessage::AlternateServersSyntax, rest_); }

    std::u16string_view rest_;
    std::span<const ServerKeyword> keywords_;
};

template <typename KeywordOf>
std::u16string joinSettings(const ServerEntry& server, char16_t separator, KeywordOf keywordOf) {
    std::u16string text;
    for (const ServerSetting& setting : server) {
        if (!text.empty()) {
            text += separator;
        }
        text.append(keywordOf(setting.keywords)).append(u"=").append(setting.value);
    }
    return text;
}

} // namespace

std::vector<ServerKeyword> serverKeywordsOf(const BaseConnection& connection) {
    std::vector<ServerKeyword> keywords;
    for (const std::u16string_view longKeyword : connection.getHostKeyword()) {
        const std::size_t index = keywords.size();
        keywords.push_back({{withoutMark(entryAt(connection.getHostKeywordShort(), index)), withoutMark(longKeyword)},
                            entryAt(connection.getDefaultHost(), index),
                            longKeyword.starts_with(optionalMark)});
    }
    return keywords;
}

Status readPrimaryServer(BaseConnection& connection, ZoValueParserW* parser, ServerEntry& server) {
    for (const ServerKeyword& keyword : serverKeywordsOf(connection)) {
        OptionValue value;
        RETURN_IF_FAILED(
            connection.lookupOption(parser, {keyword.shortKeyword, keyword.longKeyword, keyword.defaultValue}, value));
        if (!value.text.empty()) {
            server.push_back({keyword, value.text.str()});
        }
    }
    return Status::Ok;
}

Status parseAlternateServers(std::u16string_view text, std::span<const ServerKeyword> keywords,
                             std::vector<ServerEntry>& servers) {
    return ServerListParser(text, keywords).parse(servers);
}

Status replaceServer(ZoValueParserW& parser, std::span<const ServerKeyword> keywords, const ServerEntry& server) {
    for (const ServerKeyword& keyword : keywords) {
        keyword.removeFrom(parser);
    }
    for (const ServerSetting& setting : server) {
        RETURN_IF_FAILED(parser.addAttribute(setting.keywords.preferred(), ZoSubStringW(setting.value)));
    }
    return Status::Ok;
}

std::u16string describeServer(const ServerEntry& server) {
    return joinSettings(server, u':', [](KeywordPair keywords) { return keywords.longKeyword; });
}

std::u16string serverNameOf(const ServerEntry& server) {
    return joinSettings(server, u';', [](KeywordPair keywords) { return keywords.preferred(); });
}

} // namespace vantorel

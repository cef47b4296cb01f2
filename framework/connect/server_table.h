#pragma once

// The servers that a connect may try: the primary one and those of the option AlternateServers.

#include "framework/connect/connect_string.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// One of the options with which a driver names a server.
struct ServerKeyword : KeywordPair {
    std::u16string_view defaultValue;
    bool optional = false;
};

struct ServerSetting {
    KeywordPair keywords;
    std::u16string value;
};

using ServerEntry = std::vector<ServerSetting>;

std::vector<ServerKeyword> serverKeywordsOf(const BaseConnection& connection);

/// The server that the connection's own options name.
Status readPrimaryServer(BaseConnection& connection, ZoValueParserW* parser, ServerEntry& server);

/// Appends the servers of a text such as (Host=a:Port=1, Host="b").
Status parseAlternateServers(std::u16string_view text, std::span<const ServerKeyword> keywords,
                             std::vector<ServerEntry>& servers);

/// Puts the server in the place of whichever the attributes name.
Status replaceServer(ZoValueParserW& parser, std::span<const ServerKeyword> keywords, const ServerEntry& server);

/// For messages, in the syntax of AlternateServers.
std::u16string describeServer(const ServerEntry& server);
/// For SQL_SERVER_NAME, in the syntax of a connection string.
std::u16string serverNameOf(const ServerEntry& server);

} // namespace vantorel

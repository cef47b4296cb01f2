#include "tds/connection/options.h"

#include "framework/connect/option_reader.h"
#include "framework/diag/errors.h"
#include "support/text/compare.h"
#include "tds/connection/messages.h"

#include <algorithm>
#include <limits>

namespace vantorel {
namespace {

constexpr std::u16string_view hostAliases[] = {u"ADDR", u"Address", u"SRVR", u"Server", u"ServerIPAddress"};
constexpr std::u16string_view portAliases[] = {u"ServerPortNumber"};
constexpr std::u16string_view quotedIdAliases[] = {u"QuotedId"};

constexpr std::int32_t bytesPerKilobyte = 1024;
constexpr std::int32_t defaultTransportBufferSize = 65536;

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.starts_with(prefix);
}

char16_t upper(char16_t unit) {
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

/// Looks an option up with alias long keywords; the value from the strongest source wins.
OptionValue findWithAliases(OptionReader& reader, const OptionKey& key, std::span<const std::u16string_view> aliases) {
    OptionValue value;
    reader.note(reader.connection().lookupOptionWithAliases(reader.parser(), key, aliases, value));
    return value;
}

/// "myhost,1500" names the port too, which then counts as the host option's value; "myhost\INST" stays whole, for the
/// instance is looked up when the socket opens.
void splitHostAndPort(OptionReader& reader, SswpOptions& options, OptionValue& host, OptionValue& port) {
    const std::size_t separator = options.host.find_first_of(u",\\");
    if (separator != std::u16string::npos && options.host[separator] == u',') {
        options.port = options.host.substr(separator + 1);
        options.host.resize(separator);
        port.keyword = std::move(host.keyword);
        reader.note(port.text.initialize(options.port));
    }
}

/// A port that the browser does not choose must be one that a connection can go to.
void checkPort(OptionReader& reader, const SswpOptions& options, const OptionValue& port) {
    constexpr std::int32_t largestPort = 65535;
    if (options.host.find(u'\\') == std::u16string::npos) {
        ignoreOutcome(reader.numberOf<std::int32_t>(port, 1, largestPort));
    }
}

void readServerOptions(OptionReader& reader, SswpOptions& options) {
    OptionValue port = findWithAliases(reader, {u"PORT", u"PortNumber", u"1433"}, portAliases);
    OptionValue host = findWithAliases(reader, {u"Host", u"HostName"}, hostAliases);
    options.port = port.text.str();
    options.host = host.text.str();
    splitHostAndPort(reader, options, host, port);
    checkPort(reader, options, port);
    if (OptionValue value = reader.find({u"DB", u"DATABASE"}); value.found()) {
        options.database = value.text.str();
    }
    if (OptionValue value = reader.find({u"LANG", u"Language"}); value.found()) {
        options.language = value.text.str();
    }
    options.applicationName = reader.find({u"APP", u"ApplicationName"}).text.str();
    options.workstationId = reader.find({u"WSID", u"WorkStationID"}).text.str();
}

void readSessionSwitches(OptionReader& reader, SswpOptions& options) {
    const char16_t ansi = upper(reader.firstCharacter({u"ANPW", u"AnsiNPW", u"YES"}));
    options.ansiNpw = ansi != u'0' && ansi != u'N';
    const char16_t quoted =
        upper(findWithAliases(reader, {u"EQI", u"EnableQuotedIdentifiers", u"0"}, quotedIdAliases).text.c_str()[0]);
    options.quotedIdentifiers = quoted == u'Y' || quoted == u'1';
    options.trustedConnection = reader.find({u"TC", u"Trusted_Connection", u"NO"}).text.str();
}

/// 1 to 127 count half kilobytes; 512 to 65535 are bytes; 0 leaves the choice to the server.
void readPacketSize(OptionReader& reader, SswpOptions& options) {
    constexpr std::int64_t unit = 512;
    constexpr std::int64_t largestInUnits = 127;
    const OptionValue value = reader.find({u"PS", u"PacketSize", u"-1"});
    const std::optional<std::int64_t> given = reader.numberOf<std::int64_t>(value);
    if (!given) {
        return;
    }
    const std::int64_t size = *given;
    if (size >= 1 && size <= largestInUnits) {
        options.packetSize = static_cast<std::uint32_t>(size * unit);
    } else if (size >= unit && size <= SswpOptions::largestPacketSize) {
        options.packetSize = static_cast<std::uint32_t>(size);
    } else if (size == 0) {
        options.packetSize = 0;
    } else {
        if (size > 0) {
            reader.warnReplaced(value, u"65535");
        }
        options.packetSize = SswpOptions::largestPacketSize;
    }
}

void readBufferOptions(OptionReader& reader, SswpOptions& options) {
    BaseConnection& connection = reader.connection();
    options.driverSendBufferSize = reader.numberOr<std::int32_t>({u"DSBS", u"DriverSendBufferSize", u"65536"}, 0);
    options.driverReadBufferSize = reader.numberOr<std::int32_t>({u"DRBS", u"DriverReadBufferSize", u"32768"},
                                                                 TdsPacketSettings::defaultReadBufferSize);
    SocketOptions& socket = connection.options.socket;
    socket.sendBufferSize = socket.sendBufferSize != 0 ? socket.sendBufferSize : defaultTransportBufferSize;
    socket.receiveBufferSize = socket.receiveBufferSize != 0 ? socket.receiveBufferSize : defaultTransportBufferSize;
    options.socketReadSize =
        reader.numberOr<std::int32_t>({u"SRS", u"SocketReadSize", u"24576"}, TdsPacketSettings::defaultSocketReadSize);
}

void readDataSwitches(OptionReader& reader, SswpOptions& options) {
    options.alwaysReportTriggerResults = reader.startsWithOne({u"ARTR", u"AlwaysReportTriggerResults", u"0"});
    options.snapshotSerializable = reader.startsWithOne({u"SS", u"SnapshotSerializable", u"0"});
    options.supportNumericPrecisionGreaterThan38 =
        reader.startsWithOne({u"SNPGT38", u"SupportNumericPrecisionGreaterThan38", u"0"});
    options.legacySmallDateTime = reader.startsWithOne({u"LSDT", u"LegacySmallDateTime", u"0"});
    const char16_t octets = reader.firstCharacter({u"OSC", u"OctetSizeCalculation", u"0"});
    options.octetSizeCalculation = octets >= u'1' && octets <= u'3' ? static_cast<std::uint16_t>(octets - u'0') : 0;
    options.padVarbinary = reader.startsWithOne({u"PV", u"PadVarbinary", u"0"});
}

CodePageChoice autoTranslateChoice(OptionReader& reader, const OptionValue& translate) {
    const std::u16string_view value = translate.text.view();
    const char16_t first = upper(value.empty() ? u'\0' : value[0]);
    if (first == u'0' || first == u'N') {
        return CodePageChoice::NoTranslation;
    }
    if (first != u'1' && first != u'Y') {
        reader.warnReplaced(translate, u"1");
    }
    return CodePageChoice::ServerCodePage;
}

/// CodePageOverride decides when the connection string gives it; otherwise AutoTranslate does, when it is given in a
/// more specific place than the override.
void readCodePageChoice(OptionReader& reader, SswpOptions& options) {
    const OptionValue override = reader.find({u"CPO", u"CodePageOverride", u"1"});
    if (override.source != OptionSource::ConnectionString) {
        const OptionValue translate = reader.find({u"AutoTrans", u"AutoTranslate", u"1"});
        if (translate.source < override.source) {
            options.codePage = autoTranslateChoice(reader, translate);
            return;
        }
    }
    const std::u16string_view value = override.text.view();
    if (override.source == OptionSource::Default && startsWith(value, u"1")) {
        options.codePage = CodePageChoice::ServerCodePage;
    } else if (startsWith(value, u"-1")) {
        options.codePage = CodePageChoice::NoTranslation;
    } else if (startsWith(value, u"1014")) {
        options.codePage = CodePageChoice::Utf16;
    } else {
        options.codePage = CodePageChoice::ServerCodePage;
        reader.warnReplaced(override, u"1");
    }
}

void readLongDataCache(OptionReader& reader, SswpOptions& options) {
    const OptionValue value = reader.find({u"LDCS", u"LongDataCacheSize", u"0"});
    options.longDataCache = !startsWith(value.text.view(), u"-");
    options.longDataCacheBytes = SswpOptions::defaultLongDataCacheBytes;
    if (!options.longDataCache) {
        return;
    }
    std::int64_t kilobytes = 0;
    const ErrorMark mark;
    if (succeeded(convert(value.text.view(), &kilobytes)) && kilobytes > 0) {
        constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
        options.longDataCacheBytes = static_cast<std::int32_t>(std::min(kilobytes * bytesPerKilobyte, largest));
    }
    mark.removeSince();
}

void readGssClient(OptionReader& reader, SswpOptions& options) {
    constexpr std::u16string_view native = u"native";
    const OptionValue value = reader.find({u"GSSC", u"GSSClient", u"native"});
    const std::u16string_view text = value.text.view();
    const bool isNative = text.size() >= native.size() && strEqualCi(text.substr(0, native.size()), native);
    options.gssClient = isNative ? std::u16string() : std::u16string(text);
}

void readAuthentication(OptionReader& reader, SswpOptions& options) {
    const std::optional<std::int32_t> method = reader.number<std::int32_t>({u"AM", u"AuthenticationMethod", u"1"});
    if (method) {
        switch (static_cast<AuthenticationMethod>(*method)) {
        case AuthenticationMethod::Password:
        case AuthenticationMethod::Kerberos:
        case AuthenticationMethod::Ntlm:
        case AuthenticationMethod::NtlmV2:
            options.authenticationMethod = static_cast<AuthenticationMethod>(*method);
            break;
        default:
            reader.refuse(SswpOptionMessage::UnknownAuthenticationMethod, *method);
        }
    }
    options.domain = reader.find({u"DOM", u"Domain"}).text.str();
    options.enableCancelTimeout =
        reader.number<std::uint16_t>({u"ECT", u"EnableCancelTimeout", u"0"}).value_or(std::uint16_t{0});
}

TdsVersion versionOfMode(char16_t mode) {
    switch (mode) {
    case u'0':
        return TdsVersion::Tds71;
    case u'1':
        return TdsVersion::Tds72;
    case u'2':
        return TdsVersion::Tds73;
    default:
        return TdsVersion::Tds74;
    }
}

void readWireProtocolMode(OptionReader& reader, SswpOptions& options) {
    const OptionValue value = reader.find({u"WPM", u"WireProtocolMode"});
    options.requestedVersion = versionOfMode(value.text.c_str()[0]);
    if (value.source <= OptionSource::DriverSection) {
        options.wireProtocolModeSource = value.source;
    }
}

void readDescribeSwitches(OptionReader& reader, SswpOptions& options) {
    options.fetchTswtzAsTimestamp = reader.startsWithOne({u"FTSWTZAT", u"FetchTSWTZasTimestamp", u"0"});
    options.fetchTwfsAsTime = reader.isOnUnlessZero({u"FTWFSAT", u"FetchTWFSasTime", u"1"});
    options.bindCharAsVarchar = reader.startsWithOne({u"BCAV", u"BindCharAsVarchar", u"1"});
    options.sendTimestampEscapeAsString = reader.startsWithOne({u"STSESS", u"SendTimestampEscapeAsString", u"1"});
    options.xmlDescribeType = startsWith(reader.find({u"XDT", u"XMLDescribeType", u"-10"}).text.view(), u"-4")
                                  ? XmlDescribeType::LongVarBinary
                                  : XmlDescribeType::WLongVarChar;
    options.dataTypeCompatibility = reader.startsWithOne({u"DTYC", u"DataTypeCompatibility", u"1"});
    options.processResultsOnClose = reader.startsWithOne({u"PROC", u"ProcessResultsOnClose", u"1"});
}

void readCursorOptions(OptionReader& reader, SswpOptions& options) {
    constexpr std::int32_t largestScrollSetting = 3;
    const OptionValue scrollable = reader.find({u"ESC", u"EnableScrollableCursors", u"1"});
    if (const std::optional<std::int32_t> setting = reader.numberOf<std::int32_t>(scrollable)) {
        options.enableScrollableCursors = *setting < 0 || *setting > largestScrollSetting ? 1 : *setting;
    }
    options.fetchRowsetSize =
        reader.number<std::int32_t>({u"FRS", u"FetchRowsetSize", u"50"}).value_or(SswpOptions::defaultFetchRowsetSize);
    options.catalogIncludesSynonyms = reader.isOnUnlessZero({u"CIS", u"CatalogIncludesSynonyms", u"0"});
    options.unicodeStringParameterBehavior = reader.isOnUnlessZero({u"USPB", u"UnicodeStringParameterBehavior", u"0"});
}

void readOutOfBandBehavior(OptionReader& reader, SswpOptions& options) {
    const OptionValue found = reader.find({u"OOB", u"OutOfBandBehavior", u"3"});
    const std::u16string_view value = found.text.view();
    const bool isSetting = value.size() == 1 && value[0] >= u'0' && value[0] <= u'4';
    options.outOfBandBehavior =
        isSetting ? OutOfBandBehavior{static_cast<std::uint8_t>(value[0] - u'0')} : OutOfBandBehavior::Urgent3;
}

void readSessionOptions(OptionReader& reader, SswpOptions& options) {
    options.serverPrincipalName = reader.find({u"SPN", u"ServerPrincipalName"}).text.str();
    // The misspelt key is what stored data sources hold.
    options.sericePrincipalName = reader.find({u"SVCPN", u"SericePrincipalName"}).text.str();
    options.cancelOnStatementClose = reader.isOne({u"COSC", u"CancelOnStatementClose", u"0"});
    options.useLegacyTransactionManager = reader.isOnUnlessZero({u"ULTM", u"UseLegacyTransactionManager", u"0"});
    options.needLongDataLength = reader.isOnUnlessZero({u"NLDL", u"NeedLongDataLength", u"1"});
    const OptionValue userName = reader.find({u"QUN", u"QueryUserName"});
    options.cacheUserName = !userName.text.empty() && userName.text.view() != u"1";
    constexpr std::int32_t largestUdtBehavior = 8;
    if (const std::optional<std::int32_t> udt = reader.number<std::int32_t>({u"UTB", u"UDTTypeBehavior", u"-1"})) {
        options.udtTypeBehavior = *udt == -1 || *udt > largestUdtBehavior ? 1 : *udt;
    }
}

} // namespace

Status readSswpOptions(BaseConnection& connection, ZoValueParserW* parser, SswpOptions& options) {
    options = {};
    OptionReader reader(connection, parser);
    readServerOptions(reader, options);
    readSessionSwitches(reader, options);
    readPacketSize(reader, options);
    readBufferOptions(reader, options);
    readDataSwitches(reader, options);
    readCodePageChoice(reader, options);
    // Old data sources may name a cursor type; only the default one is honoured.
    if (const OptionValue cursorType = reader.find({.longKeyword = u"CursorType", .defaultValue = u"0"});
        cursorType.text.c_str()[0] != u'0') {
        reader.warnReplaced(cursorType, u"0");
    }
    readLongDataCache(reader, options);
    options.maxRowsLimitsUpdates = reader.startsWithOne({u"MRLU", u"MaxRowsLimitsUpdates", u"0"});
    readGssClient(reader, options);
    readAuthentication(reader, options);
    readWireProtocolMode(reader, options);
    readDescribeSwitches(reader, options);
    readCursorOptions(reader, options);
    readOutOfBandBehavior(reader, options);
    readSessionOptions(reader, options);
    return reader.status();
}

void applyEngineOptions(const BaseConnection& connection, const SswpOptions& options, TdsEngineOptions& engine,
                        TdsPacketSettings& packet) {
    engine.autoTranslate = options.codePage != CodePageChoice::NoTranslation;
    engine.codePageOverride =
        options.codePage == CodePageChoice::Utf16 ? static_cast<std::int32_t>(CodePageChoice::Utf16) : 0;
    engine.longDataCacheSize =
        options.longDataCache ? options.longDataCacheBytes / bytesPerKilobyte : TdsEngineOptions::longDataKeptInReply;
    engine.octetSizeCalculation = options.octetSizeCalculation;
    engine.xmlDescribeType = static_cast<std::int32_t>(options.xmlDescribeType);
    engine.dataTypeCompatibility = options.dataTypeCompatibility ? 1 : 0;
    engine.udtTypeBehavior = options.udtTypeBehavior;
    engine.fetchTwfsAsTime = options.fetchTwfsAsTime;
    engine.fetchTswtzAsTimestamp = options.fetchTswtzAsTimestamp;
    engine.snapshotSerializable = options.snapshotSerializable;
    engine.padVarbinary = options.padVarbinary;
    engine.supportNumericPrecisionGreaterThan38 = options.supportNumericPrecisionGreaterThan38;
    engine.bindCharAsVarchar = options.bindCharAsVarchar;
    engine.legacySmallDateTime = options.legacySmallDateTime;

    packet.driverReadBufferSize = options.driverReadBufferSize;
    packet.socketReadSize = options.socketReadSize;
    packet.queryTimeout = connection.options.timeouts.queryDisabled
                              ? -1
                              : static_cast<std::int32_t>(
                                    std::min<SQLULEN>(connection.statementDefaults.queryTimeout,
                                                      static_cast<SQLULEN>(std::numeric_limits<std::int32_t>::max())));
    packet.enableCancelTimeout = options.enableCancelTimeout != 0;
    packet.urgentAttention = options.outOfBandBehavior != OutOfBandBehavior::None;
    packet.useLegacyTransactionManager = options.useLegacyTransactionManager;
    const EncryptionMethod encryption = connection.options.security.encryptionMethod;
    packet.plainTransport = encryption == EncryptionMethod::None || encryption == EncryptionMethod::Database;
}

} // namespace vantorel

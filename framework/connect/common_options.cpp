#include "framework/connect/common_options.h"

#include "framework/connect/connect_string.h"
#include "framework/connect/messages.h"
#include "framework/connect/option_lookup.h"
#include "support/codepage/app_code_page.h"
#include "support/codepage/character_converter.h"
#include "support/codepage/code_pages.h"
#include "support/codepage/handle_cache.h"
#include "support/os/process.h"
#include "support/text/compare.h"

#include <algorithm>
#include <limits>

namespace vantorel {
namespace {

using std::int32_t;
using std::uint16_t;
using std::uint32_t;

constexpr int32_t kilobyte = 1024;
constexpr int32_t largestSize = std::numeric_limits<int32_t>::max();
/// As a time-out it also keeps the application from setting one.
constexpr int32_t timeoutDisabled = -1;
constexpr int32_t notSet = -1;

/// The largest count that still gives a size of 31 bits when each unit takes so many bytes.
uint32_t cappedFor(uint32_t count, int32_t unitSize) {
    return std::min(count, static_cast<uint32_t>(largestSize / unitSize));
}

/// The number that a value starts with when it is a digit up to `highest`, else 0.
std::uint8_t leadingDigit(char16_t character, char16_t highest) {
    return character >= u'0' && character <= highest ? static_cast<std::uint8_t>(character - u'0') : 0;
}

void readIdentity(OptionReader& reader) {
    reader.connection().options.autoTune = reader.isOne({u"AT", u"AutoTune"});
    if (reader.find({u"XO", u"ExtendedOptions"}).source == OptionSource::ConnectionString) {
        reader.refuse(ConnectMessage::InvalidKeyword, "XO");
    }
    reader.markUsed({u"DESC", u"Description"});
    reader.markUsed({u"", u"FILEDSN"});
}

void readCredential(OptionReader& reader, KeywordPair keywords, ZoMemoryBuffer& credential, bool& fromDataSource) {
    OptionSource source = OptionSource::NotFound;
    if (succeeded(reader.status())) {
        reader.note(lookupCredential(reader.connection(), reader.parser(),
                                     {keywords.shortKeyword, keywords.longKeyword}, credential, source));
    }
    fromDataSource = source == OptionSource::DataSource;
}

void readWorkarounds(OptionReader& reader) {
    BaseConnection& connection = reader.connection();
    connection.options.modifySql = reader.isOnUnlessZero({u"MS", u"ModifySQL"});
    connection.options.workarounds = {reader.number<uint32_t>({u"WA", u"WorkArounds"}).value_or(0),
                                      reader.number<uint32_t>({u"WA2", u"WorkArounds2"}).value_or(0),
                                      reader.number<uint32_t>({u"WA3", u"WorkArounds3"}).value_or(0)};
    connection.conversion.trimTrailingZeros = connection.has(Workaround::TrimTrailingZeros);
    connection.attributes.statementSwitch = connection.has(Workaround::DriverStatementSwitch);
}

void readSizes(OptionReader& reader) {
    constexpr uint32_t defaultLongDataKilobytes = 1024;
    constexpr uint32_t defaultRowsetLimit = 10000;
    constexpr uint32_t defaultStaticColumnLength = 4096;
    constexpr uint32_t shortestStaticColumnLength = 1000;
    constexpr int32_t bytesPerStaticCharacter = 3;
    ConnectionOptions& options = reader.connection().options;

    const auto longData = reader.number<uint32_t>({u"DLDBL", u"DefaultLongDataBuffLen"});
    options.defaultLongDataBuffLen = cappedFor(longData.value_or(defaultLongDataKilobytes), kilobyte) * kilobyte;
    options.catalog.catalogOptions = reader.number<uint32_t>({u"CO", u"CatalogOptions"}).value_or(0);
    const uint32_t rowsetLimit = reader.number<uint32_t>({u"MRS", u"MaxRowsetSize"}).value_or(0);
    options.maxRowsetSize = rowsetLimit != 0 ? rowsetLimit : defaultRowsetLimit;
    reader.number<uint16_t>({u"FH", u"FileHandles"});
    const auto staticColumn = reader.number<uint32_t>({u"SCLCBL", u"StaticCursorLongColBuffLen"});
    options.staticCursorLongColBuffLen =
        cappedFor(std::max(staticColumn.value_or(defaultStaticColumnLength), shortestStaticColumnLength),
                  bytesPerStaticCharacter);
}

void readTranslationLibrary(OptionReader& reader) {
    const OptionValue path = reader.find({u"", u"TranslationSharedLibrary"});
    if (path.text.empty()) {
        return;
    }
    const uint32_t option = reader.number<uint32_t>({u"", u"TranslationOption"}).value_or(0);
    if (succeeded(reader.status())) {
        reader.note(reader.connection().loadTranslationLibrary(path.text));
        reader.connection().translation.option = option;
    }
}

void readBehaviour(OptionReader& reader) {
    BaseConnection& connection = reader.connection();
    ConnectionOptions& options = connection.options;
    const auto digitOf = [](bool on) { return on ? u"1" : u"0"; };

    options.staticToKeyset = reader.number<uint16_t>({u"STK", u"StaticToKeyset"}).value_or(0) != 0;
    options.driverCompatibility = reader.number<uint16_t>({u"DCOMP", u"DriverCompatibility"}).value_or(0);
    options.catalog.useLongQualifiers = reader.number<uint16_t>({u"ULQ", u"UseLongQualifiers"}).value_or(0) != 0;
    connection.conversion.usePositiveScale = reader.number<uint16_t>({u"UPS", u"UsePositiveScale"}).value_or(1) != 0;
    options.setUnicodeWorkarounds =
        reader.isOne({u"SUW", u"SetUnicodeWorkarounds", digitOf(connection.driver.unicodeWorkaroundsByDefault)});
    options.catalog.identifierNameCaseSensitive =
        reader.isOne({u"INCS", u"IdentifierNameCaseSensitive", digitOf(options.catalog.identifierNameCaseSensitive)});
    options.catalog.metadataIdOffCaseInsensitive = reader.isOne({u"MIOCI", u"MetadataIdOffCaseInsensitive"});
}

void readThreading(OptionReader& reader) {
    // In the order of the enumerators.
    constexpr std::u16string_view names[] = {u"ThreadSafe", u"ThreadPerConnection", u"ThreadPerDriver"};
    ConnectionOptions& options = reader.connection().options;
    options.applicationUsingThreads = reader.number<uint16_t>({u"AUT", u"ApplicationUsingThreads"}).value_or(1) != 0;
    const std::size_t index = reader.find({u"TCA", u"ThreadCapability"}).text.indexInSetCi(names);
    options.threadCapability =
        index < std::size(names) ? std::optional(static_cast<ThreadCapability>(index)) : std::nullopt;
}

std::optional<int32_t> numberInDataSource(std::u16string_view dataSource, std::u16string_view keyword) {
    const std::u16string text = readDataSourceOption(dataSource, keyword);
    const PrivateErrorList ignored;
    int32_t number = 0;
    return !text.empty() && succeeded(convert(text, &number)) ? std::optional(number) : std::nullopt;
}

int32_t findApplicationCodePage(std::u16string_view text, std::u16string_view dataSource) {
    const auto length = static_cast<int32_t>(text.size());
    // The code-page library sees no system-wide data source.
    if (ucnvUnicodeIANAAppCodePage(text.data(), length, nullptr) == noCodePage) {
        if (const auto codePage = numberInDataSource(dataSource, u"IANAAppCodePage")) {
            return *codePage;
        }
        const auto olderNumber = numberInDataSource(dataSource, u"AppCodePage");
        if (olderNumber && ucnvRizeriToIANA(*olderNumber) != noCodePage) {
            return ucnvRizeriToIANA(*olderNumber);
        }
    }
    return ucnvGetAppCodePageW(text.data(), length, nullptr);
}

void readCodePage(OptionReader& reader, std::u16string_view text) {
    BaseConnection& connection = reader.connection();
    ConnectionOptions& options = connection.options;
    options.reportCodePageConversionErrors =
        reader.number<uint16_t>({u"RCCE", u"ReportCodePageConversionErrors"}).value_or(0);
    options.enableFallbackMapping = reader.isOnUnlessZero({u"EFM", u"EnableFallbackMapping", u"0"});
    reader.markUsed({u"ACP", u"AppCodePage"});
    reader.markUsed({u"IACP", u"IANAAppCodePage"});
    if (failed(reader.status())) {
        return;
    }
    const auto reportMode = static_cast<ReportCodePageErrors>(options.reportCodePageConversionErrors);
    ZoICUHandleCache& cache = connection.converterCache();
    cache.clearCache();
    cache.setSubstitutionMode(reportMode);
    cache.setEnableFallbackMapping(options.enableFallbackMapping);

    const int32_t codePage = findApplicationCodePage(text, dataSourceInEffect(connection, reader.parser()));
    const CharSizes sizes = cache.getCharSizes(codePage);
    connection.conversion.applicationCodePage = codePage;
    connection.encodings.maxCharSize = sizes.maximum;
    connection.encodings.minCharSize = sizes.minimum;

    CharacterConverter* const converter = connection.characterConverter();
    if (converter == nullptr) {
        reader.note(Status::Failed);
        return;
    }
    converter->setReportMode(reportMode);
    converter->setEnableFallbackMapping(options.enableFallbackMapping);
}

char delimiterOf(OptionReader& reader, const OptionValue& value, ConnectMessage complaint) {
    const char delimiter = decodeDelimiterChar(value.text);
    if (delimiter == 0) {
        reader.refuse(complaint, value.text);
    }
    return delimiter;
}

void readDelimiters(OptionReader& reader) {
    BulkOptions& bulk = reader.connection().options.bulk;
    const OptionValue field = reader.find({u"BLFD", u"BulkLoadFieldDelimiter"});
    bulk.fieldDelimiter = field.text.empty() ? ',' : delimiterOf(reader, field, ConnectMessage::InvalidFieldDelimiter);
    const OptionValue record = reader.find({u"BLRD", u"BulkLoadRecordDelimiter"});
    bulk.recordDelimiter = record.found() ? delimiterOf(reader, record, ConnectMessage::InvalidRecordDelimiter) : '\0';
}

void readSocketOptions(OptionReader& reader) {
    constexpr int32_t largestBuffer = 8 * kilobyte * kilobyte;
    constexpr int32_t smallestRead = 8 * kilobyte;
    SocketOptions& socket = reader.connection().options.socket;
    socket.sendBufferSize = std::min(reader.numberOr({u"SSBS", u"SocketSendBufferSize"}, 0), largestBuffer);
    socket.receiveBufferSize = std::min(reader.numberOr({u"SRBS", u"SocketReceiveBufferSize"}, 0), largestBuffer);
    const int32_t readSize = reader.numberOr({u"SMRS", u"SocketMaxReadSize"}, 0);
    socket.maxReadSize = readSize > 0 ? std::max(readSize, smallestRead) : readSize;
    socket.keepAlive = reader.startsWithOne({u"KA", u"KeepAlive"});
}

std::string listOfBits(uint32_t mask) {
    std::string list;
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((mask & bit) != 0) {
            list += (list.empty() ? "" : ", ") + std::to_string(bit);
        }
    }
    return list;
}

int32_t thresholdInBytes(int32_t kilobytes) {
    if (kilobytes > largestSize / kilobyte) {
        return notSet;
    }
    return kilobytes > 0 ? kilobytes * kilobyte : kilobytes;
}

void readBulkOptions(OptionReader& reader) {
    constexpr BulkOptions defaults;
    const DriverProperties& driver = reader.connection().driver;
    BulkOptions& bulk = reader.connection().options.bulk;
    bulk.batchSize = reader.numberOr({u"BLBS", u"BulkLoadBatchSize"}, defaults.batchSize);
    bulk.enableBulkLoad = reader.numberOr<uint16_t>({u"EBL", u"EnableBulkLoad"}, 0) != 0;
    bulk.loadThreshold = reader.numberOr({u"BLTH", u"BulkLoadThreshold"}, driver.defaultBulkLoadThreshold);
    bulk.readBufferKilobytes = reader.numberOr({u"BLRBS", u"BulkLoadReadBufferSize"}, defaults.readBufferKilobytes);
    bulk.protocol = reader.numberOr({u"BLP", u"BulkLoadProtocol"}, defaults.protocol);
    if (const uint32_t supported = driver.supportedBulkLoadOptions; supported != 0) {
        bulk.loadOptions =
            reader.number<uint32_t>({u"BLO", u"BulkLoadOptions"}).value_or(driver.defaultBulkLoadOptions);
        if ((bulk.loadOptions & ~supported) != 0) {
            reader.refuse(ConnectMessage::UnsupportedBulkLoadOptions, bulk.loadOptions, listOfBits(supported));
        }
    }
    bulk.binaryThreshold =
        thresholdInBytes(reader.numberOr({u"BBT", u"BulkBinaryThreshold"}, defaults.binaryThreshold / kilobyte));
    bulk.characterThreshold = thresholdInBytes(reader.numberOr({u"BCT", u"BulkCharacterThreshold"}, notSet));
}

void readResultOptions(OptionReader& reader) {
    constexpr uint32_t highestGetDataLength = 2;
    BaseConnection& connection = reader.connection();
    ConnectionOptions& options = connection.options;
    connection.conversion.columnSizeAsCharacter = reader.isOnUnlessZero({u"CSAC", u"ColumnSizeAsCharacter", u"0"});
    options.describe.reportBinaryPrecision = reader.startsWithOne({u"RBP", u"ReportBinaryPrecision", u"1"});
    options.catalog.remarksDataType = reader.numberOr({u"CRDT", u"CatalogRemarksDataType"}, 0);
    options.catalog.remarksColumnSize = reader.numberOr({u"CRCS", u"CatalogRemarksColumnSize"}, 0);
    const uint32_t getDataLength = reader.number<uint32_t>({u"GDL", u"GetDataLength"}).value_or(0);
    options.getDataLength = getDataLength <= highestGetDataLength ? static_cast<std::uint8_t>(getDataLength) : 0;
    options.reauthenticationEnabled = reader.isOnUnlessZero({u"RAE", u"ReauthenticationEnabled", u"0"});
}

void readTimeouts(OptionReader& reader) {
    BaseConnection& connection = reader.connection();
    TimeoutOptions& timeouts = connection.options.timeouts;
    if (connection.driver.supportsLoginTimeout) {
        const int32_t login =
            reader.numberOr({u"LT", u"LoginTimeout"}, static_cast<int32_t>(connection.driver.defaultLoginTimeout));
        timeouts.loginDisabled = login == timeoutDisabled;
        timeouts.login = static_cast<uint32_t>(std::max(login, 0));
        connection.options.socket.useBlockingConnect = reader.find({u"UBC", u"UseBlockingConnect"}).text != u"0";
    }
    int32_t query = 0;
    if (connection.driver.supportsQueryTimeout) {
        query = reader.numberOr({u"QT", u"QueryTimeout"}, 0);
        timeouts.queryDisabled = query == timeoutDisabled;
        query = std::max(query, 0);
        connection.statementDefaults.queryTimeout = static_cast<SQLULEN>(query);
    }
    connection.statementDefaults.interruptTimeout = reader.numberOr({u"IT", u"InterruptTimeout", u"0"}, query);
    timeouts.connection = reader.numberOr<uint32_t>({u"CT", u"ConnectionTimeout"}, 0);
}

void readFailoverOptions(OptionReader& reader) {
    constexpr int32_t bytesPerCacheUnit = 20000;
    FailoverOptions& failover = reader.connection().options.failover;
    if (!reader.connection().driver.supportsFailover) {
        return;
    }
    failover.preconnect = reader.isOnUnlessZero({u"FP", u"FailoverPreconnect", u"0"});
    failover.configuredMode = FailoverMode{leadingDigit(reader.firstCharacter({u"FM", u"FailoverMode"}), u'2')};
    failover.mode = failover.configuredMode;
    failover.granularity =
        FailoverGranularity{leadingDigit(reader.firstCharacter({u"FG", u"FailoverGranularity"}), u'3')};
    failover.cacheSize =
        cappedFor(reader.numberOr({u"FCS", u"FailoverCacheSize"}, FailoverOptions{}.cacheSize), bytesPerCacheUnit);
}

void readPoolingOptions(OptionReader& reader) {
    PoolingOptions& pooling = reader.connection().options.pooling;
    pooling.enabled = reader.startsWithOne({u"POOL", u"Pooling"});
    pooling.maxPoolSize = reader.number<int32_t>({u"MXPS", u"MaxPoolSize"}).value_or(PoolingOptions{}.maxPoolSize);
    pooling.minPoolSize = reader.number<int32_t>({u"MNPS", u"MinPoolSize"}).value_or(0);
    if (pooling.maxPoolSize < pooling.minPoolSize || (pooling.enabled && pooling.maxPoolSize < 1)) {
        reader.refuse(ConnectMessage::InvalidPoolSize);
    }
    pooling.loadBalanceTimeout = reader.number<int32_t>({u"LBT", u"LoadBalanceTimeout"}).value_or(0);
    pooling.connectionReset = reader.startsWithOne({u"CR", u"ConnectionReset"});
}

void readDriverName(OptionReader& reader) {
    BaseConnection& connection = reader.connection();
    const OptionValue name = reader.find({u"DRVR", driverKeyword});
    if (name.source == OptionSource::ConnectionString) {
        connection.session.driverName =
            (name.text.isEnclosedInBraces() ? name.text.substr(1, name.text.size() - 2) : name.text.substr(0)).str();
    } else {
        connection.session.driverName.clear();
        driverOfDataSource(connection);
    }
}

void readFormatOptions(OptionReader& reader) {
    ConnectionOptions& options = reader.connection().options;
    ConversionSettings& conversion = reader.connection().conversion;
    options.describe.octetSizeCalculation = reader.numberOr<uint16_t>({u"OSC", u"OctetSizeCalculation"}, 0);
    conversion.silentTimestampTruncation = reader.isOne({u"TTB", u"TimestampTruncationBehavior"});
    options.initializationString = reader.find({u"IS", u"InitializationString"}).text.str();
    options.enableAsyncSupport = reader.isOne({u"EAS", u"EnableAsyncSupport", u"1"});
    conversion.doubleToStringPrecision =
        static_cast<std::uint8_t>(reader.number<uint16_t>({u"DTSP", u"DoubleToStringPrecision"}).value_or(0));
    conversion.roundHalfUp = reader.number<uint16_t>({u"RM", u"RoundingMode"}) == 1;
    options.serverNameBehavior = reader.isOne({u"SNB", u"ServerNameBehavior"});
    conversion.keepHour24 = reader.isOne({u"HH24", u"AllowHH24"});
}

std::optional<int32_t> tunedDescriptorLimit() {
    constexpr std::string_view tunedProgram = "tabprotosrv";
    constexpr int32_t limit = -32000;
    const bool tuned = strEqualCi(bosGetCommand().substr(0, tunedProgram.size()), tunedProgram);
    return tuned ? std::optional(limit) : std::nullopt;
}

void readLongTypeOptions(OptionReader& reader) {
    DescribeOptions& describe = reader.connection().options.describe;
    const auto threshold = [&reader](const OptionKey& key, std::int64_t otherwise) {
        const std::optional<uint32_t> given = reader.number<uint32_t>(key);
        return given ? std::int64_t{*given} : otherwise;
    };
    const auto minimum = [&reader](const OptionKey& key, int32_t otherwise) {
        const int32_t given = reader.number<int32_t>(key).value_or(0);
        return given > 0 ? given : otherwise;
    };
    describe.varcharThreshold = threshold({u"VT", u"VarcharThreshold"}, notSet);
    describe.wVarcharThreshold = threshold({u"WVT", u"WVarcharThreshold"}, describe.varcharThreshold);
    describe.minLongVarcharSize = minimum({u"MINLVS", u"MinLongVarcharSize"}, notSet);
    describe.minWLongVarcharSize = minimum({u"MINWLVS", u"MinWLongVarcharSize"}, describe.minLongVarcharSize);

    constexpr OptionKey limitKey{u"LDDL", u"LongDataDescriptorLimit"};
    if (const OptionValue limit = reader.find(limitKey); !limit.text.empty()) {
        describe.longDataDescriptorLimit = reader.numberOf<int32_t>(limit);
    } else {
        describe.longDataDescriptorLimit = reader.connection().options.autoTune ? tunedDescriptorLimit() : std::nullopt;
    }
}

} // namespace

Status readCommonOptions(BaseConnection& connection, std::u16string_view text, ZoValueParserW* parser,
                         CredentialOptions credentials) {
    OptionReader reader(connection, parser);
    readIdentity(reader);
    if (credentials == CredentialOptions::Read) {
        Credentials& stored = connection.credentials;
        readCredential(reader, userNameKeywords, stored.userName, stored.userNameFromDataSource);
        readCredential(reader, passwordKeywords, stored.password, stored.passwordFromDataSource);
    }
    readWorkarounds(reader);
    readSizes(reader);
    readTranslationLibrary(reader);
    readBehaviour(reader);
    readThreading(reader);
    // The texts of the options that follow are converted to this code page.
    readCodePage(reader, text);
    readSecurityOptions(reader);
    readDelimiters(reader);
    readPacketLoggingOptions(reader);
    readSocketOptions(reader);
    readBulkOptions(reader);
    readResultOptions(reader);
    readTimeouts(reader);
    readFailoverOptions(reader);
    readPoolingOptions(reader);
    readDriverName(reader);
    readFormatOptions(reader);
    readLongTypeOptions(reader);
    return reader.status();
}

Status readAlternateServerOptions(BaseConnection& connection, ZoValueParserW* parser, RetryOptions& retry) {
    constexpr std::u16string_view placeholder = u"abcdefghijklmnopqrstuvwxyz";
    constexpr uint32_t defaultDelay = 3;
    OptionReader reader(connection, parser);
    const OptionValue servers = reader.find({u"ASRV", u"AlternateServers"});
    retry.alternateServers = servers.text == placeholder ? u"" : servers.text.view();
    retry.retryCount = reader.numberOr<uint32_t>({u"CRC", u"ConnectionRetryCount"}, 0);
    retry.delaySeconds = reader.numberOr({u"CRD", u"ConnectionRetryDelay"}, defaultDelay);
    retry.loadBalancing = reader.isOnUnlessZero({u"LB", u"LoadBalancing", u"0"});
    return reader.status();
}

char decodeDelimiterChar(std::u16string_view value) {
    constexpr char16_t lastAscii = 0x7F;
    constexpr std::u16string_view letters = u"fnrtv";
    constexpr std::string_view controls = "\f\n\r\t\v";
    if (value.size() == 1 && value[0] <= lastAscii) {
        return static_cast<char>(value[0]);
    }
    const std::size_t index = value.size() == 2 && value[0] == u'\\' ? letters.find(value[1]) : notFound;
    return index != notFound ? controls[index] : '\0';
}

} // namespace vantorel

#include "framework/connect/option_lookup.h"

#include "framework/connect/connect_string.h"
#include "support/base/scope_exit.h"
#include "support/config/odbc_profiles.h"
#include "support/crypto/scrambler.h"
#include "support/os/file_name.h"
#include "support/text/hex.h"

#include <algorithm>

namespace vantorel {
namespace {

constexpr char16_t scrambledMarker = u'\u00FF';
constexpr char narrowScrambledMarker = ' ';

/// Profiles are ISO 8859-1.
std::u16string widened(std::string_view text) {
    std::u16string wide(text.size(), u'\0');
    std::ranges::transform(text, wide.begin(), [](char byte) { return static_cast<unsigned char>(byte); });
    return wide;
}

std::optional<std::string> readEntry(OdbcProfile profile, std::u16string_view section, std::u16string_view keyword) {
    return readOdbcProfile(profile, zoGetANSIStrFromUTF16Str(section), zoGetANSIStrFromUTF16Str(keyword));
}

template <typename Char>
Status assignUnquoted(BasicString<Char>& target, BasicSubString<Char> value) {
    const bool quoted = !value.empty() && (value[0] == '\'' || value[0] == '"') && value.view().back() == value[0];
    return quoted ? value.copySpecialStr(target, value[0]) : target.initialize(value);
}

template <typename Char>
Status findAttribute(BasicValueParser<Char>& parser, std::basic_string_view<Char> shortKeyword,
                     std::basic_string_view<Char> longKeyword, const BasicString<Char>*& value) {
    if (shortKeyword.empty()) {
        value = parser.getAttributeValue(longKeyword);
        return Status::Ok;
    }
    return parser.getAttributeValue(shortKeyword, longKeyword, value);
}

Status findNarrowAttribute(const BaseConnection& connection, ZoValueParser* parser, const OptionKey& key,
                           const ZoString*& value) {
    value = nullptr;
    if (parser == nullptr) {
        return Status::Ok;
    }
    std::string shortKeyword;
    std::string longKeyword;
    RETURN_IF_FAILED(connection.newSqlTextFromUtf16(key.shortKeyword, shortKeyword));
    RETURN_IF_FAILED(connection.newSqlTextFromUtf16(key.longKeyword, longKeyword));
    return findAttribute<char>(*parser, shortKeyword, longKeyword, value);
}

// Each of these steps leaves the value alone when it finds nothing.

Status findInString(ZoValueParserW* parser, const OptionKey& key, OptionValue& value) {
    const ZoStringW* found = nullptr;
    if (parser != nullptr) {
        RETURN_IF_FAILED(findAttribute(*parser, key.shortKeyword, key.longKeyword, found));
    }
    if (found == nullptr) {
        return Status::Ok;
    }
    value.source = OptionSource::ConnectionString;
    const std::optional<std::size_t> written =
        key.shortKeyword.empty() ? std::nullopt : parser->getAttributeIndex(key.shortKeyword);
    const std::optional<std::size_t> index = written ? written : parser->getAttributeIndex(key.longKeyword);
    value.keyword = index ? parser->getAttributeKey(*index).view() : key.longKeyword;
    return assignUnquoted<char16_t>(value.text, *found);
}

Status findInProfile(OdbcProfile profile, std::u16string_view section, const OptionKey& key, OptionValue& value) {
    std::optional<std::string> entry = readEntry(profile, section, key.longKeyword);
    if (!entry) {
        return Status::Ok;
    }
    const ScopeExit wipe([&entry] { ramWipe(entry->data(), entry->size()); });
    value.source = profile == OdbcProfile::DataSources ? OptionSource::DataSource : OptionSource::DriverSection;
    RETURN_IF_FAILED(value.text.concat(std::string_view(*entry)));
    return key.secret ? descrambleStoredValue(value.text) : Status::Ok;
}

Status findInDriverList(BaseConnection& connection, const OptionKey& key, OptionValue& value) {
    if (connection.driver.worksInUtf16) {
        const ZoStringW* found = nullptr;
        if (ZoValueParserW* const list = connection.getOptionDefaultsW()) {
            RETURN_IF_FAILED(findAttribute(*list, key.shortKeyword, key.longKeyword, found));
        }
        if (found == nullptr) {
            return Status::Ok;
        }
        value.source = OptionSource::DriverList;
        return value.text.initialize(*found);
    }
    const ZoString* found = nullptr;
    RETURN_IF_FAILED(findNarrowAttribute(connection, connection.getOptionDefaults(), key, found));
    if (found == nullptr) {
        return Status::Ok;
    }
    std::u16string wide;
    RETURN_IF_FAILED(connection.newUtf16FromSqlText(*found, wide));
    value.source = OptionSource::DriverList;
    return value.text.initialize(wide);
}

Status useDefault(const OptionKey& key, OptionValue& value) {
    if (value.found() || !key.defaultValue) {
        return Status::Ok;
    }
    value.source = OptionSource::Default;
    return value.text.initialize(*key.defaultValue);
}

Status findNarrowInDataSource(const BaseConnection& connection, const OptionKey& key, NarrowOptionValue& value) {
    std::optional<std::string> entry =
        readEntry(OdbcProfile::DataSources, connection.session.dataSourceName, key.longKeyword);
    if (!entry) {
        return Status::Ok;
    }
    const ScopeExit wipe([&entry] { ramWipe(entry->data(), entry->size()); });
    const bool scrambled = key.secret && entry->starts_with(narrowScrambledMarker);
    value.source = OptionSource::DataSource;
    RETURN_IF_FAILED(value.text.initialize(ZoSubString(*entry).substr(scrambled ? 1 : 0)));
    if (scrambled) {
        decrypt(value.text.elements(), ScrambleType::Keyed);
    }
    return Status::Ok;
}

} // namespace

std::u16string readDataSourceOption(std::u16string_view section, std::u16string_view keyword) {
    return widened(readEntry(OdbcProfile::DataSources, section, keyword).value_or(""));
}

void setDataSourceName(BaseConnection& connection, std::u16string_view name) {
    connection.session.dataSourceName = readDataSourceOption(name, u"Driver").empty() ? u"Default" : name;
    connection.session.driverName.clear();
}

std::u16string_view dataSourceInEffect(const BaseConnection& connection, const ZoValueParserW* parser) {
    const bool namesDriver = parser != nullptr && parser->isAttributeValue(driverKeyword);
    return namesDriver ? std::u16string_view() : connection.session.dataSourceName;
}

const std::u16string& driverOfDataSource(BaseConnection& connection) {
    SessionState& session = connection.session;
    if (session.driverName.empty()) {
        session.driverName =
            widened(readDriverOfDataSource(zoGetANSIStrFromUTF16Str(session.dataSourceName)).value_or(""));
    }
    return session.driverName;
}

Status descrambleStoredValue(ZoStringWEx& value) {
    if (!value.view().starts_with(scrambledMarker)) {
        return Status::Ok;
    }
    const std::u16string_view digits = value.substr(1);
    const std::size_t bytes = dehexifiedSize(digits.size());
    ZoStringWEx clear;
    RETURN_IF_FAILED(clear.reserve(bytes));
    RETURN_IF_FAILED(wideDehexify(writableBytesOf(clear.data(), bytes), digits));
    clear.setLength(bytes / sizeof(char16_t));
    decrypt(clear.elements(), ScrambleType::Keyed);
    value = std::move(clear);
    return Status::Ok;
}

Status BaseConnection::lookupOption(ZoValueParserW* parser, const OptionKey& key, OptionValue& value) {
    value.text.clear();
    value.source = OptionSource::NotFound;
    value.keyword = key.longKeyword;
    const ZoStringW* const namedDriver = parser != nullptr ? parser->getAttributeValue(driverKeyword) : nullptr;
    RETURN_IF_FAILED(findInString(parser, key, value));
    if (!value.found()) {
        RETURN_IF_FAILED(findInProfile(OdbcProfile::DataSources, dataSourceInEffect(*this, parser), key, value));
    }
    if (!value.found()) {
        const std::u16string_view section = namedDriver != nullptr ? namedDriver->view() : driverOfDataSource(*this);
        RETURN_IF_FAILED(findInProfile(OdbcProfile::Drivers, section, key, value));
    }
    if (!value.found()) {
        RETURN_IF_FAILED(findInDriverList(*this, key, value));
    }
    return useDefault(key, value);
}

Status BaseConnection::lookupOptionWithAliases(ZoValueParserW* parser, const OptionKey& key,
                                               std::span<const std::u16string_view> aliases, OptionValue& value) {
    RETURN_IF_FAILED(lookupOption(parser, key, value));
    for (const std::u16string_view alias : aliases) {
        if (value.source == OptionSource::ConnectionString) {
            break;
        }
        OptionValue other;
        RETURN_IF_FAILED(lookupOption(parser, {.longKeyword = alias, .secret = key.secret}, other));
        if (other.found() && other.source < value.source) {
            value = std::move(other);
        }
    }
    return Status::Ok;
}

Status lookupCredential(BaseConnection& connection, ZoValueParserW* parser, const OptionKey& key,
                        ZoMemoryBuffer& credential, OptionSource& source) {
    bool given = false;
    if (parser != nullptr) {
        RETURN_IF_FAILED(parser->getAttributeValue(key.shortKeyword, key.longKeyword, given, credential));
    }
    if (given) {
        source = OptionSource::ConnectionString;
        return Status::Ok;
    }
    OptionValue value;
    RETURN_IF_FAILED(findInProfile(OdbcProfile::DataSources, dataSourceInEffect(connection, parser),
                                   {.longKeyword = key.longKeyword, .secret = true}, value));
    RETURN_IF_FAILED(useDefault(key, value));
    source = value.source;
    credential.setEmpty();
    return value.found() ? connection.encryptCredential(credential, value.text) : Status::Ok;
}

Status lookupOptionNarrow(BaseConnection& connection, ZoValueParser* parser, const OptionKey& key,
                          NarrowOptionValue& value) {
    value.text.clear();
    value.source = OptionSource::NotFound;
    const ZoString* found = nullptr;
    RETURN_IF_FAILED(findNarrowAttribute(connection, parser, key, found));
    if (found != nullptr) {
        value.source = OptionSource::ConnectionString;
        return assignUnquoted<char>(value.text, *found);
    }
    if (parser == nullptr || !parser->isAttributeValue("DRIVER")) {
        RETURN_IF_FAILED(findNarrowInDataSource(connection, key, value));
    }
    if (value.source != OptionSource::NotFound) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(findNarrowAttribute(connection, connection.getOptionDefaults(), key, found));
    if (found != nullptr) {
        value.source = OptionSource::DriverList;
        return value.text.initialize(*found);
    }
    if (!key.defaultValue) {
        return Status::Ok;
    }
    std::string defaultValue;
    RETURN_IF_FAILED(connection.newSqlTextFromUtf16(*key.defaultValue, defaultValue));
    value.source = OptionSource::Default;
    return value.text.initialize(defaultValue);
}

Status lookupOptionById(BaseConnection& connection, ZoValueParser* parser, std::int32_t id,
                        std::optional<std::u16string_view> defaultValue, NarrowOptionValue& value) {
    const std::span<const ConnectOptionInfo> table = connection.driver.connectOptions;
    const auto entry = std::ranges::find(table, id, &ConnectOptionInfo::id);
    if (entry == table.end()) {
        return fail(Error::General);
    }
    const bool secret = entry->kind == ConnectOptionKind::Secret;
    return lookupOptionNarrow(connection, parser, {entry->shortKeyword, entry->longKeyword, defaultValue, secret},
                              value);
}

} // namespace vantorel

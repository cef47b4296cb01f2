#pragma once

// Finding one option's value. The usual way is `BaseConnection::lookupOption`.

#include "framework/connection/connection.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

/// An entry of a section of the data sources' profile; empty when there is none.
std::u16string readDataSourceOption(std::u16string_view section, std::u16string_view keyword);

/// The name counts when the profile gives it a driver; otherwise the data source is "Default".
void setDataSourceName(BaseConnection& connection, std::u16string_view name);

/// The data source whose section applies: none when the connection string names a driver.
std::u16string_view dataSourceInEffect(const BaseConnection& connection, const ZoValueParserW* parser);

/// The driver's section of the installer's profile, which the connection keeps once it is known.
const std::u16string& driverOfDataSource(BaseConnection& connection);

/// Turns a secret in the form in which profiles hold it into its clear text. Any other text stays as it is.
Status descrambleStoredValue(ZoStringWEx& value);

/// For the user name and the password, which arrive encrypted under the connection's key. A driver's section has none.
Status lookupCredential(BaseConnection& connection, ZoValueParserW* parser, const OptionKey& key,
                        ZoMemoryBuffer& credential, OptionSource& source);

struct NarrowOptionValue {
    ZoStringEx text;
    OptionSource source = OptionSource::NotFound;
};

/// The look-up of a driver that works in 8 bits. It passes the driver's section over.
Status lookupOptionNarrow(BaseConnection& connection, ZoValueParser* parser, const OptionKey& key,
                          NarrowOptionValue& value);
/// The same for the entry of the driver's option table that has this identifier.
Status lookupOptionById(BaseConnection& connection, ZoValueParser* parser, std::int32_t id,
                        std::optional<std::u16string_view> defaultValue, NarrowOptionValue& value);

} // namespace vantorel

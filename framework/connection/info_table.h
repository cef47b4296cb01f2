#pragma once

#include "framework/diag/odbc.h"
#include "support/errors/message_id.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

enum class InfoKind : std::uint8_t {
    SmallInt,
    /// A 32-bit number or mask.
    Integer,
    Text,
    /// In a table: the text is a resource string of the driver.
    Resource,
    /// In a table: `getDriverInfoValue` has the answer.
    AskDriver,
    NotFound,
};

/// A resolved answer, whose kind is `SmallInt`, `Integer` or `Text`.
struct InfoValue {
    InfoKind kind = InfoKind::NotFound;
    std::uint32_t number = 0;
    std::u16string text;

    static InfoValue ofSmallInt(std::uint16_t number) { return {InfoKind::SmallInt, number, {}}; }
    static InfoValue ofInteger(std::uint32_t number) { return {InfoKind::Integer, number, {}}; }
    static InfoValue ofText(std::u16string_view text) { return {InfoKind::Text, 0, std::u16string(text)}; }
};

struct InfoEntry {
    SQLUSMALLINT type;
    InfoKind kind;
    std::uint32_t number = 0;
    const char16_t* text = nullptr;
};

constexpr InfoEntry smallIntInfo(SQLUSMALLINT type, std::uint16_t number) {
    return {type, InfoKind::SmallInt, number};
}

constexpr InfoEntry integerInfo(SQLUSMALLINT type, std::uint32_t number) {
    return {type, InfoKind::Integer, number};
}

constexpr InfoEntry textInfo(SQLUSMALLINT type, const char16_t* text) {
    return {type, InfoKind::Text, 0, text};
}

constexpr InfoEntry resourceInfo(SQLUSMALLINT type, MessageId resource) {
    return {type, InfoKind::Resource, static_cast<std::uint32_t>(resource.number())};
}

constexpr InfoEntry driverInfo(SQLUSMALLINT type) {
    return {type, InfoKind::AskDriver};
}

/// For a `static_assert` behind each table.
constexpr bool isSortedByInfoType(std::span<const InfoEntry> entries) {
    for (std::size_t index = 1; index < entries.size(); ++index) {
        if (entries[index - 1].type >= entries[index].type) {
            return false;
        }
    }
    return true;
}

/// Constant answers of SQLGetInfo, in ascending order of their types.
struct InfoTable {
    std::span<const InfoEntry> entries;
    const InfoTable* fallback = nullptr;

    /// In this table alone; null when it is absent.
    const InfoEntry* find(SQLUSMALLINT type) const;
    /// Goes on to the fallback tables, the last of which is `baseInfoTable`.
    const InfoEntry* lookup(SQLUSMALLINT type) const;
};

extern const InfoTable baseInfoTable;

/// The terms that every driver's catalog holds beside those of `DriverResource`.
enum class DriverTerm : std::int32_t { Schema = 20102, Catalog = 20104, Procedure = 20105, Table = 20106 };

/// An information type beyond those of ODBC.
constexpr SQLUSMALLINT infoThreadCapability = 1028;

} // namespace vantorel

#pragma once

#include "framework/descriptor/implementation_descriptor.h"

#include <string>
#include <variant>

namespace vantorel {

/// Whether a column may serve as a key of a positioned statement, and a number that the driver gives it.
constexpr SQLSMALLINT columnKeyAttribute = 1902;
constexpr SQLSMALLINT columnDriverValueAttribute = 1903;

using FieldValue = std::variant<SQLLEN, void*, std::u16string>;

/// One row of the table of readable descriptor fields.
struct DescriptorField {
    enum class Kinds { All, Application, Implementation, Row, Parameter };
    enum class Width { SmallInt, Integer, Length, Pointer, Text };

    SQLSMALLINT id;
    Kinds kinds;
    Width width;
    /// The record must be of one of `kinds`. `number` is its number.
    FieldValue (*read)(const BaseRecord& record, std::size_t number);
    bool isHeader = false;
};

/// Null for a field that the framework does not know.
const DescriptorField* findDescriptorField(SQLSMALLINT id);

bool includes(DescriptorField::Kinds kinds, DescriptorKind kind);

/// The name that stands in for a missing one when the application cannot do without; else empty.
std::u16string substituteColumnName(const BaseConnection& connection, std::size_t column);

} // namespace vantorel

#pragma once

// The option BulkLoadOptions: the bits that a bulk load of the SQL Server driver understands, which the connection
// offers the framework and the load turns into the hints of INSERT BULK.

#include <cstdint>
#include <initializer_list>

namespace vantorel {

/// The bits of BulkLoadOptions.
enum class BulkLoadOption : std::uint32_t {
    KeepIdentity = 0x01,
    TableLock = 0x02,
    CheckConstraints = 0x10,
    FireTriggers = 0x20,
    KeepNulls = 0x40,
};

constexpr bool hasBulkOption(std::uint32_t options, BulkLoadOption option) {
    return (options & static_cast<std::uint32_t>(option)) != 0;
}

constexpr std::uint32_t bulkOptionBits(std::initializer_list<BulkLoadOption> options) {
    std::uint32_t bits = 0;
    for (const BulkLoadOption option : options) {
        bits |= static_cast<std::uint32_t>(option);
    }
    return bits;
}

/// Every bit above; a value with any other is refused at connect.
inline constexpr std::uint32_t supportedBulkLoadOptions =
    bulkOptionBits({BulkLoadOption::KeepIdentity, BulkLoadOption::TableLock, BulkLoadOption::CheckConstraints,
                    BulkLoadOption::FireTriggers, BulkLoadOption::KeepNulls});
/// What a load does when the connection string names no options.
inline constexpr std::uint32_t defaultBulkLoadOptions = bulkOptionBits({BulkLoadOption::TableLock});

} // namespace vantorel

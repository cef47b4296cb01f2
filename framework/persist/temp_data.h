#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/store/tmp_file.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vantorel {

/// Column values, row by row, in three stores that spill to temporary files. It is either written or read.
class XPstTempData {
public:
    /// A store and the bytes that it holds.
    struct Store {
        std::shared_ptr<ZoTmpFile> file;
        std::uint64_t size = 0;
    };

    struct Stores {
        Store values;
        /// 32 bits for each value.
        Store offsets;
        /// 32 bits for each value, -1 for NULL.
        Store lengths;
    };

    /// Empty, for writing.
    XPstTempData();

    /// For reading stores that another object has filled, from their first value.
    static XPstTempData attach(const Stores& stores) { return XPstTempData(stores); }

    const Stores& stores() const { return stores_; }

    /// None is NULL.
    Status append(std::optional<ByteView> value);
    /// The next value, which is valid until the next read. It fails at the end, where it posts nothing.
    Status read(std::optional<ByteView>& value);

    /// No store may be empty.
    Status saveToFiles(std::u16string_view valuesPath, std::u16string_view offsetsPath,
                       std::u16string_view lengthsPath) const;
    /// Replaces the stores, which are then for reading.
    Status loadFromFiles(std::u16string_view valuesPath, std::u16string_view offsetsPath,
                         std::u16string_view lengthsPath);

private:
    explicit XPstTempData(const Stores& stores) : stores_(stores), isReading_(true) {}

    Stores stores_;
    bool isReading_ = false;
    /// In the offsets and the lengths alike.
    std::uint64_t readPosition_ = 0;
    std::vector<std::byte> value_;
};

} // namespace vantorel

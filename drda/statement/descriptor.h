#pragma once

#include "drda/types/fdoca_types.h"
#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/store/blk_tmp_file.h"
#include "support/store/stored_text_converter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

class BaseRecord;
class DrdaCommunication;
struct ServerProfile;

/// The ODBC parameter-type numbers, and the mode of a result column.
enum class DrdaParameterMode : std::uint16_t {
    None = 0,
    Input = 1,
    InputOutput = 2,
    ResultColumn = 3,
    Output = 4,
};

/// ODBC updatability of a column.
enum class DrdaUpdatable : std::int16_t { ReadOnly = 0, Write = 1, Unknown = 2 };

/// The CCSID of bytes without a character set.
inline constexpr std::uint16_t binaryCcsid = 65535;

/// What a descriptor asks of the statement whose parameter it describes, when its description changed and the
/// application's value must be converted again. The driver's statement implements it.
class DrdaParameterBinder {
public:
    /// Parameters bound by the application.
    virtual std::uint32_t boundParameterCount() const = 0;
    /// Rows of the parameter array; 1 without one.
    virtual std::uint32_t parameterArraySize() const = 0;
    /// Converts the application's value of parameter `number` (from 1) in `row` (from 0) into its descriptor again.
    virtual Status sendParameter(std::uint32_t number, std::uint32_t row) = 0;

protected:
    ~DrdaParameterBinder() = default;
};

/// The mark in `DrdaDescriptor::driverFlags` of a character result column that the SQLDA described with no CCSID:
/// it is taken for bytes until the row description gives it a character type.
inline constexpr std::uint32_t drdaDescribedWithoutCcsid = 0x100;
/// The mark of a parameter whose wire type the server's description gave, not the application's binding: its values
/// are converted into that type.
inline constexpr std::uint32_t drdaTypedByServer = 0x200;
/// The mark of a varying text parameter that goes as a LOB for this execution, its value being too long for its
/// varying type.
inline constexpr std::uint32_t drdaVaryingTextAsLob = 0x400;
/// The same mark for a long varying text parameter (LONG VARCHAR), whose value is too long for its 2-byte length.
inline constexpr std::uint32_t drdaLongTextAsLob = 0x800;

/// The description and current value of one column or parameter.
///
/// A value lies in exactly one place: `inlineValue` (an integer parameter the driver bound), `valueBuffer` (the first
/// `valueLength` bytes) or `store` (a long value, `inStore` set). No value points into a reply: the reply buffer is
/// the connection's, and the next exchange refills it while the application may still read the value.
class DrdaDescriptor {
public:
    /// The request or statement that made it; not owned, may be none.
    explicit DrdaDescriptor(const void* madeBy = nullptr) : owner(madeBy) {}
    DrdaDescriptor(const DrdaDescriptor&) = delete;
    DrdaDescriptor& operator=(const DrdaDescriptor&) = delete;
    ~DrdaDescriptor();

    /// The engine's value type of the type (`valueDrdaType`, else `drdaType`): bytes with a CCSID count as text.
    [[nodiscard]] ValueKind valueType() const;
    /// The FD:OCA entry of the type on the wire.
    [[nodiscard]] const FdocaTypeInfo& typeInfo() const { return fdocaTypeInfo(drdaType); }
    [[nodiscard]] bool isLob() const;
    /// Whether this parameter's value goes out as an EXTDTA object.
    [[nodiscard]] bool isExtdtaValue(const ServerProfile& profile) const;
    /// Makes the statement convert an input parameter's bound value again after its description changed. Nothing to
    /// do (0) for output parameters, for a null value without a parameter array, and for a value held in the store.
    [[nodiscard]] Status rebindParameter(std::uint32_t number, std::uint32_t row, DrdaParameterBinder& statement);
    /// Replaces a LOB locator value by the data it points to, read with a one-row query on the connection, which only
    /// borrows this descriptor as its parameter. Nothing to do (0) but on the Hostra and Midra editions, and once
    /// the value is complete. With `closeOnServer` the query is closed with CLSQRY.
    [[nodiscard]] Status fetchLocatorValue(DrdaCommunication& communication, bool closeOnServer);

    /// The value's bytes in `valueBuffer`.
    [[nodiscard]] ByteView bufferedValue() const;
    /// Room for `count` bytes at the front of `valueBuffer`; grows geometrically.
    [[nodiscard]] Status reserveValue(std::size_t count) {
        return valueBuffer.size() >= count ? Status::Ok : growValue(count);
    }
    /// Copies `bytes` into `valueBuffer` and sets `valueLength` to their count.
    [[nodiscard]] Status setBufferedValue(ByteView bytes);
    /// Empties the store (made with `blockSize` bytes of memory if there is none) for a value that goes into it.
    [[nodiscard]] Status prepareStore(std::size_t blockSize);
    /// Takes over another descriptor's store (a result column's, for a locator's data).
    void takeStore(DrdaDescriptor& other);

    std::int64_t inlineValue = 0;
    std::vector<std::byte> valueBuffer;
    /// The byte length on the wire; for LOB types the SQLDA length, or 32700 above 65535.
    std::uint16_t length = 0;
    bool bound = false;
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    /// The FD:OCA type on the wire (odd is nullable).
    std::uint8_t drdaType = 0;
    /// When the wire type was replaced by a graphic or DECFLOAT type: the type the value type follows; 0 for none.
    std::uint8_t valueDrdaType = 0;
    /// SQLDA type (odd is nullable).
    std::uint16_t sqlType = 0;
    DrdaParameterMode parameterMode = DrdaParameterMode::None;
    std::int16_t boundCType = 0;
    std::int16_t boundSqlType = 0;
    /// 65535 is bytes.
    std::uint16_t ccsid = 0;
    /// The CCSID that bytes described as 65535 are taken in; 0 for none.
    std::uint16_t binaryCcsid = 0;
    /// The code page the driver converted the bound value to; 0 for none.
    std::uint32_t boundCodePage = 0;
    /// Marks of the driver and the engine; `drdaDescribedWithoutCcsid` is the engine's.
    std::uint32_t driverFlags = 0;
    bool nullable = true;
    bool isNull = true;
    bool keyMember = false;
    bool generated = false;
    bool unnamed = false;
    DrdaUpdatable updatable = DrdaUpdatable::Unknown;
    /// The length of a LOB value whose data follows in EXTDTA objects; 0 for none.
    std::uint64_t extdtaLength = 0;
    /// A LOB whose data has arrived, or a locator whose data was fetched.
    bool valueComplete = false;
    bool inStore = false;
    /// The SQLDA length of LOB and XML types.
    std::uint64_t lobLength = 0;
    std::uint64_t storeLength = 0;
    std::unique_ptr<BlkTmpFile> store;
    /// Transcodes the store's text when it is sent; made on first use.
    std::unique_ptr<ZoBlkTmpFileConverter> converter;
    /// Reads `store`.
    std::unique_ptr<ZoBlkTmpFileConverter> storeConverter;
    std::uint64_t storeReadPosition = 0;
    /// Bytes in `valueBuffer`. Text in the UTF-16 CCSIDs 1200 and 13488 is held as on the wire, big-endian.
    std::uint64_t valueLength = 0;
    /// Where the 2-byte length of this parameter's FDODSC entry was written.
    std::optional<std::uint64_t> fdodscLengthPosition;
    std::u16string name;
    std::u16string baseName;
    /// The next binding derives type and length from the application's data instead of keeping this description.
    bool deriveFromBinding = true;
    /// The application unbound the parameter after the server had described it. Its next binding keeps the
    /// description when it has the C type and SQL type of the last one; a binding of other types starts anew.
    bool unboundSinceDescribed = false;
    /// The value type as the column fetch cached it; 255 before.
    std::uint8_t cachedValueType = 255;
    const void* owner;
    const BaseRecord* bindingRecord = nullptr;
    const BaseRecord* columnRecord = nullptr;
    /// The FD:OCA entry whose layout the column's values are read by; none for a type without a decoder.
    const FdocaTypeInfo* decoder = nullptr;
    /// For the driver, when it returns a column value.
    std::vector<std::byte> scratch;

private:
    [[nodiscard]] Status growValue(std::size_t count);
};

/// The descriptors of a statement or a result, in order; a slot may be empty. A descriptor is either owned by the
/// array or lent to it by its owner, who keeps it alive for as long as the array holds it; `clear` deletes only the
/// owned ones.
class DrdaDescriptorArray {
    struct Slot {
        DrdaDescriptor* descriptor = nullptr;
        std::unique_ptr<DrdaDescriptor> owned;
    };

public:
    /// The slots as they are, for a loop that adds, places and clears none: the descriptor of each, or none.
    class Slots {
    public:
        std::size_t size() const { return size_; }
        DrdaDescriptor* operator[](std::size_t index) const { return slots_[index].descriptor; }

    private:
        friend class DrdaDescriptorArray;
        Slots(const Slot* slots, std::size_t size) : slots_(slots), size_(size) {}
        const Slot* slots_;
        std::size_t size_;
    };

    Slots slots() const { return {slots_.data(), slots_.size()}; }
    std::size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }
    /// None for an empty slot.
    DrdaDescriptor* at(std::size_t index) const { return index < slots_.size() ? slots_[index].descriptor : nullptr; }
    DrdaDescriptor* operator[](std::size_t index) const { return at(index); }

    [[nodiscard]] Status append(std::unique_ptr<DrdaDescriptor> descriptor);
    /// Puts a new descriptor into the slot, growing the array with empty slots as needed.
    [[nodiscard]] Status place(std::size_t index, std::unique_ptr<DrdaDescriptor> descriptor);
    /// Appends a descriptor that the array does not own.
    [[nodiscard]] Status lend(DrdaDescriptor& descriptor);
    void clear();
    /// Empties every slot whose descriptor `keep` refuses; the others stay in their places.
    template <typename Keep>
    void clearUnless(Keep keep) {
        for (Slot& slot : slots_) {
            if (slot.descriptor != nullptr && !keep(*slot.descriptor)) {
                slot = Slot{};
            }
        }
    }

private:
    std::vector<Slot> slots_;
};

/// A user-defined scalar data array: values of the type byte `localId` follow the rules of `baseType`.
struct DrdaUserType {
    std::uint16_t localId = 0;
    std::uint8_t baseType = 0;
    std::uint8_t sdaType = 0;
    std::uint32_t ccsid = 0;
    std::uint8_t characterSize = 0;
    std::uint8_t mode = 0;
    std::int16_t length = 0;
};

/// The user-defined SDAs of a statement's descriptions; one entry for each local identifier.
class DrdaUserTypes {
public:
    bool present() const { return !entries_.empty(); }
    /// Replaces the entry with the same local identifier in its place, or appends.
    [[nodiscard]] Status add(const DrdaUserType& entry);
    const DrdaUserType* find(std::uint8_t localId) const;
    void clear() { entries_.clear(); }

private:
    std::vector<DrdaUserType> entries_;
};

} // namespace vantorel

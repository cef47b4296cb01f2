/*
 * Stores a sequence of values, nulls included, in three temporary files. One holds the bytes of
 * all values end to end, the other two hold a 32-bit offset and a 32-bit length for each value, at
 * the same position in both. An object is either filled by append or read in order by read, and
 * isReading_ decides which of them is refused.
 */
#include "framework/persist/temp_data.h"

#include "framework/persist/messages.h"
#include "support/errors/errors.h"
#include "support/os/file.h"

#include <algorithm>

namespace vantorel {
namespace {

using Store = XPstTempData::Store;

// Marks a null in the lengths. An empty value has the length 0 and so stays distinct from it.
constexpr std::uint32_t nullLength = static_cast<std::uint32_t>(-1);
constexpr std::size_t copyPieceSize = 65536;

Store makeStore() {
    return {std::make_shared<ZoTmpFile>(ZoTmpFile::defaultMemorySize, StoreLocking::Unlocked)};
}

Status appendTo(Store& store, ByteView bytes) {
    RETURN_IF_FAILED(checkStoreLimit(store.size, bytes.size()));
    RETURN_IF_FAILED(store.file->tmpWrite(store.size, bytes));
    // Grows only after the write has succeeded, so size never covers bytes that were not stored.
    store.size += bytes.size();
    return Status::Ok;
}

Status readSlot(const Store& store, std::uint64_t position, std::uint32_t& slot) {
    // Also the way a reader fails after the last value. No message is posted.
    if (position + sizeof slot > store.size) {
        return Status::Failed;
    }
    return store.file->tmpRead(position, writableBytesOf(&slot, sizeof slot));
}

Status save(const Store& store, std::u16string_view path) {
    OsFile file;
    RETURN_IF_FAILED(bosFileOpen(path, FileOpen::Create | FileOpen::Truncate, file));
    std::vector<std::byte> piece(copyPieceSize);
    for (std::uint64_t done = 0; done < store.size; done += piece.size()) {
        // The last piece is shorter: 70000 bytes are saved as 65536 and then 4464. The loop
        // advances by the size set here.
        piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(copyPieceSize, store.size - done)));
        RETURN_IF_FAILED(store.file->tmpRead(done, piece));
        RETURN_IF_FAILED(bosFileWrite(file, currentFilePosition, piece));
    }
    return bosFileClose(file);
}

Status load(Store& store, std::u16string_view path) {
    OsFile file;
    RETURN_IF_FAILED(bosFileOpen(path, FileOpen::Read, file));
    std::vector<std::byte> piece(copyPieceSize);
    std::size_t count = 0;
    do {
        RETURN_IF_FAILED(bosFileRead(file, currentFilePosition, piece, count));
        // The end shows as a read of 0 bytes, which is appended without effect before the loop
        // stops.
        RETURN_IF_FAILED(appendTo(store, ByteView(piece).first(count)));
    } while (count != 0);
    return Status::Ok;
}

} // namespace

XPstTempData::XPstTempData() : stores_{makeStore(), makeStore(), makeStore()} {}

Status XPstTempData::append(std::optional<ByteView> value) {
    if (isReading_) {
        return Status::Failed;
    }
    // Taken before the bytes are added, as it is where they will begin. After the values "AB",
    // null and "CDE" the offsets are 0, 2 and 2, and the lengths are 2, nullLength and 3.
    const auto offset = static_cast<std::uint32_t>(stores_.values.size);
    const std::uint32_t length = value ? static_cast<std::uint32_t>(value->size()) : nullLength;
    RETURN_IF_FAILED(appendTo(stores_.values, value.value_or(ByteView())));
    RETURN_IF_FAILED(appendTo(stores_.offsets, bytesOf(&offset, sizeof offset)));
    return appendTo(stores_.lengths, bytesOf(&length, sizeof length));
}

Status XPstTempData::read(std::optional<ByteView>& value) {
    value.reset();
    if (!isReading_) {
        return Status::Failed;
    }
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    RETURN_IF_FAILED(readSlot(stores_.offsets, readPosition_, offset));
    RETURN_IF_FAILED(readSlot(stores_.lengths, readPosition_, length));
    if (length != nullLength) {
        // Added in 64 bits, because damaged files may hold any numbers: in 32 bits 4294967290 and
        // 10 would wrap to 4 and pass the check.
        if (std::uint64_t{offset} + length > stores_.values.size) {
            return fail(PersistMessage::StoredValueNotRead);
        }
        value_.resize(length);
        RETURN_IF_FAILED(stores_.values.file->tmpRead(offset, value_));
        // The view points into value_ and holds only until the next read.
        value = ByteView(value_);
    }
    // One position serves both stores, as their entries are equally wide. It moves only after
    // success, so a failed read stays at its value.
    readPosition_ += sizeof offset;
    return Status::Ok;
}

Status XPstTempData::saveToFiles(std::u16string_view valuesPath, std::u16string_view offsetsPath,
                                 std::u16string_view lengthsPath) const {
    if (stores_.values.size == 0 || stores_.offsets.size == 0 || stores_.lengths.size == 0) {
        return fail(PersistMessage::MissingArgument);
    }
    RETURN_IF_FAILED(save(stores_.values, valuesPath));
    RETURN_IF_FAILED(save(stores_.offsets, offsetsPath));
    return save(stores_.lengths, lengthsPath);
}

Status XPstTempData::loadFromFiles(std::u16string_view valuesPath, std::u16string_view offsetsPath,
                                   std::u16string_view lengthsPath) {
    // Filled apart from the object, so that a failed load leaves its present values in place.
    Stores loaded{makeStore(), makeStore(), makeStore()};
    RETURN_IF_FAILED(load(loaded.values, valuesPath));
    RETURN_IF_FAILED(load(loaded.offsets, offsetsPath));
    RETURN_IF_FAILED(load(loaded.lengths, lengthsPath));
    *this = attach(loaded);
    return Status::Ok;
}

} // namespace vantorel

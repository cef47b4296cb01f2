#pragma once

#include "support/base/bytes.h"
#include "support/store/store_range.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantorel {

/// The sizes in a tree's nodes. A node is its entry count, its first child and its units; a unit is a key, its data,
/// a deletion mark where the tree has them, and the child to the right of the key. A leaf's children are 0.
struct TreeLayout {
    static constexpr std::size_t countSize = sizeof(std::uint32_t);
    static constexpr std::size_t childSize = sizeof(StoreOffset);
    static constexpr std::size_t roomForUnits = 2036;
    static constexpr std::size_t mostEntries = 48;

    TreeLayout(std::size_t keySize, std::size_t dataSize, bool marks)
        : keyLength(keySize), dataLength(dataSize), hasMarks(marks),
          unitSize((keySize + dataSize + (marks ? 1 : 0) + 2 * childSize - 1) / childSize * childSize),
          maxEntries(std::min(roomForUnits / unitSize, mostEntries)) {}

    std::size_t sizeOfNode(std::size_t entries) const { return countSize + childSize + entries * unitSize; }

    std::size_t keyLength;
    std::size_t dataLength;
    bool hasMarks;
    std::size_t unitSize;
    std::size_t maxEntries;
};

/// A view of a node's bytes.
class TreeNode {
public:
    TreeNode() = default;
    TreeNode(const TreeLayout& layout, std::byte* bytes) : layout_(&layout), bytes_(bytes) {}

    ByteView bytes() const { return {bytes_, layout_->sizeOfNode(count())}; }
    std::size_t count() const { return loadUnaligned<std::uint32_t>(bytes_); }
    void setCount(std::size_t count) { storeUnaligned(bytes_, static_cast<std::uint32_t>(count)); }
    bool isLeaf() const { return child(0) == 0; }

    /// Child i lies to the left of entry i.
    StoreOffset child(std::size_t index) const { return loadUnaligned<StoreOffset>(childField(index)); }
    void setChild(std::size_t index, StoreOffset node) { storeUnaligned(childField(index), node); }

    std::byte* key(std::size_t index) const { return bytes_ + layout_->sizeOfNode(index); }
    std::byte* data(std::size_t index) const { return key(index) + layout_->keyLength; }
    ByteView unit(std::size_t index) const { return {key(index), layout_->unitSize}; }

    bool isDeleted(std::size_t index) const { return layout_->hasMarks && mark(index) != std::byte{0}; }
    void markDeleted(std::size_t index) { mark(index) = std::byte{1}; }

    /// The keys of a positional tree. They wrap, so that adding a two's complement subtracts.
    std::uint32_t position(std::size_t index) const { return loadUnaligned<std::uint32_t>(key(index)); }
    void addToPositions(std::size_t first, std::uint32_t amount) {
        for (std::size_t index = first; index < count(); ++index) {
            storeUnaligned<std::uint32_t>(key(index), position(index) + amount);
        }
    }

    void insertUnit(std::size_t index, ByteView added) {
        std::memmove(key(index + 1), key(index), (count() - index) * layout_->unitSize);
        copyBytes(key(index), added);
        setCount(count() + 1);
    }

    void removeUnit(std::size_t index) {
        setCount(count() - 1);
        std::memmove(key(index), key(index + 1), (count() - index) * layout_->unitSize);
    }

    /// Becomes the entries of another node from `first` up to `end`, with the children around them.
    void assign(const TreeNode& source, std::size_t first, std::size_t end) {
        setCount(end - first);
        copyBytes(childField(0), {source.childField(first), source.key(end)});
    }

private:
    std::byte* childField(std::size_t index) const { return key(index) - TreeLayout::childSize; }
    std::byte& mark(std::size_t index) const { return data(index)[layout_->dataLength]; }

    const TreeLayout* layout_ = nullptr;
    std::byte* bytes_ = nullptr;
};

} // namespace vantorel

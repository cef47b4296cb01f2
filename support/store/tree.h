#pragma once

#include "support/base/status.h"
#include "support/store/tmp_file.h"
#include "support/store/tree_node.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantorel {

/// A place in a tree. A new one stands in front of the first entry. Adding or deleting an entry, other than through
/// this iterator, makes it invalid until it is positioned again.
class ZoTreeIterator {
public:
    void initialize() { *this = {}; }
    bool isPositioned() const { return place_ == Place::OnEntry; }

private:
    friend class ZoTree;

    /// Every inner node has two children at least, and a store holds fewer than 2^32 nodes.
    static constexpr std::size_t maxDepth = 32;

    enum class Place { BeforeFirst, OnEntry, BeforeLeafIndex, BehindLast };

    struct Step {
        StoreOffset node = 0;
        std::size_t index = 0;  ///< in the last step an entry, in the others the child that was taken
        std::uint32_t base = 0; ///< what the node's keys are relative to in a positional tree
    };

    Step& last() { return path_[depth_ - 1]; }

    std::array<Step, maxDepth> path_;
    std::size_t depth_ = 0;
    Place place_ = Place::BeforeFirst;
};

using TreeCompare = int (*)(const void* key, const void* nodeKey, std::size_t keyLength);

struct TreeOptions {
    TreeCompare compare = nullptr; ///< without one, keys compare as unsigned bytes
    bool deletionMarks = false;    ///< deleting and `changeKey` need them
    bool duplicates = false;       ///< a new entry goes in front of those with the same key
    StoreLocking locking = StoreLocking::Locked;
};

/// A B-tree of keys and data of fixed lengths in a temporary store of its own. Two entries must fit a page. Nodes are
/// never merged. Where an iterator may be null, the tree's own is used; a key or data output may be null too.
/// After a change that failed halfway every operation fails, until `reset`.
class ZoTree {
public:
    struct Statistics {
        std::size_t entries = 0;
        std::size_t nodes = 0;
        std::size_t greatestDepth = 0;
        std::size_t lastDepth = 0;
    };

    ZoTree(std::size_t keyLength, std::size_t dataLength, const TreeOptions& options = {})
        : ZoTree(keyLength, dataLength, options, false) {}

    const Statistics& statistics() const { return statistics_; }

    /// `found` tells whether the key existed, in which case only a tree with duplicates adds the entry.
    Status add(const void* key, const void* data, bool* found = nullptr);

    /// In a tree with duplicates the data must match too.
    Status deleteKeyAndData(const void* key, const void* data, bool* found = nullptr);

    /// The iterator's neighbours stay what they were. Nothing happens unless it stands on an entry.
    Status deleteCurrent(ZoTreeIterator* iterator = nullptr);
    Status changeCurrentData(const void* data, ZoTreeIterator* iterator = nullptr);

    Status getData(const void* key, void* data, bool& found, ZoTreeIterator* iterator = nullptr);
    Status doesExist(const void* key, bool& found) { return treeSearch(key, found); }

    /// These do nothing when the key is absent; `changeKey` also when it would make a duplicate that is not allowed.
    Status changeData(const void* key, const void* data);
    Status changeKey(const void* oldKey, const void* newKey);

    /// Puts the iterator on the first entry that is not less than the key; `found` when that one is equal.
    Status treeSearch(const void* key, bool& found, ZoTreeIterator* iterator = nullptr);

    Status getFirst(void* key, void* data, bool& found, ZoTreeIterator* iterator = nullptr);
    Status getLast(void* key, void* data, bool& found, ZoTreeIterator* iterator = nullptr);
    Status getNext(void* key, void* data, bool& found, ZoTreeIterator* iterator = nullptr);
    Status getPrevious(void* key, void* data, bool& found, ZoTreeIterator* iterator = nullptr);

    void reset();

protected:
    enum class Shift { Up, Down };

    ZoTree(std::size_t keyLength, std::size_t dataLength, const TreeOptions& options, bool positional);

    /// Moves every position from `first` on by one.
    Status shiftPositions(std::uint32_t first, Shift shift);

private:
    using Step = ZoTreeIterator::Step;
    using Place = ZoTreeIterator::Place;
    using Page = std::array<std::byte, ZoTmpFile::pageSize>;

    enum class Direction { Forward, Backward };

    ZoTreeIterator& chosen(ZoTreeIterator* iterator) { return iterator != nullptr ? *iterator : ownIterator_; }
    Status track(Status status);
    Status pin(StoreOffset offset, TreeNode& node, StoreAccess access = StoreAccess::Read);
    int compareAt(const void* key, const TreeNode& node, const Step& step) const;
    std::size_t nodeSearch(const void* key, const TreeNode& node, Step step) const;

    template <typename ChooseIndex>
    Status descend(ZoTreeIterator& iterator, ChooseIndex chooseIndex);
    Status descendToKey(const void* key, ZoTreeIterator& iterator);
    Status descendToEdge(ZoTreeIterator& iterator, Direction direction);
    Status stepOnce(ZoTreeIterator& iterator, Direction direction);
    Status moveToLiveEntry(ZoTreeIterator& iterator, Direction direction);
    Status copyCurrent(ZoTreeIterator& iterator, void* key, void* data);
    Status standsOnKey(ZoTreeIterator& iterator, const void* key, bool& equal);
    Status deliver(Direction direction, void* key, void* data, bool& found, ZoTreeIterator& iterator);

    Status insert(const void* key, const void* data);
    Status split(const TreeNode& node, const Step& step, TreeNode& pending);
    Status makeNode(const TreeNode& contents, StoreOffset& offset);
    Status checkRoomForShift();

    TreeLayout layout_;
    TreeCompare compare_;
    bool duplicates_;
    bool positional_;
    bool broken_ = false;
    StoreOffset root_ = 0;
    ZoTmpFile store_;
    ZoTreeIterator ownIterator_;
    Statistics statistics_;
};

/// Orders two keys that are `std::uint32_t`.
int treeZOSIZE_TCompare(const void* key, const void* nodeKey, std::size_t keyLength);

/// A tree whose keys are `std::uint32_t` positions, which move when an entry is added or deleted in front of them.
/// A key is stored relative to the separator on its left, so a move changes only the nodes on one path.
class ZoPTree : public ZoTree {
public:
    explicit ZoPTree(std::size_t dataLength);

    /// These move the entries at the position and behind it up by one.
    Status addAtPos(std::uint32_t position, const void* data);
    Status addHoleAtPos(std::uint32_t position) { return shiftPositions(position, Shift::Up); }

    /// Moves the entries behind the position down by one, also when it is a hole.
    Status deleteKeyAtPos(std::uint32_t position, bool* found = nullptr);
};

} // namespace vantorel

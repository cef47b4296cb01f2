#include "support/store/tree.h"

#include "support/errors/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace vantorel {
namespace {

constexpr std::size_t fewestEntriesForSplit = 2;
constexpr std::uint32_t lastPosition = std::numeric_limits<std::uint32_t>::max();

int compareBytes(const void* key, const void* nodeKey, std::size_t keyLength) {
    return std::memcmp(key, nodeKey, keyLength);
}

void report(bool* found, bool value) {
    if (found != nullptr) {
        *found = value;
    }
}

} // namespace

ZoTree::ZoTree(std::size_t keyLength, std::size_t dataLength, const TreeOptions& options, bool positional)
    : layout_(keyLength, dataLength, options.deletionMarks),
      compare_(options.compare != nullptr ? options.compare : compareBytes), duplicates_(options.duplicates),
      positional_(positional), store_(ZoTmpFile::defaultMemorySize, options.locking) {}

void ZoTree::reset() {
    root_ = 0;
    broken_ = false;
    statistics_ = {};
    ownIterator_.initialize();
    store_.tmpTruncate();
}

Status ZoTree::track(Status status) {
    broken_ = broken_ || failed(status);
    return status;
}

/// The node is valid until the store is next used.
Status ZoTree::pin(StoreOffset offset, TreeNode& node, StoreAccess access) {
    if (broken_) {
        return bosMapError(EIO);
    }
    ByteSpan bytes;
    RETURN_IF_FAILED(store_.tmpPointer(offset, bytes, access));
    node = TreeNode(layout_, bytes.data());
    return Status::Ok;
}

int ZoTree::compareAt(const void* key, const TreeNode& node, const Step& step) const {
    if (positional_) {
        const std::uint32_t position = step.base + node.position(step.index);
        return compare_(key, &position, layout_.keyLength);
    }
    return compare_(key, node.key(step.index), layout_.keyLength);
}

/// The first entry, deleted or not, that is not less than the key.
std::size_t ZoTree::nodeSearch(const void* key, const TreeNode& node, Step step) const {
    std::size_t low = 0;
    std::size_t high = node.count();
    while (low < high) {
        step.index = low + (high - low) / 2;
        if (compareAt(key, node, step) > 0) {
            low = step.index + 1;
        } else {
            high = step.index;
        }
    }
    return low;
}

/// Extends the path down to a leaf: from the root when it is empty, else from the child that its last step names.
template <typename ChooseIndex>
Status ZoTree::descend(ZoTreeIterator& iterator, ChooseIndex chooseIndex) {
    const auto childOf = [this](const TreeNode& node, const Step& step) {
        const bool hasSeparator = positional_ && step.index != 0;
        return Step{node.child(step.index), 0, step.base + (hasSeparator ? node.position(step.index - 1) : 0)};
    };
    TreeNode node;
    Step next{root_};
    if (iterator.depth_ != 0) {
        RETURN_IF_FAILED(pin(iterator.last().node, node));
        next = childOf(node, iterator.last());
    }
    while (next.node != 0) {
        RETURN_IF_FAILED(pin(next.node, node));
        next.index = chooseIndex(node, next);
        iterator.path_[iterator.depth_++] = next;
        next = childOf(node, next);
    }
    iterator.place_ = Place::BeforeLeafIndex;
    return Status::Ok;
}

Status ZoTree::descendToKey(const void* key, ZoTreeIterator& iterator) {
    iterator.initialize();
    RETURN_IF_FAILED(
        descend(iterator, [&](const TreeNode& node, const Step& step) { return nodeSearch(key, node, step); }));
    statistics_.lastDepth = iterator.depth_;
    statistics_.greatestDepth = std::max(statistics_.greatestDepth, iterator.depth_);
    return Status::Ok;
}

/// Goes to the edge of a subtree at which a walk in this direction enters it.
Status ZoTree::descendToEdge(ZoTreeIterator& iterator, Direction direction) {
    return descend(iterator, [direction](const TreeNode& node, const Step&) {
        return direction == Direction::Forward ? 0 : node.count();
    });
}

/// Moves to the neighbouring entry, deleted or not.
Status ZoTree::stepOnce(ZoTreeIterator& iterator, Direction direction) {
    const bool forward = direction == Direction::Forward;
    const Place outside = forward ? Place::BehindLast : Place::BeforeFirst;
    if (iterator.place_ == outside) {
        return Status::Ok;
    }
    if (iterator.place_ == Place::OnEntry && forward) {
        ++iterator.last().index;
    }
    if (iterator.place_ != Place::BeforeLeafIndex) {
        RETURN_IF_FAILED(descendToEdge(iterator, direction));
    }
    for (; iterator.depth_ != 0; --iterator.depth_) {
        Step& step = iterator.last();
        TreeNode node;
        RETURN_IF_FAILED(pin(step.node, node));
        if (forward ? step.index < node.count() : step.index > 0) {
            step.index -= forward ? 0 : 1;
            iterator.place_ = Place::OnEntry;
            return Status::Ok;
        }
    }
    iterator.place_ = outside;
    return Status::Ok;
}

Status ZoTree::moveToLiveEntry(ZoTreeIterator& iterator, Direction direction) {
    TreeNode node;
    do {
        if (failed(stepOnce(iterator, direction))) {
            iterator.initialize();
            return Status::Failed;
        }
        if (!iterator.isPositioned()) {
            return Status::Ok;
        }
        RETURN_IF_FAILED(pin(iterator.last().node, node));
    } while (node.isDeleted(iterator.last().index));
    return Status::Ok;
}

Status ZoTree::copyCurrent(ZoTreeIterator& iterator, void* key, void* data) {
    const Step& step = iterator.last();
    TreeNode node;
    RETURN_IF_FAILED(pin(step.node, node));
    if (key != nullptr && positional_) {
        storeUnaligned<std::uint32_t>(key, step.base + node.position(step.index));
    } else if (key != nullptr) {
        copyBytes(key, {node.key(step.index), layout_.keyLength});
    }
    if (data != nullptr) {
        copyBytes(data, {node.data(step.index), layout_.dataLength});
    }
    return Status::Ok;
}

Status ZoTree::deliver(Direction direction, void* key, void* data, bool& found, ZoTreeIterator& iterator) {
    found = false;
    RETURN_IF_FAILED(moveToLiveEntry(iterator, direction));
    found = iterator.isPositioned();
    return found ? copyCurrent(iterator, key, data) : Status::Ok;
}

Status ZoTree::getFirst(void* key, void* data, bool& found, ZoTreeIterator* iterator) {
    chosen(iterator).initialize();
    return getNext(key, data, found, iterator);
}

Status ZoTree::getLast(void* key, void* data, bool& found, ZoTreeIterator* iterator) {
    chosen(iterator).initialize();
    chosen(iterator).place_ = Place::BehindLast;
    return getPrevious(key, data, found, iterator);
}

Status ZoTree::getNext(void* key, void* data, bool& found, ZoTreeIterator* iterator) {
    return deliver(Direction::Forward, key, data, found, chosen(iterator));
}

Status ZoTree::getPrevious(void* key, void* data, bool& found, ZoTreeIterator* iterator) {
    return deliver(Direction::Backward, key, data, found, chosen(iterator));
}

Status ZoTree::standsOnKey(ZoTreeIterator& iterator, const void* key, bool& equal) {
    equal = false;
    if (iterator.isPositioned()) {
        TreeNode node;
        RETURN_IF_FAILED(pin(iterator.last().node, node));
        equal = compareAt(key, node, iterator.last()) == 0;
    }
    return Status::Ok;
}

Status ZoTree::treeSearch(const void* key, bool& found, ZoTreeIterator* iterator) {
    found = false;
    // Deleted entries with the same key may lie on either side of a live one, so no node alone can decide.
    RETURN_IF_FAILED(descendToKey(key, chosen(iterator)));
    RETURN_IF_FAILED(moveToLiveEntry(chosen(iterator), Direction::Forward));
    return standsOnKey(chosen(iterator), key, found);
}

Status ZoTree::getData(const void* key, void* data, bool& found, ZoTreeIterator* iterator) {
    RETURN_IF_FAILED(treeSearch(key, found, iterator));
    return found ? copyCurrent(chosen(iterator), nullptr, data) : Status::Ok;
}

Status ZoTree::add(const void* key, const void* data, bool* found) {
    if (layout_.maxEntries < fewestEntriesForSplit) {
        return bosMapError(EINVAL);
    }
    bool exists = false;
    RETURN_IF_FAILED(treeSearch(key, exists));
    report(found, exists);
    if (!exists || duplicates_) {
        RETURN_IF_FAILED(descendToKey(key, ownIterator_));
        RETURN_IF_FAILED(track(insert(key, data)));
        ++statistics_.entries;
    }
    ownIterator_.initialize();
    return Status::Ok;
}

/// Inserts at the end of the own iterator's path, and splits the nodes on it that are full.
Status ZoTree::insert(const void* key, const void* data) {
    // The entry that is looking for a node, with its children; a position in it is absolute.
    Page pendingBytes{};
    TreeNode pending(layout_, pendingBytes.data());
    pending.setCount(1);
    copyBytes(pending.key(0), bytesOf(key, layout_.keyLength));
    copyBytes(pending.data(0), bytesOf(data, layout_.dataLength));

    for (; ownIterator_.depth_ != 0; --ownIterator_.depth_) {
        const Step& step = ownIterator_.last();
        TreeNode node;
        RETURN_IF_FAILED(pin(step.node, node, StoreAccess::Write));
        if (positional_) {
            pending.addToPositions(0, 0 - step.base);
        }
        if (node.isLeaf() && step.index < node.count() && node.isDeleted(step.index)) {
            node.removeUnit(step.index);
        }
        if (node.count() < layout_.maxEntries) {
            node.insertUnit(step.index, pending.unit(0));
            return Status::Ok;
        }
        RETURN_IF_FAILED(split(node, step, pending));
    }
    return makeNode(pending, root_);
}

/// Shares a full node's entries and the pending one with a new node. The middle one becomes the pending entry.
Status ZoTree::split(const TreeNode& node, const Step& step, TreeNode& pending) {
    std::array<std::byte, 2 * ZoTmpFile::pageSize> allBytes;
    TreeNode all(layout_, allBytes.data());
    all.assign(node, 0, node.count());
    all.insertUnit(step.index, pending.unit(0));
    const std::size_t middle = all.count() / 2;
    pending.assign(all, middle, middle + 1);
    if (positional_) {
        all.addToPositions(middle + 1, 0 - pending.position(0));
        pending.addToPositions(0, step.base);
    }

    Page halfBytes;
    TreeNode half(layout_, halfBytes.data());
    StoreOffset right = 0;
    half.assign(all, middle + 1, all.count());
    RETURN_IF_FAILED(makeNode(half, right));
    pending.setChild(0, step.node);
    pending.setChild(1, right);
    half.assign(all, 0, middle);
    return store_.tmpWrite(step.node, half.bytes());
}

Status ZoTree::makeNode(const TreeNode& contents, StoreOffset& offset) {
    RETURN_IF_FAILED(store_.getContiguousSpace(layout_.sizeOfNode(layout_.maxEntries), offset));
    ++statistics_.nodes;
    return store_.tmpWrite(offset, contents.bytes());
}

Status ZoTree::deleteCurrent(ZoTreeIterator* iterator) {
    if (!layout_.hasMarks) {
        return bosMapError(EINVAL);
    }
    if (!chosen(iterator).isPositioned()) {
        return Status::Ok;
    }
    const Step& step = chosen(iterator).last();
    TreeNode node;
    RETURN_IF_FAILED(pin(step.node, node, StoreAccess::Write));
    if (node.isDeleted(step.index)) {
        return Status::Ok;
    }
    --statistics_.entries;
    if (node.isLeaf() && node.count() > 1) {
        node.removeUnit(step.index);
        chosen(iterator).place_ = Place::BeforeLeafIndex;
    } else {
        node.markDeleted(step.index);
    }
    return Status::Ok;
}

Status ZoTree::deleteKeyAndData(const void* key, const void* data, bool* found) {
    bool matches = false;
    RETURN_IF_FAILED(treeSearch(key, matches));
    while (matches && duplicates_ && layout_.dataLength != 0) {
        Page currentData;
        RETURN_IF_FAILED(copyCurrent(ownIterator_, nullptr, currentData.data()));
        if (std::memcmp(currentData.data(), data, layout_.dataLength) == 0) {
            break;
        }
        RETURN_IF_FAILED(moveToLiveEntry(ownIterator_, Direction::Forward));
        RETURN_IF_FAILED(standsOnKey(ownIterator_, key, matches));
    }
    report(found, matches);
    return matches ? deleteCurrent() : Status::Ok;
}

Status ZoTree::changeCurrentData(const void* data, ZoTreeIterator* iterator) {
    if (chosen(iterator).isPositioned()) {
        const Step& step = chosen(iterator).last();
        TreeNode node;
        RETURN_IF_FAILED(pin(step.node, node, StoreAccess::Write));
        copyBytes(node.data(step.index), bytesOf(data, layout_.dataLength));
    }
    return Status::Ok;
}

Status ZoTree::changeData(const void* key, const void* data) {
    bool found = false;
    RETURN_IF_FAILED(treeSearch(key, found));
    return found ? changeCurrentData(data) : Status::Ok;
}

Status ZoTree::changeKey(const void* oldKey, const void* newKey) {
    bool found = false;
    if (!duplicates_) {
        RETURN_IF_FAILED(doesExist(newKey, found));
        if (found) {
            return Status::Ok;
        }
    }
    Page data;
    RETURN_IF_FAILED(getData(oldKey, data.data(), found));
    if (!found) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(deleteCurrent());
    return track(add(newKey, data.data()));
}

Status ZoTree::checkRoomForShift() {
    ownIterator_.initialize();
    ownIterator_.place_ = Place::BehindLast;
    RETURN_IF_FAILED(stepOnce(ownIterator_, Direction::Backward));
    bool isFull = false;
    RETURN_IF_FAILED(standsOnKey(ownIterator_, &lastPosition, isFull));
    return isFull ? bosMapError(EOVERFLOW) : Status::Ok;
}

Status ZoTree::shiftPositions(std::uint32_t first, Shift shift) {
    if (shift == Shift::Up) {
        RETURN_IF_FAILED(checkRoomForShift());
    }
    RETURN_IF_FAILED(track(descendToKey(&first, ownIterator_)));
    for (; ownIterator_.depth_ != 0; --ownIterator_.depth_) {
        TreeNode node;
        RETURN_IF_FAILED(track(pin(ownIterator_.last().node, node, StoreAccess::Write)));
        node.addToPositions(ownIterator_.last().index, shift == Shift::Up ? 1U : 0U - 1U);
    }
    ownIterator_.initialize();
    return Status::Ok;
}

int treeZOSIZE_TCompare(const void* key, const void* nodeKey, std::size_t /*keyLength*/) {
    const auto first = loadUnaligned<std::uint32_t>(key);
    const auto second = loadUnaligned<std::uint32_t>(nodeKey);
    return (first > second) - (first < second);
}

ZoPTree::ZoPTree(std::size_t dataLength)
    : ZoTree(sizeof(std::uint32_t), dataLength, {.compare = treeZOSIZE_TCompare, .deletionMarks = true}, true) {}

Status ZoPTree::addAtPos(std::uint32_t position, const void* data) {
    RETURN_IF_FAILED(addHoleAtPos(position));
    return add(&position, data);
}

Status ZoPTree::deleteKeyAtPos(std::uint32_t position, bool* found) {
    RETURN_IF_FAILED(deleteKeyAndData(&position, nullptr, found));
    return position == lastPosition ? Status::Ok : shiftPositions(position + 1, Shift::Down);
}

} // namespace vantorel

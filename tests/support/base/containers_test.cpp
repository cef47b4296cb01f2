#include "support/base/array.h"
#include "support/base/bit_array.h"
#include "support/base/hash_set.h"
#include "support/base/list.h"
#include "support/base/sorted_array.h"
#include "tests/error_fixture/error_fixture.h"

#include <string>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

/// Sorts by its rank, and writes its name into a log when it is destroyed.
struct Item {
    Item(char itemName, int itemRank, std::string& destroyed) : name(itemName), rank(itemRank), log(destroyed) {}
    ~Item() { log += name; }

    int compare(const Item& other) const { return rank - other.rank; }
    int compare(int otherRank) const { return rank - otherRank; }

    char name;
    int rank;
    std::string& log;
};

class ArrayTest : public ErrorTest {
protected:
    /// Takes names, each followed by the digit of its rank.
    template <typename Array>
    void addItems(Array& array, std::string_view items) {
        for (; !items.empty(); items.remove_prefix(2)) {
            ASSERT_EQ(array.add(ramMake<Item>(items[0], items[1] - '0', destroyed)), Status::Ok);
        }
    }

    static std::string namesIn(const ZoOwningArray<Item>& array) {
        std::string names;
        for (const auto& item : array) {
            names += item->name;
        }
        return names;
    }

    std::string destroyed;
};

TEST_F(ArrayTest, OwnsItsObjectsUntilTheyAreRemoved) {
    std::unique_ptr<Item> removed;
    {
        ZoOwningArray<Item> array;
        addItems(array, "a0b0c0d0e0f0");
        ASSERT_EQ(array.addAtIndex(ramMake<Item>('x', 0, destroyed), 1), Status::Ok);
        removed = array.removeAtIndex(2);
        array.deleteAtIndex(0);
        array.shrink(4);
        EXPECT_EQ(namesIn(array), "xcde");
        EXPECT_EQ(destroyed, "af");
        EXPECT_TRUE(array.doesExist(array[3].get()));
        EXPECT_FALSE(array.doesExist(removed.get()));
    }
    EXPECT_EQ(destroyed, "afxcde");
}

TEST_F(ArrayTest, ImpossibleGrowthIsReportedAndChangesNothing) {
    ZoArrayU32 array;
    ASSERT_EQ(array.add(7), Status::Ok);
    EXPECT_EQ(array.setInitialSize(SIZE_MAX / 2), Status::Failed);
    EXPECT_EQ(array.increaseSize(SIZE_MAX), Status::Failed);
    EXPECT_EQ(array.setCount(SIZE_MAX), Status::Failed);
    EXPECT_EQ(array.at(0), 7U);
    EXPECT_EQ(array.getCount(), 1U);
    EXPECT_THAT(errors.numbers(), ElementsAre(ErrorsMessage::OutOfMemory));
}

TEST_F(ArrayTest, EqualElementsKeepTheirOrderOfArrival) {
    for (const bool sortLate : {false, true}) {
        ZoSortedArray<std::unique_ptr<Item>> array;
        array.setArrivalOrder(sortLate);
        addItems(array, "a2b2c3d1e2f3");
        if (sortLate) {
            EXPECT_EQ(namesIn(array), "abcdef");
            EXPECT_EQ(array.seqFindIndexOf(1).index, 3U);
            EXPECT_FALSE(array.seqFindIndexOf(9).found);
            array.realResort();
        }
        EXPECT_EQ(namesIn(array), "dabecf");

        destroyed.clear();
        array.deleteDuplicates();
        EXPECT_EQ(namesIn(array), "dac");
        EXPECT_THAT(destroyed, ::testing::UnorderedElementsAre('b', 'e', 'f'));
    }
}

TEST_F(ArrayTest, SearchFindsTheRunOrTheInsertionPoint) {
    ZoSortedArrayZOSIZE_T array;
    EXPECT_FALSE(array.findIndexOf(1).found);
    for (const std::size_t value : {SIZE_MAX, std::size_t{4}, std::size_t{2}, std::size_t{4}, std::size_t{4}}) {
        ASSERT_EQ(array.add(value), Status::Ok);
    }
    const struct {
        std::size_t key, index;
        bool found;
    } cases[] = {{1, 0, false}, {2, 0, true}, {3, 1, false}, {4, 1, true}, {5, 4, false}, {SIZE_MAX, 4, true}};
    for (const auto& [key, index, found] : cases) {
        EXPECT_EQ(array.findIndexOf(key).index, index) << key;
        EXPECT_EQ(array.findIndexOf(key).found, found) << key;
    }
    EXPECT_EQ(array.findIndexOfLastKey(4, 1), 3U);
}

TEST(BitArray, BitsAreIndependentAndStartClear) {
    ZoBitArray bits;
    ASSERT_EQ(bits.initialize(17), Status::Ok);
    bits.set(7);
    bits.set(8);
    bits.set(16);
    bits.clear(8);
    for (std::size_t index = 0; index < bits.getCount(); ++index) {
        EXPECT_EQ(bits.test(index), index == 7 || index == 16) << index;
    }
    ASSERT_EQ(bits.initialize(8), Status::Ok);
    EXPECT_FALSE(bits.test(7));
}

TEST(HashSet, CollidingElementsSurviveGrowth) {
    struct ThreeBuckets {
        static std::uint32_t doHash(int value) { return value % 3; }
        static bool areEqual(int stored, int key) { return stored == key; }
    };
    ZoSet<int, ThreeBuckets> set;
    EXPECT_EQ(set.find(1), nullptr);
    ASSERT_EQ(set.initialize(10), Status::Ok);
    EXPECT_EQ(set.getCapacity(), 10U);
    for (int value = 0; value < 200; ++value) {
        ASSERT_EQ(set.add(value / 2), Status::Ok);
    }
    for (int value = 0; value < 110; ++value) {
        EXPECT_EQ(set.find(value) != nullptr, value < 100) << value;
    }
    set.deleteContents();
    EXPECT_EQ(set.find(1), nullptr);
    EXPECT_EQ(set.getMaxCount(), 100U);
}

template <typename Node>
class ListTest : public ::testing::Test {
protected:
    struct Entry : Item, Node {
        using Item::Item;
    };

    Entry* make(char name) { return new Entry(name, 0, destroyed); }

    std::string names() const {
        std::string text;
        for (const Entry& entry : list) {
            text += entry.name;
        }
        EXPECT_EQ(text.size(), list.getCount());
        return text;
    }

    std::string destroyed;
    IntrusiveList<Entry, Node> list;
};

using NodeKinds = ::testing::Types<ZoNode, ZoDNode>;
TYPED_TEST_SUITE(ListTest, NodeKinds);

TYPED_TEST(ListTest, LinksAtEveryPosition) {
    auto& chain = this->list;
    EXPECT_EQ(chain.removeFirstNode(), nullptr);
    EXPECT_EQ(chain.getNodeAtPos(0), nullptr);
    chain.insert(this->make('b'));
    chain.append(this->make('d'));
    chain.insertAtPos(this->make('c'), 1);
    chain.insertAtPos(this->make('a'), 0);
    chain.insertAtPos(this->make('e'), 4);
    EXPECT_EQ(this->names(), "abcde");
    EXPECT_EQ(chain.getNodeAtPos(5), nullptr);
    chain.moveLastNodeToPos(4);
    chain.moveLastNodeToPos(0);
    chain.deleteNodes();
    EXPECT_EQ(this->destroyed, "eabcd");
    EXPECT_EQ(chain.getLastNode(), nullptr);
}

TYPED_TEST(ListTest, ElementsCanBeDeletedDuringAWalk) {
    auto& chain = this->list;
    for (const char name : std::string_view("xaxxbx")) {
        chain.append(this->make(name));
    }
    for (auto& entry : chain) {
        if (entry.name == 'x') {
            chain.unlink(&entry);
            chain.unlink(&entry);
            delete &entry;
        }
    }
    chain.append(this->make('c'));
    EXPECT_EQ(this->names(), "abc");
    chain.deleteNodes();
}

} // namespace
} // namespace vantorel::test

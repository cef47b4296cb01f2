/*
 * Sorts generated records with ZoSort and compares the outcome with std::sort over the same keys,
 * for shapes that stay in memory and shapes that spill into a run file. The fixture adds sort
 * keys, then records, and brings `keys` into the expected order. The tests then sort, add further
 * keys or resort ranges, and read the records back until a null record marks the end. A second
 * suite sorts arrays of the caller in place.
 */
#include "support/store/sort.h"

#include "support/base/object.h"
#include "support/store/messages.h"
#include "tests/support/store/store_fixture.h"

#include <algorithm>
#include <array>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

/// The first bytes of a record, each of them a key.
using Keys = std::array<unsigned char, 3>;

struct Shape {
    std::size_t recordLength;
    std::size_t count;
    bool spills;
};

class SortTest : public StoreTest, public ::testing::WithParamInterface<Shape> {
protected:
    void SetUp() override {
        sort = std::make_unique<ZoSort>(GetParam().recordLength);
        for (std::size_t index = 0; index < GetParam().count; ++index) {
            // The first two keys take only 24 combinations, so large shapes have many ties for the
            // third key to break. Values such as 150 and 250 also need an unsigned comparison.
            keys.push_back({static_cast<unsigned char>(below(6) * 50), static_cast<unsigned char>(below(4) * 2),
                            static_cast<unsigned char>(random())});
        }
        // The last group has one record.
        keys.push_back({255, 0, 0});
    }

    void TearDown() override {
        // The sort has to go first, since its run file would otherwise still be in the directory
        // that the base class expects to be empty.
        sort.reset();
        StoreTest::TearDown();
    }

    void fill(std::size_t keyCount) {
        addKeys(0, keyCount);
        std::vector<unsigned char> record(GetParam().recordLength);
        for (const Keys& key : keys) {
            std::copy(key.begin(), key.end(), record.begin());
            // The last byte repeats the third key, so that keysOf() notices a long record that did
            // not arrive whole. In a record of 3 bytes both are the same byte.
            record.back() = key.back();
            ASSERT_EQ(sort->addRecord(record.data()), Status::Ok);
        }
        // A shape that spills has its run file as soon as the records are added, before any call
        // to sort them.
        ASSERT_EQ(files().size(), GetParam().spills ? 1U : 0U);
        std::sort(keys.begin(), keys.end());
    }

    void addKeys(std::size_t first, std::size_t end) {
        for (std::size_t offset = first; offset < end; ++offset) {
            ASSERT_EQ(sort->addKey({.offset = offset, .length = 1}), Status::Ok);
        }
    }

    static Keys keysOf(const std::byte* record) {
        EXPECT_EQ(record[GetParam().recordLength - 1], record[2]);
        return loadUnaligned<Keys>(record);
    }

    std::vector<Keys> readAll() {
        std::vector<Keys> result;
        std::byte* record = nullptr;
        // A failure ends the loop just as the end of the records does, and shows up as a result
        // that is too short.
        for (Status status = sort->getFirstRecord(record); succeeded(status) && record != nullptr;
             status = sort->getNextRecord(record)) {
            result.push_back(keysOf(record));
        }
        return result;
    }

    /// Reads the groups that share the first key, each after it was sorted by the keys from `startKey` on.
    std::vector<Keys> readResortedGroups(std::size_t groupKeys, std::size_t startKey, bool whole) {
        std::vector<Keys> result;
        std::byte* record = nullptr;
        std::size_t equalKeys = 0;
        while (succeeded(sort->getSortedWithCompare(record, equalKeys)) && record != nullptr) {
            EXPECT_EQ(equalKeys, 0U);
            sort->startResortRange();
            // The record that ends this loop belongs to the next group, and the outer call has to
            // deliver it again, or each later group would lose its first record. After the last
            // record, equalKeys has to drop below groupKeys or the call has to fail, because a
            // null record is not tested here.
            while (succeeded(sort->getSortedWithCompare(record, equalKeys)) && equalKeys >= groupKeys) {
            }
            sort->endResortRange();
            EXPECT_EQ(sort->resortRange(startKey, whole), Status::Ok);
            for (Status status = sort->getFirstRecordInRange(record); succeeded(status) && record != nullptr;
                 status = sort->getNextRecordInRange(record)) {
                result.push_back(keysOf(record));
            }
        }
        return result;
    }

    std::unique_ptr<ZoSort> sort;
    std::vector<Keys> keys;
};

INSTANTIATE_TEST_SUITE_P(, SortTest,
                         ::testing::Values(Shape{3, 0, false}, Shape{70, 3000, false}, Shape{3000, 4500, true},
                                           Shape{60'000, 64, true}, Shape{60'000, 255, true}));

TEST_P(SortTest, AgreesWithTheStandardSortAlsoByNewKeys) {
    fill(1);
    ASSERT_EQ(sort->sortBuf(), Status::Ok);
    addKeys(1, 3);
    ASSERT_EQ(sort->reSort(), Status::Ok);
    EXPECT_EQ(readAll(), keys);
    // The second pass shows that getFirstRecord starts over.
    EXPECT_EQ(readAll(), keys);
}

TEST_P(SortTest, SearchGoesOnAtTheFirstRecordThatIsNotLess) {
    fill(2);
    for (const Keys& wanted : {Keys{0, 0}, {50, 2}, {50, 3}, {255, 0}, {255, 1}}) {
        const auto first = std::lower_bound(keys.begin(), keys.end(), wanted);
        std::byte* record = nullptr;
        ASSERT_EQ(sort->getFirstRecordWithKey(wanted.data(), record), Status::Ok);
        // Only a match in both keys gives a record. No second key is odd, so {50, 3} never
        // matches, yet the reading has to go on at the first greater record. With the single
        // record {255, 0, 0}, left starts at 0, getSorted gives that one record, and the distance
        // to the end is 1.
        EXPECT_EQ(record != nullptr, first != keys.end() && (*first)[0] == wanted[0] && (*first)[1] == wanted[1]);
        std::ptrdiff_t left = record != nullptr ? 1 : 0;
        while (succeeded(sort->getSorted(record)) && record != nullptr) {
            ++left;
        }
        EXPECT_EQ(left, keys.end() - first);
    }
}

TEST_P(SortTest, GroupsAreSortedByKeysThatCameLater) {
    fill(2);
    ASSERT_EQ(sort->sortBuf(), Status::Ok);
    addKeys(2, 3);
    // The groups share only the first key. Without `whole`, the third key may order only records
    // that also agree in the second, which gives the full order of `keys`.
    EXPECT_EQ(readResortedGroups(1, 2, false), keys);
}

TEST_P(SortTest, WholeGroupIsSortedAcrossItsLeadingKeys) {
    fill(3);
    std::vector<Keys> result = readResortedGroups(1, 2, true);
    EXPECT_TRUE(std::is_sorted(result.begin(), result.end(), [](const Keys& a, const Keys& b) {
        return std::tie(a[0], a[2]) < std::tie(b[0], b[2]);
    }));
    // The order among records with equal first and third keys is left open, so both sides are
    // fully sorted to check that no record was lost or doubled.
    std::sort(result.begin(), result.end());
    EXPECT_EQ(result, keys);
}

TEST_P(SortTest, DamagedRunFileEndsTheReading) {
    fill(3);
    for (const auto& file : files()) {
        ASSERT_EQ(sort->sortBuf(), Status::Ok);
        // 100 bytes are less than one record of any shape that spills. For the other shapes the
        // loop has no file to visit, and both calls below have to succeed.
        std::filesystem::resize_file(file, 100);
    }
    std::byte* record = nullptr;
    EXPECT_EQ(failed(sort->reSort()), GetParam().spills);
    EXPECT_EQ(failed(sort->getSorted(record)), GetParam().spills);
}

using SortKeyTest = StoreTest;

TEST_F(SortKeyTest, CallersArrayIsSortedInPlaceByEachKindOfKey) {
    struct Number : ZoObject {
        explicit Number(int number) : value(number) {}
        int compare(const ZoObject& other) const override { return value - static_cast<const Number&>(other).value; }
        int value;
    };
    // The differences are multiples of 0x10000, so a comparison result cut to 16 bits would make
    // all three look equal.
    const Number low(0), middle(0x10000), high(0x20000);
    const ZoObject* objects[] = {&middle, &low, &high};
    ZoSort byObject(sizeof(void*));
    ASSERT_EQ(byObject.addKey({.kind = SortKeyKind::Object, .descending = true}), Status::Ok);
    byObject.setBuf(3, objects);
    ASSERT_EQ(byObject.sortBuf(), Status::Ok);
    EXPECT_THAT(objects, ElementsAre(&high, &middle, &low));

    std::string pairs = "1b2a3b1a";
    ZoSort byText(2);
    // Swapped operands make the first character descend. The text key puts 2a and 1a before 3b and
    // 1b, and this key then orders each pair from the higher digit to the lower.
    const auto reversed = [](void*, const void* a, const void* b) { return std::memcmp(b, a, 1); };
    ASSERT_EQ(byText.addKey({.kind = SortKeyKind::Text, .offset = 1, .length = 1}), Status::Ok);
    ASSERT_EQ(byText.addKey({.kind = SortKeyKind::Function, .compareFn = reversed}), Status::Ok);
    byText.setBuf(4, pairs.data());
    ASSERT_EQ(byText.sortBuf(), Status::Ok);
    EXPECT_EQ(pairs, "2a1a3b1b");
}

TEST_F(SortKeyTest, SixtyFifthKeyIsRefused) {
    ZoSort sort(1);
    for (int count = 1; count <= 65; ++count) {
        // 64 keys are accepted, and the refusal of the next one leaves exactly one error.
        EXPECT_EQ(failed(sort.addKey({})), count == 65);
    }
    EXPECT_THAT(errors.numbers(), ElementsAre(StoreMessage::TooManySortKeys));
}

} // namespace
} // namespace vantorel::test

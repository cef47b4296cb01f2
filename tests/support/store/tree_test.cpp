/*
 * Runs random operations on the disk-backed trees and on standard containers side by side, then
 * compares the two. Each operation goes to the tree first or together with its model, so the model
 * holds what the tree must contain. expectEntries makes the final comparison by walking the tree
 * in both directions. The last test has no model: it fills a tree until adding fails and looks up
 * what was accepted.
 */
#include "support/store/tree.h"

#include "tests/support/store/store_fixture.h"

#include <map>
#include <optional>

namespace vantorel::test {
namespace {

using Key = std::uint32_t;
using Entries = std::vector<std::pair<Key, std::string>>;

/// The parameter is the length of the data, which decides how many entries a node holds.
class TreeTest : public StoreTest, public ::testing::WithParamInterface<std::size_t> {
protected:
    // The tree writes data straight into entry.second, so that string must already be GetParam()
    // bytes long. A new iterator makes the first getNext return the first entry. The way back
    // passes no iterator and goes on from the tree's current entry, so its result is reversed
    // before the comparison.
    static void expectEntries(ZoTree& tree, const Entries& expected) {
        EXPECT_EQ(tree.statistics().entries, expected.size());
        ZoTreeIterator iterator;
        Entries::value_type entry{0, std::string(GetParam(), 0)};
        bool found = false;
        Entries seen;
        while (succeeded(tree.getNext(&entry.first, entry.second.data(), found, &iterator)) && found) {
            seen.push_back(entry);
        }
        EXPECT_TRUE(seen == expected);
        seen.clear();
        for (Status status = tree.getLast(&entry.first, entry.second.data(), found); succeeded(status) && found;
             status = tree.getPrevious(&entry.first, entry.second.data(), found)) {
            seen.push_back(entry);
        }
        EXPECT_TRUE(Entries(seen.rbegin(), seen.rend()) == expected);
    }

    // The result of below(8) gives deletion two chances in eight, changed data one, a changed key
    // one and adding four. The small key range for duplicates makes keys collide: about 4000 adds
    // over 300 keys is some 13 for each.
    void changeAtRandom(ZoTree& tree, std::multimap<Key, std::string>& model, bool duplicates) {
        const auto key = static_cast<Key>(below(duplicates ? 300 : 6000));
        const auto newKey = static_cast<Key>(below(duplicates ? 300 : 6000));
        const auto [first, end] = model.equal_range(key);
        const bool exists = first != end;
        std::string data = randomBytes(GetParam());
        // Starts as the opposite of what is expected, so a call that never sets it fails the check
        // at the end.
        bool found = !exists;
        switch (below(8)) {
        case 0:
        case 1: {
            // Any one of the equal keys may be the victim, so the tree has to match the data as
            // well. For a missing key the erased range is empty.
            const auto victim = exists ? std::next(first, static_cast<int>(below(model.count(key)))) : end;
            ASSERT_EQ(tree.deleteKeyAndData(&key, exists ? victim->second.data() : data.data(), &found), Status::Ok);
            model.erase(victim, exists ? std::next(victim) : victim);
            break;
        }
        case 2:
            ASSERT_EQ(tree.changeData(&key, data.data()), Status::Ok);
            if (exists) {
                first->second = data;
            }
            // changeData succeeds for a missing key too and does not tell whether it found one, so
            // this call supplies the answer.
            ASSERT_EQ(tree.doesExist(&key, found), Status::Ok);
            break;
        case 3:
            ASSERT_EQ(tree.getData(&key, data.data(), found), Status::Ok);
            ASSERT_EQ(tree.changeKey(&key, &newKey), Status::Ok);
            // changeKey also returns Ok when the key is missing, or when the new key is taken in a
            // tree without duplicates. Neither tree nor model changes then.
            if (exists && (duplicates || !model.contains(newKey))) {
                model.erase(first);
                model.emplace_hint(model.lower_bound(newKey), newKey, data);
            }
            break;
        default:
            ASSERT_EQ(tree.add(&key, data.data(), &found), Status::Ok);
            if (!exists || duplicates) {
                // The hint puts the new entry before its equals, because the tree returns the
                // newest duplicate first. Without duplicates, adding an existing key keeps the old
                // data.
                model.emplace_hint(first, key, data);
            }
        }
        ASSERT_EQ(found, exists);
    }
};

INSTANTIATE_TEST_SUITE_P(, TreeTest, ::testing::Values(20, 600, 1000));

TEST_P(TreeTest, RandomWorkAgreesWithAMap) {
    for (const bool duplicates : {false, true}) {
        ZoTree tree(sizeof(Key), GetParam(),
                    {.compare = treeZOSIZE_TCompare, .deletionMarks = true, .duplicates = duplicates});
        std::multimap<Key, std::string> model;
        for (int round = 0; round < 8000; ++round) {
            // An ASSERT in the helper only leaves the helper; this wrapper ends the test as well.
            ASSERT_NO_FATAL_FAILURE(changeAtRandom(tree, model, duplicates));
        }
        EXPECT_EQ(files().size(), 1U);
        expectEntries(tree, {model.begin(), model.end()});

        Key key = 0;
        bool found = false;
        for (Status status = tree.getFirst(&key, nullptr, found); succeeded(status) && found;
             status = tree.getNext(&key, nullptr, found)) {
            // Deletes during the walk: getNext must go on correctly after its current entry is
            // gone. Keys 6 and 9 stay, 7 and 8 go.
            ASSERT_TRUE(key % 3 == 0 || succeeded(tree.deleteCurrent()));
        }
        std::erase_if(model, [](const auto& entry) { return entry.first % 3 != 0; });
        expectEntries(tree, {model.begin(), model.end()});
        tree.reset();
        expectEntries(tree, {});
    }
}

TEST_P(TreeTest, PositionsMoveAsInAVector) {
    ZoPTree tree(GetParam());
    std::vector<std::optional<std::string>> model;
    for (int round = 0; round < 5000; ++round) {
        // The position may equal the size, which appends. A deletion drawn for that position
        // becomes an add.
        const auto position = static_cast<Key>(below(model.size() + 1));
        const auto place = model.begin() + static_cast<std::ptrdiff_t>(position);
        const std::size_t choice = below(8);
        if (choice < 3 && place != model.end()) {
            bool found = false;
            ASSERT_EQ(tree.deleteKeyAtPos(position, &found), Status::Ok);
            // Deleting a hole succeeds with found false, and the later positions still move down
            // by one.
            ASSERT_EQ(found, place->has_value());
            model.erase(place);
        } else if (choice == 3) {
            ASSERT_EQ(tree.addHoleAtPos(position), Status::Ok);
            model.emplace(place);
        } else {
            ASSERT_EQ(tree.addAtPos(position, (*model.emplace(place, randomBytes(GetParam())))->data()), Status::Ok);
        }
    }
    // A hole takes up a position but is no entry: a value, a hole and a value give entries at 0
    // and 2.
    Entries expected;
    for (Key position = 0; position < model.size(); ++position) {
        if (model[position]) {
            expected.emplace_back(position, *model[position]);
        }
    }
    expectEntries(tree, expected);
}

TEST_P(TreeTest, TreeThatCannotGrowFailsRatherThanLoseEntries) {
    // Declared before the tree, so the directory stays unwritable until the tree is destroyed.
    const ScopedVariable unwritable = unwritableDirectory();
    ZoTree tree(sizeof(Key), GetParam());
    const std::string data = randomBytes(GetParam());
    Key added = 0;
    while (added < 10'000 && succeeded(tree.add(&added, data.data()))) {
        ++added;
    }
    EXPECT_FALSE(errors.empty());
    for (Key key = 0; key < added; ++key) {
        bool found = false;
        // A lookup may fail, but one that succeeds must find the key.
        ASSERT_TRUE(failed(tree.doesExist(&key, found)) || found);
    }
}

} // namespace
} // namespace vantorel::test

#pragma once

// Dictionaries hold their keys and data by value, so the types say who owns what: a `ZoStringW` key is the
// dictionary's own, a `ZoSubStringW` key is not. A key is a text of either width or a `std::uint32_t`.

#include "support/base/array.h"
#include "support/base/hash_set.h"
#include "support/text/compare.h"
#include "support/text/string.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace vantorel {

template <typename Key, typename Data>
struct ZoAssociation {
    Key key;
    Data data;
};

/// How the keys of a dictionary are hashed and compared.
struct DictionaryKeyRules {
    bool caseInsensitive = false;

    static std::uint32_t doHash(std::uint32_t key) { return key; }

    template <typename Char>
    static std::uint32_t doHash(const BasicSubString<Char>& key) {
        return key.hash();
    }

    template <typename Key, typename Data>
    static std::uint32_t doHash(const ZoAssociation<Key, Data>& association) {
        return doHash(association.key);
    }

    template <typename Key, typename Data, typename Sought>
    bool areEqual(const ZoAssociation<Key, Data>& stored, const Sought& sought) const {
        if constexpr (std::is_same_v<Sought, ZoAssociation<Key, Data>>) {
            return areEqual(stored, sought.key);
        } else if constexpr (std::is_integral_v<Key>) {
            return stored.key == sought;
        } else {
            return caseInsensitive ? strEqualCi(stored.key, sought) : stored.key == sought;
        }
    }
};

/// What a key is looked up by: the number, or a view of the text.
template <typename Key>
struct DictionaryLookup {
    using Type = BasicSubString<typename Key::value_type>;
};

template <>
struct DictionaryLookup<std::uint32_t> {
    using Type = std::uint32_t;
};

/// Associations in the order of their arrival, searched from the first on. A key may occur more than once.
template <typename Key, typename Data>
class BasicSeqDictionary {
public:
    using Association = ZoAssociation<Key, Data>;
    using Lookup = typename DictionaryLookup<Key>::Type;

    void setCaseInsensitive(bool caseInsensitive) { rules_.caseInsensitive = caseInsensitive; }

    std::size_t getCount() const { return associations_.getCount(); }
    Association* begin() { return associations_.begin(); }
    Association* end() { return associations_.end(); }
    const Association* begin() const { return associations_.begin(); }
    const Association* end() const { return associations_.end(); }

    Status addAssoc(Key key, Data data) { return associations_.add({std::move(key), std::move(data)}); }

    /// The count when the key is absent.
    std::size_t getIndexForKey(Lookup key) const {
        std::size_t index = 0;
        while (index < getCount() && !rules_.areEqual(associations_[index], key)) {
            ++index;
        }
        return index;
    }

    bool doesExist(Lookup key) const { return getIndexForKey(key) < getCount(); }

    /// Null when the key is absent; otherwise valid until an association is added or deleted.
    const Data* getPtrForKey(Lookup key) const {
        const std::size_t index = getIndexForKey(key);
        return index < getCount() ? &associations_[index].data : nullptr;
    }

    Data* getPtrForKey(Lookup key) { return const_cast<Data*>(std::as_const(*this).getPtrForKey(key)); }

    /// 0 when the key is absent.
    Data getIntForKey(Lookup key) const requires std::is_integral_v<Data> {
        const Data* data = getPtrForKey(key);
        return data != nullptr ? *data : 0;
    }

    /// Does nothing when the key is absent.
    void changeData(Lookup key, Data data) {
        if (Data* stored = getPtrForKey(key)) {
            *stored = std::move(data);
        }
    }

    const Key& getKeyAtIndex(std::size_t index) const { return associations_[index].key; }
    Data& getDataAtIndex(std::size_t index) { return associations_[index].data; }
    const Data& getDataAtIndex(std::size_t index) const { return associations_[index].data; }

    void deleteKeyAndDataAtIndex(std::size_t index) { associations_.deleteAtIndex(index); }
    void deleteKeyAndData() { associations_.deleteContents(); }

private:
    ZoArray<Association> associations_;
    DictionaryKeyRules rules_;
};

/// Associations in a hash table. A key occurs once: adding it again replaces its association.
template <typename Key, typename Data>
class BasicDictionary {
public:
    using Association = ZoAssociation<Key, Data>;
    using Lookup = typename DictionaryLookup<Key>::Type;

    /// Makes room for so many associations. The dictionary also grows by itself.
    Status initialize(std::size_t expected) { return associations_.initialize(expected); }

    /// To be chosen while the dictionary is empty.
    void setCaseInsensitive(bool caseInsensitive) { associations_.rules().caseInsensitive = caseInsensitive; }

    std::size_t getCount() const { return associations_.getCount(); }
    Status addAssoc(Key key, Data data) { return associations_.add({std::move(key), std::move(data)}); }
    bool doesExist(Lookup key) const { return associations_.find(key) != nullptr; }

    /// Null when the key is absent; otherwise valid until an association is added.
    const Data* getPtrForKey(Lookup key) const {
        const Association* association = associations_.find(key);
        return association != nullptr ? &association->data : nullptr;
    }

    Data* getPtrForKey(Lookup key) { return const_cast<Data*>(std::as_const(*this).getPtrForKey(key)); }

    /// 0 when the key is absent.
    Data getIntForKey(Lookup key) const requires std::is_integral_v<Data> {
        const Data* data = getPtrForKey(key);
        return data != nullptr ? *data : 0;
    }

    void deleteKeyAndData() { associations_.deleteContents(); }

private:
    ZoSet<Association, DictionaryKeyRules> associations_;
};

template <typename Data, typename Key = ZoString>
using ZoSeqDictionary = BasicSeqDictionary<Key, Data>;

template <typename Data, typename Key = ZoStringW>
using ZoSeqDictionaryW = BasicSeqDictionary<Key, Data>;

template <typename Data, typename Key = ZoString>
using ZoDictionary = BasicDictionary<Key, Data>;

template <typename Data, typename Key = ZoStringW>
using ZoDictionaryW = BasicDictionary<Key, Data>;

} // namespace vantorel

#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>

namespace vantorel {

template <typename Element, typename Node>
class IntrusiveList;

/// The base of an object that can be in one `ZoList`. A copy of such an object is in no list.
class ZoNode {
public:
    bool isLinked() const { return next_ != nullptr; }

protected:
    ZoNode() = default;
    ZoNode(const ZoNode&) noexcept {}
    ZoNode& operator=(const ZoNode&) noexcept { return *this; }
    ~ZoNode() = default;

private:
    template <typename, typename>
    friend class IntrusiveList;

    ZoNode* next_ = nullptr;
};

/// The base of an object that can be in one `ZoDList`, which unlinks it in constant time.
class ZoDNode {
public:
    bool isLinked() const { return next_ != nullptr; }

protected:
    ZoDNode() = default;
    ZoDNode(const ZoDNode&) noexcept {}
    ZoDNode& operator=(const ZoDNode&) noexcept { return *this; }
    ~ZoDNode() = default;

private:
    template <typename, typename>
    friend class IntrusiveList;

    ZoDNode* next_ = nullptr;
    ZoDNode* prev_ = nullptr;
};

/// A circular list of objects that carry their own links, so that no operation allocates or fails. The list owns
/// nothing: destroying it leaves the elements alone, and an element must be unlinked before it is destroyed.
template <typename Element, typename Node>
class IntrusiveList {
public:
    /// The element that an iterator stands on may be unlinked or destroyed; the others must stay.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Element;
        using difference_type = std::ptrdiff_t;
        using pointer = Element*;
        using reference = Element&;

        Iterator() = default;
        Iterator(const IntrusiveList& list, Node* node) : list_(&list), node_(node), next_(list.after(node)) {}

        Element& operator*() const { return *elementOf(node_); }
        Element* operator->() const { return elementOf(node_); }
        Iterator& operator++() { return *this = Iterator(*list_, next_); }

        Iterator operator++(int) {
            const Iterator before = *this;
            ++*this;
            return before;
        }

        bool operator==(const Iterator& other) const { return node_ == other.node_; }

    private:
        const IntrusiveList* list_ = nullptr;
        Node* node_ = nullptr;
        Node* next_ = nullptr;
    };

    IntrusiveList() = default;
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;

    std::size_t getCount() const { return count_; }
    bool empty() const { return count_ == 0; }
    Iterator begin() const { return {*this, first()}; }
    Iterator end() const { return {}; }

    /// These answer null where there is no such element. Positions count from 0.
    Element* getFirstNode() const { return elementOf(first()); }
    Element* getLastNode() const { return elementOf(last_); }
    Element* getNextNode(const Element* element) const { return elementOf(after(element)); }
    Element* getNodeAtPos(std::size_t position) const {
        Node* node = first();
        for (; node != nullptr && position > 0; --position) {
            node = after(node);
        }
        return elementOf(node);
    }

    /// Links the element as the first.
    void insert(Element* element) { linkBehind(last_, element); }

    void append(Element* element) {
        linkBehind(last_, element);
        last_ = element;
    }

    void insertAtPos(Element* element, std::size_t position) {
        if (position >= count_) {
            append(element);
        } else {
            linkBehind(position == 0 ? last_ : getNodeAtPos(position - 1), element);
        }
    }

    /// Does nothing for an element that is in no list. The element must not be in another list.
    void unlink(Element* element) {
        Node* node = element;
        if (!node->isLinked()) {
            return;
        }
        Node* previous = before(node);
        previous->next_ = node->next_;
        if constexpr (isDoublyLinked) {
            node->next_->prev_ = previous;
            node->prev_ = nullptr;
        }
        if (last_ == node) {
            last_ = previous == node ? nullptr : previous;
        }
        node->next_ = nullptr;
        --count_;
    }

    /// These answer null for an empty list.
    Element* removeFirstNode() { return removed(getFirstNode()); }
    Element* removeLastNode() { return removed(getLastNode()); }

    /// The position counts in the list without the last element.
    void moveLastNodeToPos(std::size_t position) {
        if (Element* element = removeLastNode()) {
            insertAtPos(element, position);
        }
    }

    /// Unlinks and deletes the elements, from the first on.
    void deleteNodes() {
        while (Element* element = removeFirstNode()) {
            delete element;
        }
    }

private:
    static constexpr bool isDoublyLinked = std::is_same_v<Node, ZoDNode>;

    static Element* elementOf(Node* node) { return static_cast<Element*>(node); }

    Node* first() const { return last_ != nullptr ? last_->next_ : nullptr; }
    Node* after(const Node* node) const { return node == nullptr || node == last_ ? nullptr : node->next_; }

    Node* before(Node* node) const {
        if constexpr (isDoublyLinked) {
            return node->prev_;
        } else {
            Node* previous = last_;
            while (previous->next_ != node) {
                previous = previous->next_;
            }
            return previous;
        }
    }

    void linkBehind(Node* previous, Node* node) {
        if (previous == nullptr) {
            previous = last_ = node->next_ = node;
        }
        node->next_ = previous->next_;
        previous->next_ = node;
        if constexpr (isDoublyLinked) {
            node->prev_ = previous;
            node->next_->prev_ = node;
        }
        ++count_;
    }

    Element* removed(Element* element) {
        if (element != nullptr) {
            unlink(element);
        }
        return element;
    }

    Node* last_ = nullptr;
    std::size_t count_ = 0;
};

template <typename Element>
using ZoList = IntrusiveList<Element, ZoNode>;

template <typename Element>
using ZoDList = IntrusiveList<Element, ZoDNode>;

} // namespace vantorel

#include "support/grammar/reduction.h"

#include "support/errors/errors.h"

#include <utility>

namespace vantorel {

ZoReduction::~ZoReduction() {
    // Children are moved into the chain of what is still to go, so that every node is childless and alone when it goes.
    ReductionPtr pending = std::move(next_);
    const auto queueChildrenOf = [&pending](ZoReduction& node) {
        if (node.child_) {
            node.lastChild_->next_ = std::move(pending);
            pending = std::move(node.child_);
        }
    };
    queueChildrenOf(*this);
    while (pending) {
        const ReductionPtr node = std::move(pending);
        pending = std::move(node->next_);
        queueChildrenOf(*node);
    }
}

void ZoReduction::setReductNumber(std::int16_t number) {
    number_ = number;
    terminal_ = number <= highestTokenNumber;
}

Status ZoReduction::setString(std::optional<std::string_view> text) {
    return catchOutOfMemory([&] { text_ = text; });
}

ZoReduction& ZoReduction::getGoal() {
    ZoReduction* node = this;
    while (node->parent_ != nullptr) {
        node = node->parent_;
    }
    return *node;
}

ReductionPtr ZoReduction::relink(ReductionPtr& link, ReductionPtr chain, ZoReduction* parent, ZoReduction* previous) {
    ReductionPtr former = std::exchange(link, std::move(chain));
    for (ZoReduction* node = former.get(); node != nullptr; node = node->next_.get()) {
        node->parent_ = nullptr;
    }
    if (former) {
        former->previous_ = nullptr;
    }
    for (ZoReduction* node = link.get(); node != nullptr; node = node->next_.get()) {
        node->parent_ = parent;
        node->previous_ = std::exchange(previous, node);
    }
    if (parent != nullptr) {
        parent->lastChild_ = previous;
    }
    return former;
}

ReductionPtr ZoReduction::setChild(ReductionPtr chain) {
    return relink(child_, std::move(chain), this, nullptr);
}

ReductionPtr ZoReduction::setNextSibling(ReductionPtr chain) {
    return relink(next_, std::move(chain), parent_, this);
}

void ZoReduction::addChild(ReductionPtr chain) {
    relink(lastChild_ != nullptr ? lastChild_->next_ : child_, std::move(chain), this, lastChild_);
}

ReductionPtr ZoReduction::unlink() {
    if (previous_ == nullptr && parent_ == nullptr) {
        return nullptr;
    }
    return relink(previous_ != nullptr ? previous_->next_ : parent_->child_, std::move(next_), parent_, previous_);
}

} // namespace vantorel

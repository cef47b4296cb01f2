#pragma once

#include "support/base/status.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

class ZoReduction;

/// A node with the siblings that follow it.
using ReductionPtr = std::unique_ptr<ZoReduction>;

/// A node of a parse's result: a token, or a production with its children in text order. A node owns its children and
/// its following siblings. Trees of any depth and width are destroyed without recursion.
class ZoReduction {
public:
    /// Productions are numbered above this.
    static constexpr std::int16_t highestTokenNumber = 999;

    ZoReduction() = default;
    explicit ZoReduction(std::int16_t number, std::optional<std::string_view> text = {})
        : terminal_(number != 0 && number <= highestTokenNumber), number_(number), text_(text) {}
    ZoReduction(const ZoReduction&) = delete;
    ZoReduction& operator=(const ZoReduction&) = delete;
    virtual ~ZoReduction();

    bool terminal() const { return terminal_; }
    void setTerminal(bool terminal) { terminal_ = terminal; }
    std::int16_t reductNumber() const { return number_; }
    void setReductNumber(std::int16_t number);
    const std::optional<std::string>& text() const { return text_; }
    Status setString(std::optional<std::string_view> text);

    ZoReduction* getChild() const { return child_.get(); }
    ZoReduction* getNextSibling() const { return next_.get(); }
    ZoReduction* getPrevSibling() const { return previous_; }
    ZoReduction* getParent() const { return parent_; }
    /// The root.
    ZoReduction& getGoal();

    /// Appends to the children. Null is ignored.
    void addChild(ReductionPtr chain);
    /// These replace the children and the following siblings, and give the former ones. Back links follow.
    ReductionPtr setChild(ReductionPtr chain);
    ReductionPtr setNextSibling(ReductionPtr chain);

    /// Takes the node, with its children, out from among its siblings. Null for a node that no other node owns.
    ReductionPtr unlink();

private:
    static ReductionPtr relink(ReductionPtr& link, ReductionPtr chain, ZoReduction* parent, ZoReduction* previous);

    bool terminal_ = false;
    std::int16_t number_ = 0;
    std::optional<std::string> text_;
    ReductionPtr child_;
    ReductionPtr next_;
    ZoReduction* lastChild_ = nullptr;
    ZoReduction* previous_ = nullptr;
    ZoReduction* parent_ = nullptr;
};

} // namespace vantorel

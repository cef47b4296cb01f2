#pragma once

// The values of a notebook's controls, filled from a data source's attributes and written back to them.

#include "setup/common/notebook_rows.h"
#include "setup/loader/setup_request.h"

#include <string>
#include <vector>

namespace vantorel {

class DialogState {
public:
    /// Every control starts with its default. The rows and rules outlive the state.
    DialogState(std::span<const ControlRow> rows, std::span<const EnableRule> rules);
    ~DialogState();

    DialogState(const DialogState&) = delete;
    DialogState& operator=(const DialogState&) = delete;

    /// The keys in the order in which `write` gives them first; the keys that it leaves out follow in the rows' order.
    void writeInOrder(std::span<const std::string_view> keys) { keyOrder_ = keys; }

    /// Takes the attributes whose keys a control holds, in any case; the others are kept aside, in their order, to be
    /// written back unchanged. A stored secret becomes its clear text.
    [[nodiscard]] Status fill(const nd* attributes);

    /// The controls' attributes in the rows' order, secrets in their stored form, then the attributes kept aside.
    [[nodiscard]] Status write(SetupAttributeList& attributes) const;

    /// By widget name. A toggle's value is "1" or "0", a choice's the item's number, a password's its clear text.
    const std::string& value(std::string_view name) const;
    void setValue(std::string_view name, std::string_view value);

    /// False when a rule that names the control does not hold, or when the control is fixed.
    bool isEnabled(std::string_view name) const;
    /// The control keeps showing its value, disabled with its caption, whatever the rules say.
    void fix(std::string_view name);

    /// The item of a choice that shows the value; the first item when none matches. A value choice shows the value.
    std::string_view choiceItem(std::string_view name) const;

    std::span<const ControlRow> rows() const { return rows_; }

private:
    struct Value {
        std::string text;
        /// For a bit: the number stored under the key, whose other bits are written back.
        std::int64_t storedNumber = 0;
        bool fixed = false;
    };

    std::size_t indexOf(std::string_view name) const;
    bool holds(const EnableRule& rule) const;
    Status take(const ControlRow& row, Value& value, std::string_view stored);
    Status writtenValue(const ControlRow& row, const Value& value, std::string& text) const;
    /// The first row of each key, in the order of writing.
    std::vector<std::size_t> writtenRows() const;
    std::string memberNames(std::string_view key) const;

    std::span<const ControlRow> rows_;
    std::span<const EnableRule> rules_;
    std::span<const std::string_view> keyOrder_;
    std::vector<Value> values_;
    SetupAttributeList keptAside_;
};

} // namespace vantorel

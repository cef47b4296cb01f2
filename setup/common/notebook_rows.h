#pragma once

// A notebook is described by rows: each control, where it stands, what it shows and which attribute of the data
// source it holds, and rules that enable and disable controls by the value of another. The dialog state and the
// drawing layer both work from these rows, so a notebook is its tables and nothing more.

#include <cstdint>
#include <span>
#include <string_view>

namespace vantorel {

enum class ControlKind : std::uint8_t {
    Label,
    HelpButton,
    Text,
    /// A text field that shows asterisks; the attribute holds the stored form of the secret.
    Password,
    MultiLine,
    /// Stored as "1" or "0"; any stored value but "0" reads as set.
    Toggle,
    /// A drop-down list of items "N - name"; the attribute holds N.
    Choice,
    /// A toggle that holds one bit of a number stored under the key; the other bits are kept.
    FlagBit,
    /// One toggle of a set stored under one key as the names of the set toggles, joined by "," in the rows' order.
    /// Its name is the name stored.
    SetMember,
    /// A titled frame whose inner form holds the rows that name it as their frame.
    Frame,
    /// A drop-down list whose item is the stored value itself; a value that no item shows becomes an item.
    ValueChoice,
};

/// Pixels from the top-left corner of the form.
struct ControlRect {
    std::int16_t top = 0;
    std::int16_t bottom = 0;
    std::int16_t left = 0;
    std::int16_t right = 0;
};

struct ControlRow {
    ControlKind kind = ControlKind::Text;
    /// The caption's message number, which also identifies the control.
    std::int32_t caption = 0;
    /// The widget's name.
    std::string_view name;
    ControlRect captionRect;
    ControlRect fieldRect;
    /// Empty for a control that no attribute holds.
    std::string_view key;
    /// In the stored form; for a choice the item's number.
    std::string_view defaultValue;
    std::span<const std::string_view> choices = {};
    /// Items that the list shows only when a stored value names them; the value adds one at the top of the list.
    std::span<const std::string_view> storedChoices = {};
    std::uint32_t bit = 0;
    /// The frame whose inner form holds the control; empty for the page's own form.
    std::string_view frame = {};
    /// A caption that the library fixes, shown in place of the catalog's.
    std::string_view fixedCaption = {};
};

enum class RuleCondition : std::uint8_t {
    ToggleSet,
    ChoiceIs,
    ChoiceIsNot,
    TextEmpty,
    /// Holds unless a control of `watchedGroup` holds text while every control of `answers` is empty.
    GroupYields,
};

/// The named controls are enabled exactly while the condition holds for the control that the rule watches.
struct EnableRule {
    std::string_view watched;
    RuleCondition condition = RuleCondition::ToggleSet;
    /// The item number that `ChoiceIs` and `ChoiceIsNot` compare with.
    std::string_view operand;
    std::span<const std::string_view> dependents;
    std::span<const std::string_view> watchedGroup = {};
    std::span<const std::string_view> answers = {};
};

/// A tab of a notebook and the rows of its page.
struct NotebookTab {
    /// The name of the tab's form.
    std::string_view form;
    /// The tab's caption; a fixed text stands in its place when given.
    std::int32_t caption = 0;
    std::string_view fixedCaption;
    /// The page's rows among the notebook's; none for the About tab, which describes the driver library.
    std::size_t first = 0;
    std::size_t count = 0;
};

/// The number before " - " of a list item; the whole item when it has none.
constexpr std::string_view choiceValue(std::string_view item) {
    return item.substr(0, item.find(" - "));
}

} // namespace vantorel

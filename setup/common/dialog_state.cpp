#include "setup/common/dialog_state.h"

#include "setup/common/stored_secret.h"
#include "support/text/compare.h"
#include "support/text/decimal.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vantorel {
namespace {

/// The loader adds the first two from the driver's section each time the dialog opens, and a save writes the name
/// itself, ahead of the rest; a save never keeps them.
constexpr std::array loaderOnlyKeys{std::string_view("MaxNumConnPools"), std::string_view("MaintenaceThreadTimePeriod"),
                                    std::string_view("DSN")};

const std::string noValue;

bool isLoaderOnly(std::string_view key) {
    return std::ranges::any_of(loaderOnlyKeys, [&](std::string_view only) { return strEqualCi(key, only); });
}

/// A signed decimal number after any white space, read up to the first character that is no digit; 0 without
/// digits, and the nearest limit when it has more than the type holds.
std::int64_t storedNumber(std::string_view text) {
    const std::size_t start = std::min(text.find_first_not_of(" \t\n\v\f\r"), text.size());
    text.remove_prefix(start);
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // Gathered on the negative side, which holds one number more.
    std::int64_t number = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (const char character : text) {
        if (character < '0' || character > '9') {
            break;
        }
        const int digit = character - '0';
        if (number < (lowest + digit) / 10) {
            number = lowest;
            break;
        }
        number = number * 10 - digit;
    }
    if (negative) {
        return number;
    }
    return number == lowest ? std::numeric_limits<std::int64_t>::max() : -number;
}

std::string toggleText(std::string_view stored) {
    return stored == "0" || stored.empty() ? "0" : "1";
}

bool namesMember(std::string_view stored, std::string_view name) {
    // Pieces are compared as they stand: "DES, AES128" names DES alone.
    while (true) {
        const std::size_t comma = stored.find(',');
        if (stored.substr(0, comma) == name) {
            return true;
        }
        if (comma == std::string_view::npos) {
            return false;
        }
        stored.remove_prefix(comma + 1);
    }
}

/// A stored code that no item shows leaves the choice as it stands.
std::string choiceText(const ControlRow& row, std::string_view stored, const std::string& current) {
    const std::string_view code = choiceValue(stored);
    const auto names = [&](std::string_view item) { return strEqualCi(choiceValue(item), code); };
    const bool shown = std::ranges::any_of(row.choices, names) || std::ranges::any_of(row.storedChoices, names);
    return shown || row.choices.empty() ? std::string(code) : current;
}

void wipe(std::string& text) {
    std::ranges::fill(text, '\0');
    text.clear();
}

} // namespace

DialogState::DialogState(std::span<const ControlRow> rows, std::span<const EnableRule> rules)
    : rows_(rows), rules_(rules), values_(rows.size()) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const ControlRow& row = rows_[i];
        if (row.kind == ControlKind::FlagBit) {
            values_[i].storedNumber = storedNumber(row.defaultValue);
            values_[i].text = (values_[i].storedNumber & row.bit) != 0 ? "1" : "0";
        } else if (row.kind == ControlKind::SetMember) {
            values_[i].text = toggleText(row.defaultValue);
        } else {
            values_[i].text.assign(row.defaultValue);
        }
    }
}

DialogState::~DialogState() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == ControlKind::Password) {
            wipe(values_[i].text);
        }
    }
}

Status DialogState::take(const ControlRow& row, Value& value, std::string_view stored) {
    switch (row.kind) {
    case ControlKind::Password:
        wipe(value.text);
        return recoverSecret(stored, value.text);
    case ControlKind::Toggle:
        // Only "0" clears a toggle: an empty value sets it.
        value.text = stored == "0" ? "0" : "1";
        return Status::Ok;
    case ControlKind::FlagBit:
        value.storedNumber = storedNumber(stored);
        value.text = (value.storedNumber & row.bit) != 0 ? "1" : "0";
        return Status::Ok;
    case ControlKind::Choice:
        value.text = choiceText(row, stored, value.text);
        return Status::Ok;
    case ControlKind::SetMember:
        value.text = namesMember(stored, row.name) ? "1" : "0";
        return Status::Ok;
    default:
        value.text.assign(stored);
        return Status::Ok;
    }
}

Status DialogState::fill(const nd* attributes) {
    keptAside_.reset();
    for (const nd* node = attributes; node != nullptr; node = node->next) {
        bool held = false;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (!rows_[i].key.empty() && strEqualCi(rows_[i].key, node->key)) {
                RETURN_IF_FAILED(take(rows_[i], values_[i], node->value));
                held = true;
            }
        }
        if (!held && !isLoaderOnly(node->key)) {
            RETURN_IF_FAILED(AddNodeToList(keptAside_, node->key, node->value));
        }
    }
    return Status::Ok;
}

Status DialogState::writtenValue(const ControlRow& row, const Value& value, std::string& text) const {
    switch (row.kind) {
    case ControlKind::Password:
        return storeSecret(value.text, text);
    case ControlKind::Toggle:
        text = toggleText(value.text);
        return Status::Ok;
    case ControlKind::SetMember:
        text = memberNames(row.key);
        return Status::Ok;
    case ControlKind::FlagBit: {
        const auto bit = static_cast<std::int64_t>(row.bit);
        const std::int64_t number = value.text == "1" ? value.storedNumber | bit : value.storedNumber & ~bit;
        text.assign(DecimalText(number).view());
        return Status::Ok;
    }
    default:
        text = value.text;
        return Status::Ok;
    }
}

std::string DialogState::memberNames(std::string_view key) const {
    std::string names;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == ControlKind::SetMember && rows_[i].key == key && values_[i].text == "1") {
            names.append(names.empty() ? "" : ",").append(rows_[i].name);
        }
    }
    return names;
}

std::vector<std::size_t> DialogState::writtenRows() const {
    std::vector<std::size_t> written;
    const auto add = [&](std::size_t row) {
        const bool seen =
            std::ranges::any_of(written, [&](std::size_t earlier) { return rows_[earlier].key == rows_[row].key; });
        if (!rows_[row].key.empty() && !seen) {
            written.push_back(row);
        }
    };
    for (const std::string_view key : keyOrder_) {
        const auto found = std::ranges::find(rows_, key, &ControlRow::key);
        if (found != rows_.end()) {
            add(static_cast<std::size_t>(found - rows_.begin()));
        }
    }
    // A key that the order leaves out still holds what was stored: it follows, in the rows' order.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        add(i);
    }
    return written;
}

Status DialogState::write(SetupAttributeList& attributes) const {
    std::string text;
    for (const std::size_t i : writtenRows()) {
        const ControlRow& row = rows_[i];
        const Status status = writtenValue(row, values_[i], text);
        if (succeeded(status)) {
            RETURN_IF_FAILED(AddNodeToList(attributes, row.key, text));
        }
        wipe(text);
        RETURN_IF_FAILED(status);
    }
    for (const nd* node = keptAside_.get(); node != nullptr; node = node->next) {
        RETURN_IF_FAILED(AddNodeToList(attributes, node->key, node->value));
    }
    return Status::Ok;
}

std::size_t DialogState::indexOf(std::string_view name) const {
    const auto found = std::ranges::find(rows_, name, &ControlRow::name);
    return static_cast<std::size_t>(found - rows_.begin());
}

const std::string& DialogState::value(std::string_view name) const {
    const std::size_t index = indexOf(name);
    return index < values_.size() ? values_[index].text : noValue;
}

void DialogState::setValue(std::string_view name, std::string_view value) {
    const std::size_t index = indexOf(name);
    if (index >= values_.size()) {
        return;
    }
    const ControlRow& row = rows_[index];
    Value& target = values_[index];
    if (row.kind == ControlKind::Password) {
        wipe(target.text);
    }
    const bool asToggle =
        row.kind == ControlKind::Toggle || row.kind == ControlKind::FlagBit || row.kind == ControlKind::SetMember;
    target.text =
        asToggle ? toggleText(value) : std::string(row.kind == ControlKind::Choice ? choiceValue(value) : value);
}

bool DialogState::holds(const EnableRule& rule) const {
    const std::string& watched = value(rule.watched);
    switch (rule.condition) {
    case RuleCondition::ToggleSet:
        return watched != "0";
    case RuleCondition::ChoiceIs:
        return strEqualCi(watched, rule.operand);
    case RuleCondition::ChoiceIsNot:
        return !strEqualCi(watched, rule.operand);
    case RuleCondition::TextEmpty:
        return watched.empty();
    case RuleCondition::GroupYields: {
        const auto holdsText = [&](std::string_view name) { return !value(name).empty(); };
        return !std::ranges::any_of(rule.watchedGroup, holdsText) || std::ranges::any_of(rule.answers, holdsText);
    }
    }
    return true;
}

bool DialogState::isEnabled(std::string_view name) const {
    const std::size_t index = indexOf(name);
    if (index < values_.size() && values_[index].fixed) {
        return false;
    }
    return std::ranges::none_of(rules_, [&](const EnableRule& rule) {
        return std::ranges::find(rule.dependents, name) != rule.dependents.end() && !holds(rule);
    });
}

void DialogState::fix(std::string_view name) {
    const std::size_t index = indexOf(name);
    if (index < values_.size()) {
        values_[index].fixed = true;
    }
}

std::string_view DialogState::choiceItem(std::string_view name) const {
    const std::size_t index = indexOf(name);
    if (index < rows_.size() && rows_[index].kind == ControlKind::ValueChoice) {
        return values_[index].text;
    }
    if (index >= rows_.size() || rows_[index].choices.empty()) {
        return {};
    }
    const auto shows = [&](std::string_view item) { return strEqualCi(choiceValue(item), values_[index].text); };
    const std::span<const std::string_view> choices = rows_[index].choices;
    const std::span<const std::string_view> stored = rows_[index].storedChoices;
    if (const auto found = std::ranges::find_if(choices, shows); found != choices.end()) {
        return *found;
    }
    const auto added = std::ranges::find_if(stored, shows);
    return added != stored.end() ? *added : choices.front();
}

} // namespace vantorel

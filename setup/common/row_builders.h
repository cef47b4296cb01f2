#pragma once

// Short ways to write a notebook's rows: one call for each kind of control.

#include "setup/common/notebook_rows.h"

namespace vantorel::row_builders {

inline ControlRow text(std::int32_t caption, std::string_view name, ControlRect captionRect, ControlRect fieldRect,
                       std::string_view key, std::string_view defaultValue = {}, std::string_view frame = {}) {
    return {.kind = ControlKind::Text,
            .caption = caption,
            .name = name,
            .captionRect = captionRect,
            .fieldRect = fieldRect,
            .key = key,
            .defaultValue = defaultValue,
            .frame = frame};
}

inline ControlRow toggle(std::int32_t caption, std::string_view name, ControlRect rect, std::string_view key,
                         std::string_view defaultValue) {
    return {.kind = ControlKind::Toggle,
            .caption = caption,
            .name = name,
            .fieldRect = rect,
            .key = key,
            .defaultValue = defaultValue};
}

/// Starts with the first item unless another is given.
inline ControlRow choice(std::int32_t caption, std::string_view name, ControlRect captionRect, ControlRect fieldRect,
                         std::string_view key, std::span<const std::string_view> items, std::size_t initial = 0) {
    return {.kind = ControlKind::Choice,
            .caption = caption,
            .name = name,
            .captionRect = captionRect,
            .fieldRect = fieldRect,
            .key = key,
            .defaultValue = choiceValue(items[initial]),
            .choices = items};
}

inline ControlRow button(std::int32_t caption, std::string_view name, ControlRect rect) {
    return {.kind = ControlKind::HelpButton, .caption = caption, .name = name, .fieldRect = rect};
}

inline ControlRow frame(std::int32_t caption, std::string_view name, ControlRect rect, std::string_view fixed = {}) {
    return {.kind = ControlKind::Frame, .caption = caption, .name = name, .fieldRect = rect, .fixedCaption = fixed};
}

} // namespace vantorel::row_builders

#pragma once

// Keyboard accelerators in the labels of a dialog. The key of a label is the character behind its marker; which
// characters are markers is up to the message catalog.

#include <bitset>
#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

/// The keys that a dialog has given out, by their lower-case bytes.
using AcceleratorKeys = std::bitset<UCHAR_MAX + 1>;

/// The marker characters, the preferred one first.
std::string getMenuAccelerator();

/// The position of the label's marker, or `notFound`.
std::size_t findMenuAccelerator(std::string_view label);

/// Marks the label's key as used. False when it has no marker.
bool setAcceleratorKey(AcceleratorKeys& used, std::string_view label);

/// Gives a label that has no marker one, in front of its first character that is still free or else its very first,
/// and then does `setAcceleratorKey`. An argument takes the place of "%s" first.
bool makeDialogText(AcceleratorKeys& used, std::string& label, std::optional<std::string_view> argument = {});

} // namespace vantorel

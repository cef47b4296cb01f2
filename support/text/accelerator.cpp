#include "support/text/accelerator.h"

#include "support/text/characters.h"
#include "support/text/messages.h"
#include "support/text/search.h"

#include <cctype>

namespace vantorel {
namespace {

std::size_t keyOf(char character) {
    return static_cast<std::size_t>(std::tolower(static_cast<unsigned char>(character)));
}

std::string withArgument(std::string_view format, std::string_view argument) {
    std::string label;
    for (; !format.empty(); format.remove_prefix(1)) {
        if (format.starts_with("%s")) {
            label += argument;
            format.remove_prefix(1);
        } else {
            format.remove_prefix(format.starts_with("%%") ? 1 : 0);
            label += format.front();
        }
    }
    return label;
}

std::size_t firstFreeKey(const AcceleratorKeys& used, std::string_view label) {
    for (std::size_t index = 0; index < label.size(); index = zoCharNext(label, index)) {
        if (!zoIsWhiteSpace(label, index) && !used[keyOf(label[index])]) {
            return index;
        }
    }
    return 0;
}

} // namespace

std::string getMenuAccelerator() {
    return loadTextMessage(TextMessage::AcceleratorMarkers);
}

std::size_t findMenuAccelerator(std::string_view label) {
    const std::string markers = getMenuAccelerator();
    for (std::size_t index = 0; index < markers.size(); index = zoCharNext(markers, index)) {
        if (const std::size_t position = strFind(label, markers[index]); position != notFound) {
            return position;
        }
    }
    return notFound;
}

bool setAcceleratorKey(AcceleratorKeys& used, std::string_view label) {
    const std::size_t marker = findMenuAccelerator(label);
    if (marker == notFound) {
        return false;
    }
    if (const std::size_t key = zoCharNext(label, marker); key < label.size()) {
        used[keyOf(label[key])] = true;
    }
    return true;
}

bool makeDialogText(AcceleratorKeys& used, std::string& label, std::optional<std::string_view> argument) {
    if (argument) {
        label = withArgument(label, *argument);
    }
    if (findMenuAccelerator(label) == notFound) {
        const std::string markers = getMenuAccelerator();
        label.insert(firstFreeKey(used, label), markers, 0, zoCharSize(markers));
    }
    return setAcceleratorKey(used, label);
}

} // namespace vantorel

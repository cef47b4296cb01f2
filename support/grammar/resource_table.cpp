#include "support/grammar/resource_table.h"

#include <cstring>

namespace vantorel {
namespace {

std::size_t packedSize(const char* text) {
    return std::strlen(text) + 1 + sizeof(resourceElement::number);
}

} // namespace

Status ResourceTable::read(std::vector<resourceElement>& entries) const {
    for (const char* text = packed_; text != nullptr && *text != 0; text += packedSize(text)) {
        resourceElement entry{text, 0};
        std::memcpy(&entry.number, text + std::strlen(text) + 1, sizeof entry.number);
        entries.push_back(entry);
    }
    std::size_t size = 1;
    for (const resourceElement& element : elements_) {
        if (element.text == nullptr || *element.text == 0) {
            break;
        }
        size += packedSize(element.text);
        if (size > longestPackedForm) {
            return Status::Failed;
        }
        entries.push_back(element);
    }
    return Status::Ok;
}

} // namespace vantorel

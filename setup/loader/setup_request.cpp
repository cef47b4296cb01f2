/*
 * Builds, searches and frees the two records that go to the setup library: the request and the
 * linked list of attributes. Both start as zeroed blocks, and their texts enter through one
 * bounded copy that refuses what does not fit. The installer's attribute string becomes a list
 * through the same append that serves single attributes.
 */
#include "setup/loader/setup_request.h"

#include "setup/loader/messages.h"
#include "support/config/odbc_profiles.h"
#include "support/errors/errors.h"
#include "support/text/compare.h"

#include <algorithm>
#include <cstdlib>
#include <span>

namespace vantorel {
namespace {

// Zero bytes are a valid start for these plain records: each text is empty and terminated, and the
// link is null. A failed allocation is reported and gives null.
template <typename Record>
std::unique_ptr<Record, SetupRecordDeleter> makeBlank() {
    std::unique_ptr<Record, SetupRecordDeleter> record(static_cast<Record*>(std::calloc(1, sizeof(Record))));
    if (!record) {
        ramAddMemoryError();
    }
    return record;
}

// One byte is kept for the terminator, so a buffer of 1024 takes at most 1023 characters. Zeros
// fill the rest, which leaves no tail of a longer earlier value.
Status copyWhole(std::span<char> target, std::string_view text, std::string_view subject) {
    if (text.size() >= target.size()) {
        return fail(SetupLoaderMessage::TextTooLong, subject);
    }
    std::fill(std::ranges::copy(text, target.begin()).out, target.end(), '\0');
    return Status::Ok;
}

Status fillRequest(driverDSNName& request, const SetupArguments& arguments) {
    request.requestCode = arguments.requestCode;
    // The presence of a file name decides, even when the name is empty.
    request.isFileDsn = arguments.fileName ? 1 : 0;
    RETURN_IF_FAILED(copyWhole(request.driverName, arguments.driverName, "Driver"));
    RETURN_IF_FAILED(copyWhole(request.dataSourceName, arguments.dataSourceName, "DSN"));
    RETURN_IF_FAILED(copyWhole(request.fileName, arguments.fileName.value_or(""), "FILEDSN"));
    const std::optional<std::string> library = readOdbcProfile(OdbcProfile::Drivers, arguments.driverName, "Driver");
    return copyWhole(request.driverLibraryPath, library.value_or(""), "Driver");
}

template <typename Node>
Node* findInAnyCase(Node* node, std::string_view key) {
    while (node != nullptr && !strEqualCi(node->key, key)) {
        node = node->next;
    }
    return node;
}

} // namespace

void FreeLinkedList(nd* first) {
    while (first != nullptr) {
        ramWipe(first->value, sizeof first->value);
        // The link is read before its node is freed.
        std::free(std::exchange(first, first->next));
    }
}

void FreeDriverDsnStruct(driverDSNName* request) {
    std::free(request);
}

SetupRequestPtr PopulateDriverDSNStruct(const SetupArguments& arguments) {
    SetupRequestPtr request = makeBlank<driverDSNName>();
    return request && succeeded(fillRequest(*request, arguments)) ? std::move(request) : nullptr;
}

// The node is complete before the list is touched, so a failure leaves the list unchanged.
Status AddNodeToList(SetupAttributeList& list, std::string_view key, std::string_view value) {
    SetupAttributeList node = makeBlank<nd>();
    if (!node || failed(copyWhole(node->key, key, key)) || failed(copyWhole(node->value, value, key))) {
        return Status::Failed;
    }
    if (!list) {
        list = std::move(node);
        return Status::Ok;
    }
    nd* last = list.get();
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = node.release();
    return Status::Ok;
}

Status setValueOfKey(SetupAttributeList& list, std::string_view key, std::string_view value) {
    nd* const node = findInAnyCase(list.get(), key);
    return node != nullptr ? copyWhole(node->value, value, key) : AddNodeToList(list, key, value);
}

// The old list is freed first. After a failure the list keeps the entries read before the one that
// failed.
Status convertAttributeStringToLinkedList(SetupAttributeList& list, const char* attributes) {
    list.reset();
    while (attributes != nullptr && *attributes != '\0') {
        const std::string_view entry = attributes;
        // The search starts at the second character, so a key is never empty: "=x" is passed over,
        // while "PWD=a=b" gives the key PWD and the value "a=b".
        if (const std::size_t equals = entry.find('=', 1); equals != std::string_view::npos) {
            RETURN_IF_FAILED(AddNodeToList(list, entry.substr(0, equals), entry.substr(equals + 1)));
        }
        attributes += entry.size() + 1;
    }
    return Status::Ok;
}

// The returned text lies inside the node, so it must not be used after the list is freed.
const char* getValueOfKey(const nd* first, std::string_view key) {
    while (first != nullptr && key != first->key) {
        first = first->next;
    }
    return first != nullptr ? first->value : nullptr;
}

const char* getValueOfKeyInAnyCase(const nd* first, std::string_view key) {
    const nd* const node = findInAnyCase(first, key);
    return node != nullptr ? node->value : nullptr;
}

} // namespace vantorel

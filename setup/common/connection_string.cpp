#include "setup/common/connection_string.h"

#include "setup/common/stored_secret.h"
#include "support/text/compare.h"
#include "support/text/quoting.h"

#include <algorithm>
#include <array>
#include <optional>

namespace vantorel {
namespace {

struct FixedValue {
    std::string_view key;
    std::string_view value;
};

/// What a test connection sends instead of the stored value, whatever it is.
constexpr std::array fixedValues{
    FixedValue{"AlternateServers", ""},
    FixedValue{"LoadBalancing", "0"},
    FixedValue{"ConnectionRetryCount", "0"},
    FixedValue{"ConnectionRetryDelay", "3"},
};

constexpr std::array storedSecretKeys{std::string_view("TrustStorePassword"), std::string_view("KeyStorePassword"),
                                      std::string_view("KeyPassword")};

constexpr std::string_view omittedKey = "IANAAppCodePage";

void appendAttribute(std::string& result, std::string_view key, std::string_view value) {
    result.append(key).append("=").append(connectionStringValue(value)).append(";");
}

/// What the attribute sends, or nothing when it is left out.
Status valueToSend(const nd& node, std::string& value, bool& sent) {
    const std::string_view key = node.key;
    sent = false;
    if (strEqualCi(key, omittedKey)) {
        return Status::Ok;
    }
    for (const FixedValue& fixed : fixedValues) {
        if (strEqualCi(key, fixed.key)) {
            value.assign(fixed.value);
            sent = true;
            return Status::Ok;
        }
    }
    if (std::ranges::any_of(storedSecretKeys, [&](std::string_view secretKey) { return strEqualCi(key, secretKey); })) {
        RETURN_IF_FAILED(recoverSecret(node.value, value));
    } else {
        value.assign(node.value);
    }
    sent = !value.empty();
    return Status::Ok;
}

} // namespace

std::string connectionStringValue(std::string_view value) {
    const bool needsBraces = value.find(';') != std::string_view::npos || value.starts_with('{');
    return needsBraces ? quotedText(value, '{', zoCPType::SingleByte) : std::string(value);
}

Status createConnectionString(const driverDSNName& request, const nd* attributes, std::string& result) {
    result.assign("DRIVER={").append(request.driverName).append("};");
    std::string value;
    for (const nd* node = attributes; node != nullptr; node = node->next) {
        bool sent = false;
        const Status status = valueToSend(*node, value, sent);
        if (failed(status)) {
            std::ranges::fill(result, '\0');
            result.clear();
            return status;
        }
        if (sent) {
            appendAttribute(result, node->key, value);
        }
    }
    std::ranges::fill(value, '\0');
    return Status::Ok;
}

} // namespace vantorel

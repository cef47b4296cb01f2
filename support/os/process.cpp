#include "support/os/process.h"

#include "support/errors/errors.h"
#include "support/os/file_name.h"
#include "support/os/messages.h"
#include "support/text/copy.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <pwd.h>
#include <thread>
#include <unicode/ucnv.h>
#include <unistd.h>

namespace vantorel {
namespace {

using SystemName = std::array<char, systemNameSize>;

Status readMachineName(SystemName& name) {
    return gethostname(name.data(), name.size() - 1) == 0 ? Status::Ok : bosMapError(errno);
}

Status readUserName(SystemName& name) {
    constexpr std::size_t roomForEntry = 8192;
    passwd entry{};
    passwd* found = nullptr;
    char texts[roomForEntry];
    if (const int error = getpwuid_r(getuid(), &entry, texts, sizeof texts, &found); error != 0) {
        return bosMapError(error);
    }
    if (found != nullptr) {
        strCopy(name, found->pw_name != nullptr ? found->pw_name : "");
    } else if (const int error = getlogin_r(name.data(), name.size() - 1); error != 0) {
        return bosMapError(error);
    }
    return name.front() != 0 ? Status::Ok : fail(OsMessage::NoUserName);
}

template <typename Char>
Status copyName(std::span<Char> buffer, Status (*read)(SystemName&)) {
    if (!buffer.empty()) {
        SystemName name{};
        RETURN_IF_FAILED(read(name));
        strCopy(buffer, name.data());
    }
    return Status::Ok;
}

void changeCase(std::span<char> text, int (*change)(int)) {
    for (char& byte : text) {
        if (byte == 0) {
            break;
        }
        byte = static_cast<char>(change(static_cast<unsigned char>(byte)));
    }
}

} // namespace

const char* bosGetEnv(const char* name) {
    return std::getenv(name);
}

std::optional<std::u16string> bosGetEnv(std::u16string_view name) {
    UErrorCode outcome = U_ZERO_ERROR;
    const icu::LocalUConverterPointer converter(ucnv_open(nullptr, &outcome));
    std::array<char, FileName::longest + 1> narrowName{};
    ucnv_fromUChars(converter.getAlias(), narrowName.data(), FileName::longest, name.data(),
                    static_cast<std::int32_t>(name.size()), &outcome);
    if (U_SUCCESS(outcome)) {
        const char* value = std::getenv(narrowName.data());
        if (value == nullptr) {
            return std::nullopt;
        }
        std::u16string wide(std::string_view(value).size(), 0);
        const auto length = static_cast<std::int32_t>(wide.size());
        const std::int32_t units = ucnv_toUChars(converter.getAlias(), wide.data(), length, value, length, &outcome);
        if (U_SUCCESS(outcome)) {
            wide.resize(static_cast<std::size_t>(units));
            return wide;
        }
    }
    ignoreOutcome(fail(SqlState::General, TextMessage::ConversionFailed));
    return std::nullopt;
}

Status bosGetMachineName(std::span<char> buffer) {
    return copyName(buffer, readMachineName);
}

Status bosGetMachineName(std::span<char16_t> buffer) {
    return copyName(buffer, readMachineName);
}

Status bosGetHostUser(std::span<char> buffer) {
    return copyName(buffer, readUserName);
}

Status bosGetHostUser(std::span<char16_t> buffer) {
    return copyName(buffer, readUserName);
}

std::string_view bosGetCommand() {
    const std::string_view command = program_invocation_short_name;
    return command.substr(0, command.find('\n'));
}

void bossleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void UpperText(std::span<char> text) {
    changeCase(text, [](int byte) { return std::toupper(byte); });
}

void LowerText(std::span<char> text) {
    changeCase(text, [](int byte) { return std::tolower(byte); });
}

} // namespace vantorel

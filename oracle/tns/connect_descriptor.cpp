/*
 * Builds the CONNECT packet that opens a session with an Oracle listener: a fixed header and a
 * parenthesised descriptor text. The machine name and the client user are settled first, because
 * the descriptor quotes both; the machine name is lower-cased only afterwards. The header's
 * version, flags and data offset follow from the authentication method, TLS and the native
 * services. A short descriptor stays in the CONNECT, and a long one goes into a DATA packet behind
 * it. Text that does not fit is refused as a whole.
 */
#include "oracle/tns/attach.h"
#include "oracle/tns/messages.h"

#include "support/codepage/character_converter.h"
#include "support/os/process.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace vantorel {

namespace {

// Counts bytes after conversion to the session's character set.
constexpr std::size_t descriptorRoom = 2048;
constexpr std::size_t maxMachineNameLength = 30;
constexpr std::size_t maxClientUserLength = 64;
constexpr std::size_t longestDescriptorInConnect = 229;

enum class ConnectVersion : std::uint16_t {
    Plain = 308,
    NativeServices = 310,
    Authentication = 313,
};

constexpr std::uint16_t lowestCompatibleVersion = 300;
constexpr std::uint16_t nativeServicesOptions = 0x0C41;
constexpr std::uint16_t requestedSdu = 0x4000;
constexpr std::uint16_t requestedTdu = 0x7FFF;
constexpr std::uint16_t characteristicsWithAuthentication = 0xC60E;
constexpr std::uint16_t characteristics = 0x4F98;
// The offset counts from the start of the packet: 8 bytes of TNS packet header, ten 16-bit fields,
// one 32-bit field and two flag bytes make 34. The long form adds 24 zero bytes, which gives 58. A
// field added to the header must move both values.
constexpr std::uint16_t longHeaderDataOffset = 58;
constexpr std::uint16_t shortHeaderDataOffset = 34;
constexpr std::uint32_t receivableWithAuthentication = 512;
constexpr std::size_t longHeaderZeros = 24;

enum class ConnectFlags : std::uint8_t {
    Authentication = 0x61,
    TlsUpgrade = 0x81,
    NativeServices = 0x01,
    Plain = 0x04,
};

bool authenticatesByService(const TnsConnectSettings& settings) {
    constexpr std::int32_t lastPasswordMethod = 3;
    return settings.authenticationMethod > lastPasswordMethod;
}

// Appends text in the session's character set, failing when the whole of it does not fit.
class DescriptorText {
public:
    // Empties the caller's string, so the room test in add starts from the full 2048 bytes.
    DescriptorText(TnsLink& link, const TnsConnectSettings& settings, std::string& text)
        : link_(link), settings_(settings), text_(text) {
        text_.clear();
    }

    bool add(std::string_view fixed) {
        // The subtraction cannot wrap, since this is the only place that appends and it never lets
        // the text grow past the room. With 2040 bytes held, 8 more fit and 9 are refused.
        if (fixed.size() > descriptorRoom - text_.size()) {
            return unbuildable();
        }
        text_.append(fixed);
        return true;
    }

    // Keeps the low byte of each unit, which suits the plain ASCII of a port number.
    bool addNarrowed(std::u16string_view value) {
        std::string narrow;
        for (const char16_t unit : value) {
            narrow.push_back(static_cast<char>(unit));
        }
        return add(narrow);
    }

    bool addConverted(std::u16string_view value) {
        if (value.empty()) {
            return true;
        }
        CharacterConverter* converter = settings_.converter;
        if (converter == nullptr) {
            return addNarrowed(value);
        }
        const std::int32_t codePage = std::abs(settings_.codePage);
        // The conversion keeps room for a terminator, which the descriptor does not carry.
        std::string converted(value.size() * std::max<std::size_t>(converter->wnMaxCharSize(codePage), 1) + 1, '\0');
        std::size_t written = 0;
        std::size_t consumed = 0;
        // A conversion that stops early is refused like one that fails, so a shortened name never
        // reaches the server.
        if (failed(converter->wnUCS2ToAnsi(converted, value, written, consumed, codePage)) ||
            consumed != value.size()) {
            return unbuildable();
        }
        converted.resize(written);
        return add(converted);
    }

private:
    // Makes the record at the point of failure; the callers only pass the false upwards, so each
    // failure is recorded once.
    bool unbuildable() {
        link_.recordFailure({.message = static_cast<std::int32_t>(TnsMessage::ConnectDataUnavailable)});
        return false;
    }

    TnsLink& link_;
    const TnsConnectSettings& settings_;
    std::string& text_;
};

TTCStatus unavailable(TnsLink& link) {
    link.recordFailure({.message = static_cast<std::int32_t>(TnsMessage::ConnectDataUnavailable)});
    return TTCStatus::Error;
}

// Drops leading blanks, at most one slash and the blanks behind it: a lone slash gives an empty
// name, and a slash followed by scott gives scott. Trailing blanks stay.
std::u16string_view trimmedUser(std::u16string_view name) {
    const auto skipBlanks = [&name] {
        while (!name.empty() && (name.front() == u' ' || name.front() == u'\t')) {
            name.remove_prefix(1);
        }
    };
    skipBlanks();
    if (!name.empty() && name.front() == u'/') {
        name.remove_prefix(1);
        skipBlanks();
    }
    return name;
}

TTCStatus fillMachineName(TnsLink& link, TnsConnectSettings& settings) {
    std::array<char, systemNameSize> name{};
    if (failed(bosGetMachineName(name))) {
        return unavailable(link);
    }
    // Cuts the name to 30 bytes and keeps its case for the descriptor.
    settings.machineName.assign(name.data(), std::min(std::strlen(name.data()), maxMachineNameLength));
    return TTCStatus::Ok;
}

TTCStatus fillClientUser(TnsLink& link, TnsConnectSettings& settings) {
    // The caller's text counts only when a real user name is given. With the user name "/" the
    // trimmed name is empty, so the operating-system user replaces even a text that the caller has
    // set.
    if (!settings.clientUser.empty() && !trimmedUser(settings.userName).empty()) {
        settings.clientUser.resize(std::min(settings.clientUser.size(), maxClientUserLength));
        return TTCStatus::Ok;
    }
    std::array<char16_t, systemNameSize> user{};
    if (failed(bosGetHostUser(user))) {
        return unavailable(link);
    }
    const std::u16string_view name(user.data());
    settings.clientUser.assign(name.substr(0, maxClientUserLength));
    return TTCStatus::Ok;
}

} // namespace

TTCStatus buildConnectDescriptor(TnsLink& link, const TnsConnectSettings& settings, std::string& descriptor) {
    // The two tests are equal when both names are empty or both are set, so one comparison catches
    // both mistakes.
    if (settings.sid.empty() == settings.serviceName.empty()) {
        return unavailable(link);
    }
    DescriptorText text(link, settings, descriptor);
    // Adds the parts in order and stops at the first that does not fit; optional parts are left
    // out without counting as a failure.
    const auto fits = [&]() -> bool {
        if (!text.add("(DESCRIPTION=(CONNECT_DATA=")) {
            return false;
        }
        if (!settings.ur.empty() && !(text.add("(UR=") && text.addNarrowed(settings.ur) && text.add(")"))) {
            return false;
        }
        if (settings.serverType == TnsServerType::Shared && !text.add("(SERVER=DISPATCHER)")) {
            return false;
        }
        if (settings.serverType == TnsServerType::Dedicated && !text.add("(SERVER=DEDICATED)")) {
            return false;
        }
        const bool target = settings.sid.empty() ? text.add("(SERVICE_NAME=") && text.addConverted(settings.serviceName)
                                                 : text.add("(SID=") && text.addConverted(settings.sid);
        // The three closing parentheses after the user end USER, CID and CONNECT_DATA; the four
        // after the port end PORT, ADDRESS, ADDRESS_LIST and DESCRIPTION. The first HOST is the
        // local machine, the second the server.
        return target && text.add(")(CID=(PROGRAM=)(HOST=") && text.add(settings.machineName) && text.add(")(USER=") &&
               text.addConverted(settings.clientUser) && text.add(")))(ADDRESS_LIST=(ADDRESS=(PROTOCOL=") &&
               text.addConverted(settings.protocol) && text.add(")(HOST=") && text.addConverted(settings.host) &&
               text.add(")(PORT=") && text.addNarrowed(settings.port) && text.add("))))");
    };
    if (!fits()) {
        // Leaves no half-built descriptor for a caller to send by mistake.
        descriptor.clear();
        return TTCStatus::Error;
    }
    return TTCStatus::Ok;
}

TTCStatus sendConnect(TTCNetWriteBuffer& writer, TnsConnectSettings& settings) {
    TnsLink& link = writer.link();
    RETURN_IF_FAILED(fillMachineName(link, settings));
    RETURN_IF_FAILED(fillClientUser(link, settings));
    std::string descriptor;
    RETURN_IF_FAILED(buildConnectDescriptor(link, settings, descriptor));
    for (char& c : settings.machineName) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }

    const bool authentication = authenticatesByService(settings);
    // The same condition makes the attach run the TLS handshake again on a RESEND, so the two must
    // change together.
    const bool upgradesToTls = settings.tlsInUse && !settings.forcePortRedirect;
    // Chosen apart from the flags. With password authentication, native services requested and TLS
    // in use without a forced redirect, the version is Plain, the flags are TlsUpgrade and the
    // header is long.
    const ConnectVersion version = authentication ? ConnectVersion::Authentication
                                   : settings.nativeServicesRequested && !settings.tlsInUse
                                       ? ConnectVersion::NativeServices
                                       : ConnectVersion::Plain;
    const ConnectFlags flags = authentication                     ? ConnectFlags::Authentication
                               : upgradesToTls                    ? ConnectFlags::TlsUpgrade
                               : settings.nativeServicesRequested ? ConnectFlags::NativeServices
                                                                  : ConnectFlags::Plain;
    const bool longHeader = flags != ConnectFlags::Plain;
    // The cast loses nothing, as a descriptor is at most 2048 bytes long.
    const auto length = static_cast<std::uint16_t>(descriptor.size());

    writer.startMessage(TnsPacketType::Connect);
    ignoreOutcome(writer.putUb2(static_cast<std::uint16_t>(version)));
    ignoreOutcome(writer.putUb2(lowestCompatibleVersion));
    ignoreOutcome(writer.putUb2(version == ConnectVersion::NativeServices ? nativeServicesOptions : 0));
    ignoreOutcome(writer.putUb2(requestedSdu));
    ignoreOutcome(writer.putUb2(requestedTdu));
    ignoreOutcome(writer.putUb2(authentication ? characteristicsWithAuthentication : characteristics));
    ignoreOutcome(writer.putUb2(0));
    // The value 1 in the client's byte order.
    ignoreOutcome(writer.putUb2(authentication ? 0x0100 : 0x0001));
    // Holds the descriptor's length even when the text itself follows in the DATA packet.
    ignoreOutcome(writer.putUb2(length));
    ignoreOutcome(writer.putUb2(longHeader ? longHeaderDataOffset : shortHeaderDataOffset));
    ignoreOutcome(writer.putUb4(authentication ? receivableWithAuthentication : 0));
    ignoreOutcome(writer.putUb1(static_cast<std::uint8_t>(flags)));
    ignoreOutcome(writer.putUb1(static_cast<std::uint8_t>(flags)));
    if (longHeader) {
        ignoreOutcome(writer.putFill(0, longHeaderZeros));
    }
    // A descriptor of 229 bytes still goes into the CONNECT, which is left in the buffer for the
    // caller to send; one of 230 makes the CONNECT go out here without it.
    if (descriptor.size() <= longestDescriptorInConnect) {
        return writer.putString(descriptor, false);
    }
    // A long descriptor travels alone in the DATA packet that follows the CONNECT.
    RETURN_IF_FAILED(writer.status());
    RETURN_IF_FAILED(writer.sendPacket());
    writer.startMessage(TnsPacketType::Data);
    return writer.putString(descriptor, false);
}

} // namespace vantorel

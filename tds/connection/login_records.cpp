#include "tds/connection/login_records.h"

#include "framework/diag/errors.h"
#include "support/base/memory.h"
#include "tds/connection/connection_messages.h"
#include "tds/packet/channel.h"
#include "tds/packet/login_obfuscation.h"
#include "tds/packet/prelogin_reply.h"

#include <limits>
#include <mutex>
#include <random>

namespace vantorel {
namespace {

using PreloginOption = TdsPreloginOption;

/// The client's version as PRELOGIN announces it: 11.0, build 2100, sub-build 0.
constexpr std::array<std::byte, 6> clientVersion{std::byte{0x0B}, std::byte{0x00}, std::byte{0x08},
                                                 std::byte{0x34}, std::byte{0x00}, std::byte{0x00}};
constexpr std::array<std::byte, 6> clientId{std::byte{0x00}, std::byte{0xD0}, std::byte{0x59},
                                            std::byte{0xCE}, std::byte{0x28}, std::byte{0x98}};

constexpr std::uint8_t useDatabaseAndLanguage = 0xE0;
constexpr std::uint8_t odbcClient = 0x03;
constexpr std::uint8_t integratedSecurity = 0x80;
constexpr std::size_t fixedPartBeforeTds72 = 86;
constexpr std::size_t fixedPartFromTds72 = 94;
constexpr std::uint32_t firstTds72 = 0x72000000;
constexpr std::u16string_view interfaceLibrary = u"ODBC";

class RecordWriter {
public:
    explicit RecordWriter(std::vector<std::byte>& bytes) : bytes_(bytes) {}

    template <typename Number>
    void number(std::type_identity_t<Number> value) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + sizeof value);
        storeLittleEndian<Number>(bytes_.data() + at, value);
    }
    template <typename Number>
    void bigEndian(std::type_identity_t<Number> value) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + sizeof value);
        storeBigEndian<Number>(bytes_.data() + at, value);
    }
    void raw(ByteView data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
    std::size_t size() const { return bytes_.size(); }

private:
    std::vector<std::byte>& bytes_;
};

std::mt19937& guidGenerator() {
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

} // namespace

std::array<std::byte, PreloginRequest::size> buildPrelogin(const PreloginRequest& request) {
    struct Entry {
        PreloginOption option;
        std::uint16_t length;
    };
    constexpr Entry entries[] = {{PreloginOption::Version, 6},  {PreloginOption::Encryption, 1},
                                 {PreloginOption::Instance, 1}, {PreloginOption::ThreadId, 4},
                                 {PreloginOption::Mars, 1},     {PreloginOption::TraceId, 36}};
    constexpr std::size_t entrySize = 5;

    std::vector<std::byte> bytes;
    RecordWriter out(bytes);
    std::uint16_t offset = std::size(entries) * entrySize + 1;
    for (const Entry& entry : entries) {
        out.number<std::uint8_t>(static_cast<std::uint8_t>(entry.option));
        out.bigEndian<std::uint16_t>(offset);
        out.bigEndian<std::uint16_t>(entry.length);
        offset = static_cast<std::uint16_t>(offset + entry.length);
    }
    out.number<std::uint8_t>(static_cast<std::uint8_t>(PreloginOption::Terminator));
    out.raw(clientVersion);
    out.number<std::uint8_t>(static_cast<std::uint8_t>(request.encryption));
    out.number<std::uint8_t>(0); // the default instance
    out.number<std::uint32_t>(request.threadId);
    out.number<std::uint8_t>(0); // no MARS
    out.raw(request.connectionId);
    out.raw(request.activityId);
    out.number<std::uint32_t>(request.activitySequence);

    std::array<std::byte, PreloginRequest::size> record{};
    std::copy(bytes.begin(), bytes.end(), record.begin());
    return record;
}

TraceGuid makeRandomGuid() {
    constexpr std::uint16_t fifteenBits = 0x7FFF;
    constexpr std::uint16_t copiedBit = 0x0002;
    constexpr std::uint16_t topBit = 0x8000;
    constexpr std::size_t versionWord = 3;
    constexpr std::uint16_t versionMask = 0x0FFF;
    constexpr std::uint16_t version4 = 0x4000;

    static std::mutex lock;
    const std::lock_guard guard(lock);
    TraceGuid guid{};
    for (std::size_t word = 0; word < guid.size() / 2; ++word) {
        auto value = static_cast<std::uint16_t>(guidGenerator()() & fifteenBits);
        if ((value & copiedBit) != 0) {
            value |= topBit;
        }
        if (word == versionWord) {
            value = static_cast<std::uint16_t>((value & versionMask) | version4);
        }
        storeLittleEndian<std::uint16_t>(guid.data() + 2 * word, value);
    }
    return guid;
}

void SecretBytes::wipe() {
    if (!bytes_.empty()) {
        ramWipe(bytes_.data(), bytes_.size());
    }
    bytes_.clear();
}

Status checkLogin7Fields(const Login7Request& request) {
    // Each text field of the record holds at most this many UTF-16 code units.
    constexpr std::size_t longestText = 128;
    const struct {
        std::u16string_view text;
        std::u16string_view option;
    } fields[] = {
        {request.hostName, u"WorkStationID"}, {request.userName, u"LogonID"},
        {request.password, u"Password"},      {request.applicationName, u"ApplicationName"},
        {request.serverName, u"HostName"},    {request.language, u"Language"},
        {request.database, u"Database"},
    };
    for (const auto& field : fields) {
        if (field.text.size() > longestText) {
            return fail(Error::UnableToConnect, SswpConnectionMessage::LoginTextTooLong, field.option,
                        field.text.size(), longestText);
        }
    }
    return Status::Ok;
}

Status buildLogin7(const Login7Request& request, SecretBytes& record) {
    RETURN_IF_FAILED(checkLogin7Fields(request));
    const bool fromTds72 = request.tdsVersion >= firstTds72;
    const std::size_t fixedPart = fromTds72 ? fixedPartFromTds72 : fixedPartBeforeTds72;
    const std::u16string_view texts[] = {request.hostName,        request.userName,   request.password,
                                         request.applicationName, request.serverName, interfaceLibrary,
                                         request.language,        request.database};
    constexpr std::size_t passwordIndex = 2;
    constexpr std::size_t textsBeforeExtension = 5;
    std::size_t total = fixedPart + request.sspi.size();
    for (const std::u16string_view text : texts) {
        total += 2 * text.size();
    }
    constexpr std::size_t largest = std::numeric_limits<std::uint16_t>::max();
    if (total > largest) {
        return failWithTdsText(u" The login record is too long.");
    }

    std::vector<std::byte>& bytes = record.bytes();
    bytes.clear();
    bytes.reserve(total);
    RecordWriter out(bytes);
    out.number<std::uint32_t>(static_cast<std::uint32_t>(total));
    out.number<std::uint32_t>(request.tdsVersion);
    out.number<std::uint32_t>(request.packetSize);
    out.number<std::uint32_t>(0); // client program version
    out.number<std::uint32_t>(request.clientProcessId);
    out.number<std::uint32_t>(0); // connection id
    out.number<std::uint8_t>(useDatabaseAndLanguage);
    out.number<std::uint8_t>(request.sspi.empty() ? odbcClient : odbcClient | integratedSecurity);
    out.number<std::uint8_t>(0); // type flags
    out.number<std::uint8_t>(0); // option flags 3
    out.number<std::int32_t>(request.clientTimeZone);
    out.number<std::uint32_t>(0); // LCID

    std::size_t offset = fixedPart;
    const auto reference = [&](std::size_t characters) {
        out.number<std::uint16_t>(static_cast<std::uint16_t>(offset));
        out.number<std::uint16_t>(static_cast<std::uint16_t>(characters));
        offset += 2 * characters;
    };
    for (std::size_t index = 0; index < textsBeforeExtension; ++index) {
        reference(texts[index].size());
    }
    out.number<std::uint16_t>(0); // extension
    out.number<std::uint16_t>(0);
    for (std::size_t index = textsBeforeExtension; index < std::size(texts); ++index) {
        reference(texts[index].size());
    }
    out.raw(clientId);
    out.number<std::uint16_t>(static_cast<std::uint16_t>(offset));
    out.number<std::uint16_t>(static_cast<std::uint16_t>(request.sspi.size()));
    out.number<std::uint16_t>(static_cast<std::uint16_t>(total)); // attach-file name, none
    out.number<std::uint16_t>(0);
    if (fromTds72) {
        out.number<std::uint16_t>(static_cast<std::uint16_t>(total)); // new password, none
        out.number<std::uint16_t>(0);
        out.number<std::uint32_t>(0); // long SSPI length
    }

    for (std::size_t index = 0; index < std::size(texts); ++index) {
        const ByteView text = bytesOf(texts[index]);
        if (index == passwordIndex) {
            for (const std::byte value : text) {
                bytes.push_back(obfuscateLoginByte(value));
            }
        } else {
            out.raw(text);
        }
    }
    out.raw(request.sspi);
    return Status::Ok;
}

} // namespace vantorel

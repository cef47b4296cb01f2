#include "support/auth/credential_cache.h"

#include "support/auth/field_reader.h"
#include "support/auth/messages.h"
#include "support/base/scope_exit.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel {
namespace {

constexpr std::uint8_t cacheMark = 5;
constexpr std::uint8_t firstVersionWithNameType = 2;
constexpr std::uint8_t versionWithDoubledKeyType = 3;
constexpr std::uint8_t versionWithHeader = 4;

constexpr std::uint16_t desCbcCrc = 1;
constexpr std::uint16_t desCbcMd5 = 3;
constexpr std::uint32_t renewableFlag = 0x00800000;

/// The tools keep settings in the cache as tickets for a service of this realm, in front of the real tickets.
constexpr std::string_view settingsRealm = "X-CACHECONF:";

struct Principal {
    std::string_view realm;
    std::vector<std::string_view> components;
};

struct Credential {
    Principal client;
    Principal server;
    std::uint16_t keyType = 0;
    std::string_view key;
    std::array<std::uint32_t, 4> times{};
    std::uint32_t flags = 0;
    std::string_view ticket;
};

class CacheParser {
public:
    explicit CacheParser(std::string_view contents) : reader_(bytesOf(contents)) {}

    Status readDefaultPrincipal(Principal& principal) {
        const auto mark = reader_.readBigEndian<std::uint8_t>();
        version_ = reader_.readBigEndian<std::uint8_t>();
        RETURN_IF_FAILED(checkComplete());
        if (mark != cacheMark) {
            return fail(AuthMessage::NotACredentialCache);
        }
        if (version_ == versionWithHeader) {
            reader_.skip(reader_.readBigEndian<std::uint16_t>());
        }
        principal = readPrincipal();
        return checkComplete();
    }

    Status readCredential(Credential& credential) {
        credential.client = readPrincipal();
        credential.server = readPrincipal();
        credential.keyType = reader_.readBigEndian<std::uint16_t>();
        reader_.skip(version_ == versionWithDoubledKeyType ? sizeof credential.keyType : 0);
        credential.key = readCounted();
        for (std::uint32_t& time : credential.times) {
            time = readLen();
        }
        reader_.skip(1); // whether the ticket is encrypted in another ticket's session key
        credential.flags = readLen();
        skipTypedList(); // addresses
        skipTypedList(); // authorisation data
        credential.ticket = readCounted();
        readCounted(); // the second ticket
        return checkComplete();
    }

    bool atEnd() const { return reader_.atEnd(); }

private:
    std::uint32_t readLen() { return reader_.readBigEndian<std::uint32_t>(); }
    std::string_view readCounted() { return charsOf(reader_.readBytes(readLen())); }

    Principal readPrincipal() {
        reader_.skip(version_ >= firstVersionWithNameType ? sizeof(std::uint32_t) : 0);
        std::uint32_t count = readLen();
        Principal principal{.realm = readCounted()};
        for (; count > 0 && !reader_.cutAt(); --count) {
            principal.components.push_back(readCounted());
        }
        return principal;
    }

    void skipTypedList() {
        for (std::uint32_t count = readLen(); count > 0 && !reader_.cutAt(); --count) {
            reader_.skip(sizeof(std::uint16_t));
            readCounted();
        }
    }

    Status checkComplete() const {
        return reader_.cutAt() ? fail(AuthMessage::CacheTruncated, *reader_.cutAt(), reader_.size()) : Status::Ok;
    }

    AuthFieldReader reader_;
    std::uint8_t version_ = 0;
};

Status expectPrincipal(const Principal& found, const Principal& expected) {
    if (found.components.size() != expected.components.size()) {
        return fail(AuthMessage::CachePrincipalShape, found.components.size(), expected.components.size());
    }
    if (found.realm != expected.realm) {
        return fail(AuthMessage::CacheLacksGrantingTicket, found.realm);
    }
    const auto other = std::mismatch(found.components.begin(), found.components.end(), expected.components.begin());
    return other.first == found.components.end() ? Status::Ok
                                                 : fail(AuthMessage::CacheLacksGrantingTicket, *other.first);
}

Status takeSessionKey(const Credential& credential, KerberosSessionKey& result) {
    if (credential.key.size() != result.key.size()) {
        return fail(AuthMessage::CacheKeyLength, result.key.size(), credential.key.size());
    }
    const auto [authentication, start, end, renewUntil] = credential.times;
    result = {{}, authentication, start, end, renewUntil};
    copyBytes(result.key.data(), bytesOf(credential.key));
    return Status::Ok;
}

Status readWhole(int file, std::int64_t size, ZoString& contents) {
    if (size > std::numeric_limits<std::int32_t>::max()) {
        return fail(AuthMessage::CacheUnreadable, EFBIG);
    }
    const auto length = static_cast<std::size_t>(size);
    RETURN_IF_FAILED(contents.reserve(length));
    for (std::size_t filled = 0; filled < length;) {
        const ssize_t count = TEMP_FAILURE_RETRY(::read(file, contents.data() + filled, length - filled));
        if (count <= 0) {
            return fail(AuthMessage::CacheUnreadable, count == 0 ? EIO : errno);
        }
        filled += static_cast<std::size_t>(count);
    }
    contents.setLength(length);
    return Status::Ok;
}

} // namespace

std::string encryptionTypeToString(std::uint16_t type) {
    static constexpr std::pair<std::uint16_t, const char*> names[] = {
        {0, "none"},
        {desCbcCrc, "des-cbc-crc"},
        {2, "des-cbc-md4"},
        {desCbcMd5, "des-cbc-md5"},
        {4, "des-cbc-raw"},
        {5, "des3-cbc-sha"},
        {6, "des3-cbc-raw"},
        {8, "des3-hmac-sha1"},
        {16, "des3-cbc-sha1"},
        {17, "aes128-cts-hmac-sha1-96"},
        {18, "aes256-cts-hmac-sha1-96"},
        {23, "arcfour-hmac-md5"},
        {24, "arcfour-hmac-exp"},
    };
    for (const auto& [number, name] : names) {
        if (number == type) {
            return name;
        }
    }
    return std::to_string(type);
}

Status ZoCredCache::init(std::string_view path) {
    path_ = path;
    version_.reset();
    contents_.unInitialize();
    return ::faccessat(AT_FDCWD, path_.c_str(), R_OK, AT_EACCESS) == 0 ? Status::Ok : bosMapError(errno, path);
}

Status ZoCredCache::refresh() {
    // By name, because a new login puts another file in the place of the old one.
    const int file = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return fail(AuthMessage::CacheUnreadable, errno);
    }
    const ScopeExit closeFile([file] { ::close(file); });
    struct stat status {};
    if (::fstat(file, &status) != 0) {
        return fail(AuthMessage::CacheUnreadable, errno);
    }
    const FileVersion version{status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
    if (version != version_) {
        ZoStringEx contents;
        RETURN_IF_FAILED(readWhole(file, version.size, contents));
        contents_ = std::move(contents);
        version_ = version;
    }
    return Status::Ok;
}

Status ZoCredCache::getTicketGrantingTicket(TicketGrantingTicket& result) {
    RETURN_IF_FAILED(refresh());
    CacheParser parser(contents_.view());
    Principal user;
    RETURN_IF_FAILED(parser.readDefaultPrincipal(user));
    if (user.components.size() != 1) {
        return fail(AuthMessage::CacheDefaultPrincipalShape, user.components.size());
    }

    Credential first;
    do {
        RETURN_IF_FAILED(parser.readCredential(first));
    } while (first.server.realm == settingsRealm);
    RETURN_IF_FAILED(expectPrincipal(first.client, user));
    RETURN_IF_FAILED(expectPrincipal(first.server, {user.realm, {"krbtgt", user.realm}}));
    if (first.keyType != desCbcCrc && first.keyType != desCbcMd5) {
        const std::string accepted = encryptionTypeToString(desCbcCrc) + ", " + encryptionTypeToString(desCbcMd5);
        return fail(AuthMessage::CacheKeyNotDes, accepted, encryptionTypeToString(first.keyType));
    }
    RETURN_IF_FAILED(takeSessionKey(first, result.sessionKey));
    if ((first.flags & renewableFlag) != 0) {
        return fail(AuthMessage::CacheTicketRenewable);
    }
    result.realm = user.realm;
    result.name = user.components.front();
    const ByteView ticket = bytesOf(first.ticket);
    result.ticket.assign(ticket.begin(), ticket.end());
    return Status::Ok;
}

Status ZoCredCache::getSessionKey(std::string_view client, std::string_view service, std::uint16_t encryptionType,
                                  KerberosSessionKey& result) {
    RETURN_IF_FAILED(refresh());
    CacheParser parser(contents_.view());
    Principal user;
    RETURN_IF_FAILED(parser.readDefaultPrincipal(user));

    std::string_view missingName = client;
    std::optional<std::uint16_t> otherType;
    for (Credential credential; !parser.atEnd();) {
        RETURN_IF_FAILED(parser.readCredential(credential));
        const auto& clientName = credential.client.components;
        if (std::find(clientName.begin(), clientName.end(), client) == clientName.end()) {
            continue;
        }
        missingName = service;
        const auto& serviceName = credential.server.components;
        if (serviceName.empty() || serviceName.back() != service) {
            continue;
        }
        if (encryptionType == anyEncryptionType || encryptionType == credential.keyType) {
            return takeSessionKey(credential, result);
        }
        otherType = credential.keyType;
    }
    return otherType ? fail(AuthMessage::CacheOtherKeyType, encryptionTypeToString(encryptionType),
                            encryptionTypeToString(*otherType))
                     : fail(AuthMessage::CacheLacksName, missingName);
}

} // namespace vantorel

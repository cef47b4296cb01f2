#pragma once

#include "drda/session/request.h"

#include <ctime>
#include <span>
#include <string>
#include <vector>

namespace vantorel {

/// The server's answer to a security check (SECCHKCD).
enum class SecurityCheckCode : std::uint8_t {
    Accepted = 0,
    MechanismNotSupported = 1, ///< codes 1 to 8 each have a message of their own
    LocalSecurityServiceFailed = 8,
    KeyRefused = 9, ///< the encryption asked for
    RetryAsked = 10,
    TokenInvalid = 11,
    PasswordExpired = 14, ///< codes 14 to 18 each have a message of their own
    PasswordInvalid = 15,
    PasswordMissing = 16,
    UserIdMissing = 17,
    UserIdInvalid = 18,
    UserIdRevoked = 19,
    NewPasswordInvalid = 20,
    KeyExpired = 27,
};

/// Logs a connection on: EXCSAT, ACCSEC (with the key agreement of the encrypted mechanisms), SECCHK and ACCRDB.
/// `login` reads the ACCRDB reply without processing it; the caller runs `processReply` on it and then
/// `DrdaCommunication::configureServerFeatures`.
class DrdaLoginRequest : public DrdaRequest {
public:
    using DrdaRequest::DrdaRequest;

    Status login();
    /// Another logon on the same communication after a reply asked for one; at most one per request.
    Status relogin();

    Status writeExcsat(bool chained);
    Status writeAccsec();
    Status writeSecchk();
    Status writeAccrdb();

    /// The logon serves package creation: EXCSAT asks for SQLAM level 6.
    bool bindLogin = false;
    bool isRelogin = false;

protected:
    Status processReplyObject(const DrdaObjectHeader& header) override;
    bool isLoginRequest() const override { return true; }

private:
    friend class DrdaRequest;

    Status exchangeKeys();
    Status writeCorrelationToken();
    std::u16string externalName();
    Status readText(const DrdaObjectHeader& header, std::u16string& field);
    Status readTypeDefinitionOverrides(const DrdaObjectHeader& header);
    Status readManagerLevels(const DrdaObjectHeader& header);
    Status readSecurityMechanisms(const DrdaObjectHeader& header);
    Status readSecurityToken(const DrdaObjectHeader& header);
    Status readInterruptAddress(const DrdaObjectHeader& header);
    Status readInterruptHost(const DrdaObjectHeader& header);
    Status handleSecurityCheckCode(SecurityCheckCode code);
    Status refuseMechanism();
    Status writeEncryptedToken(ByteView vector, std::u16string_view text, std::size_t limit);
    Status repeatLogon(bool utf8);
    /// A Midra server takes double-byte text in CCSID 13488 and announces it as 835.
    void useMidraDoubleByteCcsids();

    /// A repeated logon made by a reply of this one has opened the database already.
    bool loggedOnAgain_ = false;
};

/// Interrupts a running request over a second connection: EXCSAT chained to INTRDBRQS with the server's token.
class DrdaCancelRequest : public DrdaLoginRequest {
public:
    using DrdaLoginRequest::DrdaLoginRequest;

    Status writeInterruptRequest(ByteView token);
    Status sendAndReceive();

protected:
    Status processReplyObject(const DrdaObjectHeader& header) override;
};

/// The correlation token of ACCRDB for an IPv4 connection: below RDB level 8 the address and port in hexadecimal
/// with a packed time stamp, from level 8 on the address, port and time as decimal text.
std::vector<std::byte> correlationToken(std::span<const std::uint8_t, 4> address, std::uint16_t port,
                                        std::uint16_t rdbLevel, const std::tm& clock, std::uint16_t milliseconds);

/// Interrupts the request that runs on `running` over a second connection to the server's interrupt address (its own
/// host and port when it named none), with its own socket, buffers and communication. Nothing happens when the server
/// cannot be interrupted. A positive `timeoutSeconds` limits the exchange.
Status interruptRunningRequest(DrdaCommunication& running, std::uint32_t timeoutSeconds);

/// The same over `cancel`, a communication of the caller's on `socket` and on reply and request buffers that the
/// caller has readied, each with a converter that no other thread uses. It takes the address, the database, the CCSIDs
/// and the credentials of `running`, which it only reads.
Status interruptRunningRequest(DrdaCommunication& running, DrdaCommunication& cancel, DrdaSocket& socket,
                               std::uint32_t timeoutSeconds);

} // namespace vantorel

#pragma once

#include "drda/packages/bind_request.h"
#include "framework/connection/options.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

/// What a connection of the package object's own needs: where the server is, who logs on and how, and the TLS
/// settings of EncryptionMethod 1.
struct NrqPackageLogon {
    std::u16string host;
    std::u16string port;
    std::u16string database;
    std::u16string user;
    /// Wiped by the object's owner.
    std::u16string password;
    /// The first character chooses the security mechanism, as AuthenticationMethod does.
    std::u16string authenticationMethod;
    std::uint16_t applicationCcsid = 1252;
    /// The packet-log flags of the transport; 0 for none.
    std::uint16_t trace = 0;
    /// 0 plain, 1 TLS, 2 user data enciphered by the DRDA cipher.
    std::uint16_t encryptionMethod = 0;
    SecurityOptions tls;
};

/// The server packages of the driver: five names of two-character prefix and isolation part ("OS510" ...), each in
/// the variants A (cursors), B (cursors with hold) and, for servers that cannot prepare a CALL, C (two CALL
/// sections). The object binds them, grants EXECUTE on them and checks that they exist, over a DRDA connection that
/// it borrows from an NRQ connection or opens itself (`connect`).
///
/// Every operation leaves its errors on the thread's current error list, but the check, which keeps them to itself.
class NRQPackage {
public:
    /// The consistency token of every package, the same that every request of the driver sends.
    static constexpr std::string_view consistencyToken = "ODBC4NRQ";

    /// Over a logged-on connection that the object borrows.
    explicit NRQPackage(DrdaCommunication& communication);
    /// Without a connection until `connect`.
    NRQPackage();
    NRQPackage(const NRQPackage&) = delete;
    NRQPackage& operator=(const NRQPackage&) = delete;
    ~NRQPackage();

    /// Opens and logs on a connection of the object's own; a Linux, UNIX or Windows server above SQLAM level 6 is
    /// logged on again at level 6, at which the binds are made.
    Status connect(const NrqPackageLogon& logon);
    /// Closes the own connection without a word to the server.
    void disconnect();

    /// Binds every variant of every package, each in a unit of work of its own that is committed; stops at the
    /// first failure. On Linux, UNIX and Windows servers existing packages are always replaced. With `dropFirst`
    /// each variant is dropped before it is bound (a package that is not there is no failure).
    Status bindPackages(std::uint16_t sections, std::u16string_view collection, std::optional<std::u16string> qualifier,
                        std::optional<std::u16string> owner, std::u16string_view version, bool replace,
                        std::u16string_view prefix, bool dropFirst);
    /// EXECUTE on every package that `bindPackages` bound, for the grantee: a comma-separated list of authorization
    /// names (SQLSTATE 42000 for anything else, before anything is sent).
    Status grantExecute(std::u16string_view grantee, std::u16string_view prefix);
    /// Whether every package of the connection's prefix exists, and the section count that the server reports.
    /// The errors of the check reach no handle: they are dropped, or moved to `failures` when it is given.
    bool validatePackages(std::uint16_t& sections, ZoErrorList* failures = nullptr);

    DrdaCommunication* communication() const { return communication_; }

private:
    struct OwnConnection;
    struct CallVariables;

    Status openTransport(const NrqPackageLogon& logon);
    Status logOnOwnConnection(const NrqPackageLogon& logon);
    Status bindVariant(char16_t variant, std::uint16_t sections, bool dropFirst, const CallVariables& variables);
    Status bindStatements(char16_t variant, std::uint16_t sections, const CallVariables& variables);
    /// Ends the unit of work of a failed bind; what the rollback posts is dropped.
    void rollBackQuietly();
    Status dropVariant();
    Status commit();
    /// Runs one check; `first` and `second` are the columns of its row.
    Status runCheck(std::u16string_view text, std::uint16_t& first, std::uint16_t& second);
    std::u16string checkHead() const;
    /// The check of the packages of the prefix in these variants.
    std::u16string checkText(std::u16string_view prefix, std::u16string_view variants) const;
    bool dynamicCall() const;

    DrdaCommunication* communication_ = nullptr;
    std::unique_ptr<OwnConnection> own_;
    std::unique_ptr<DrdaBindRequest> bind_;
};

/// The two attempts of a bind: first with replacement allowed, and when that fails, with every variant dropped
/// first (`bind(replace, dropFirst)`). When the second fails too, the records of both stay, the first attempt's
/// ahead, since the first failure tells the cause and the second mostly follows from it; when it succeeds, only its
/// own stay. A first attempt that left the line closed has no second; `mayRetry` sees the first attempt's records
/// and may spare the second too.
Status bindWithRetry(const DrdaSocket& line, const std::function<Status(bool replace, bool dropFirst)>& bind,
                     const std::function<bool(std::span<const ErrorPtr> firstRecords)>& mayRetry = {});

/// The texts of every error on the thread's current error list, one a line, which empties the list.
std::string packageErrorText();

/// The five package names of a prefix without their variant letters, in the order in which they are bound.
std::array<std::u16string, 5> nrqPackageNames(std::u16string_view prefix);

} // namespace vantorel

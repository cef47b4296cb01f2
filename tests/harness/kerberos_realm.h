#pragma once

#include "tests/harness/child_process.h"
#include "tests/harness/loopback.h"
#include "tests/harness/sandbox.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::test {

/// A throw-away realm with a running MIT KDC. While it lives, the Kerberos library of this process and of the children
/// started afterwards uses its configuration, its credential cache and its keytab.
class KerberosRealm {
public:
    static constexpr std::string_view name = "VANTOREL.TEST";

    KerberosRealm();

    /// Adds the user and gets a ticket-granting ticket with `kinit`, replacing the cache.
    void logIn(const std::string& user);

    /// Adds a principal such as "MSSQLSvc/localhost:1433" and puts its key into the keytab.
    void addService(const std::string& principal);

    std::string credentialCache() const { return directory_.file("ccache"); }
    std::string keytab() const { return directory_.file("keytab"); }

private:
    void administer(const std::string& request);

    TemporaryDirectory directory_;
    LoopbackSocket port_ = LoopbackSocket::reserve();
    ScopedVariable configuration_{"KRB5_CONFIG", directory_.file("krb5.conf")};
    ScopedVariable kdcProfile_{"KRB5_KDC_PROFILE", directory_.file("krb5.conf")};
    ScopedVariable cache_{"KRB5CCNAME", "FILE:" + credentialCache()};
    ScopedVariable keytab_{"KRB5_KTNAME", "FILE:" + keytab()};
    ScopedVariable replayCache_{"KRB5RCACHEDIR", directory_.path().string()};
    std::optional<ChildProcess> kdc_;
};

} // namespace vantorel::test

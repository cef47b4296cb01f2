// The stand-in server's side of a Kerberos logon.

#include "tests/harness/kerberos_realm.h"
#include "tests/harness/oracle_server.h"

namespace vantorel::test {

OracleKerberosService oracleKerberosService(KerberosRealm& realm) {
    const std::string principal = "oracle/localhost";
    realm.addService(principal);
    return {principal,
            {{"kerberos", principal + "@" + std::string(KerberosRealm::name)}},
            {"KRB5_KTNAME=FILE:" + realm.keytab()}};
}

} // namespace vantorel::test

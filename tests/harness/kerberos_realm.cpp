/*
 * Sets up a Kerberos realm on the loopback interface and runs its KDC as a child process. The
 * constructor writes the configuration, creates the principal database and waits until the KDC
 * serves. Principals are added afterwards through kadmin.local, which opens the database itself
 * and needs no administration server.
 */
#include "tests/harness/kerberos_realm.h"

namespace vantorel::test {
namespace {

// The empty kdc_listen turns UDP off, and udp_preference_limit = 1 makes clients try TCP first.
constexpr const char* configurationTemplate = R"(
[libdefaults]
    default_realm = <realm>
    dns_lookup_kdc = false
    dns_canonicalize_hostname = false
    udp_preference_limit = 1
[realms]
    <realm> = {
        kdc = 127.0.0.1:<port>
        kdc_listen = ""
        kdc_tcp_listen = 127.0.0.1:<port>
        database_name = <directory>/principals
        key_stash_file = <directory>/stash
    }
[logging]
    kdc = STDERR
    default = FILE:<directory>/log
)";

std::string replaced(std::string text, std::string_view placeholder, const std::string& value) {
    // The search resumes behind the inserted value, so a value that contains its placeholder
    // cannot loop forever.
    for (std::size_t at = 0; (at = text.find(placeholder, at)) != std::string::npos; at += value.size()) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

/// The programs are in /usr/sbin, which a normal user's PATH lacks, and they talk on standard error.
std::vector<std::string> administratorsCommand(const std::string& line) {
    return {"sh", "-c", "exec /usr/sbin/" + line + " 2>&1"};
}

} // namespace

KerberosRealm::KerberosRealm() {
    std::string configuration = replaced(configurationTemplate, "<realm>", std::string(name));
    configuration = replaced(configuration, "<port>", std::to_string(port_.port()));
    writeFile(directory_.file("krb5.conf"), replaced(configuration, "<directory>", directory_.path().string()));

    // The -s stashes the master key, without which krb5kdc would ask for the password at its
    // start.
    run(administratorsCommand("kdb5_util create -s -P master-password"));
    kdc_.emplace(administratorsCommand("krb5kdc -n"));
    // The log reaches this pipe through kdc = STDERR and 2>&1; a login before this line could find
    // nobody listening.
    while (kdc_->readLine().find("commencing operation") == std::string::npos) {
    }
}

void KerberosRealm::administer(const std::string& request) {
    // The shell sees the request in single quotes, so it must not contain one.
    run(administratorsCommand("kadmin.local -p admin -q '" + request + "'"));
}

void KerberosRealm::logIn(const std::string& user) {
    administer("addprinc -pw user-password " + user);
    run({"kinit", user}, {}, "user-password\n");
}

void KerberosRealm::addService(const std::string& principal) {
    administer("addprinc -randkey " + principal);
    administer("ktadd -k " + keytab() + " " + principal);
}

} // namespace vantorel::test

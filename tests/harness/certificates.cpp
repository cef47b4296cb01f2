/*
 * Makes keys, certificates and stores by running the openssl program, with each result in a new
 * file of the authority's temporary directory. The constructor creates the authority's key and
 * self-signed certificate, which issue() then signs with and the trust stores contain. A failing
 * command throws out of run(), so a returned path belongs to a command that succeeded.
 */
#include "tests/harness/certificates.h"

#include "tests/harness/child_process.h"

namespace vantorel::test {

// newFile uses directory_ and fileCount_, so both must be declared before own_. The braces
// evaluate from left to right, which names the first files 1.pem and 2.key.
CertificateAuthority::CertificateAuthority(const std::string& name) : own_{newFile(".pem"), newKey()} {
    run({"openssl", "req", "-x509", "-subj", "/CN=" + name, "-key", own_.keyFile, "-out", own_.certificateFile});
}

// One counter serves all extensions, so no two files of an authority share a number.
std::string CertificateAuthority::newFile(const std::string& extension) {
    return directory_.file(std::to_string(++fileCount_) + extension);
}

std::string CertificateAuthority::newKey() {
    const std::string file = newFile(".key");
    run({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", file});
    return file;
}

// Builds the certificate straight from a public key, without a signing request. For an expired
// one, -1 days puts the end of its validity one day in the past.
Certificate CertificateAuthority::issue(const CertificateRequest& request) {
    const Certificate issued{newFile(".pem"), newKey()};
    const std::string publicKey = newFile(".pub");
    run({"openssl", "pkey", "-in", issued.keyFile, "-pubout", "-out", publicKey});

    const std::string extensions = newFile(".ext");
    // Without alternative names the extension file just gets an empty line here.
    const std::string names = request.alternativeNames.empty() ? "" : "subjectAltName=" + request.alternativeNames;
    writeFile(extensions, "basicConstraints=CA:FALSE\n" + names + "\n");
    run({"openssl", "x509", "-new", "-subj", "/CN=" + request.commonName, "-force_pubkey", publicKey, "-CA",
         own_.certificateFile, "-CAkey", own_.keyFile, "-days", request.expired ? "-1" : "30", "-extfile", extensions,
         "-out", issued.certificateFile});
    return issued;
}

std::string CertificateAuthority::pkcs12TrustStore(const std::string& password) {
    const std::string store = newFile(".p12");
    run({"openssl", "pkcs12", "-export", "-nokeys", "-in", own_.certificateFile, "-passout", "pass:" + password, "-out",
         store});
    return store;
}

std::string CertificateAuthority::pemKeyStore(const Certificate& certificate, const std::string& keyPassword) {
    // Without -out, openssl writes the encrypted key to standard output, which run() returns. The
    // store is the certificate followed by the key.
    const std::string key =
        keyPassword.empty()
            ? readFile(certificate.keyFile)
            : run({"openssl", "pkey", "-in", certificate.keyFile, "-aes256", "-passout", "pass:" + keyPassword});
    const std::string store = newFile(".pem");
    writeFile(store, readFile(certificate.certificateFile) + key);
    return store;
}

std::string CertificateAuthority::pkcs12KeyStore(const Certificate& certificate, const std::string& password) {
    const std::string store = newFile(".p12");
    run({"openssl", "pkcs12", "-export", "-in", certificate.certificateFile, "-inkey", certificate.keyFile, "-passout",
         "pass:" + password, "-out", store});
    return store;
}

} // namespace vantorel::test

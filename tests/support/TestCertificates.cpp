/*
 * Builds a two-level certificate chain in memory with OpenSSL and hands it out as PEM text. Make
 * creates a self-signed authority first, because the server certificate takes its issuer name and
 * signature from it. Both go through NewCert, and failures reported through Check end as
 * exceptions, with the unique_ptr owners freeing the keys and certificates made so far.
 */
#include "tests/support/TestCertificates.h"

#include <fstream>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace orvel::test {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

Key NewKey()
{
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    Check(key != nullptr, "key");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context gives the extension code the subject and issuer certificates, for values that
    // are derived from them; the ones used here are plain text.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so ours is freed in either case, and before Check can throw.
    X509_EXTENSION_free(ext);
    Check(added, "add extension");
}

// A certificate for `commonName` with `key`, signed by `issuerKey` (and
// named after `issuer`, or itself when null).
Cert NewCert(const char* commonName, long serial, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool authority)
{
    Cert cert(X509_new(), &X509_free);
    Check(cert != nullptr, "certificate");
    // Versions count from zero: 2 means X.509 v3, the version that has extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago, so a small difference between clocks does not make it "not yet
    // valid"; it ends 24 hours from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    Check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate names itself, which works only because its subject name
    // was filled in above.
    X509* signer = issuer ? issuer : cert.get();
    Check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer");
    if (authority) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        // A client that connects by address matches it against an IP entry here, not against the
        // common name.
        AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers every field and extension set above; a later
    // change would invalidate it. The result is the signature's size, so success is above zero.
    Check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "sign");
    return cert;
}

std::string ToPem(X509* cert)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    Check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "write certificate");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The data belongs to the BIO and goes with it on return, so it is copied out by size.
    return std::string(data, static_cast<std::size_t>(size));
}

std::string ToPem(EVP_PKEY* key)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    // No cipher and no passphrase: the key is written unencrypted.
    Check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestCertificates TestCertificates::Make()
{
    Key authorityKey = NewKey();
    Cert authority = NewCert("Orvel test authority", 1, authorityKey.get(), nullptr, authorityKey.get(), true);
    Key serverKey = NewKey();
    Cert server = NewCert("127.0.0.1", 2, serverKey.get(), authority.get(), authorityKey.get(), false);
    return TestCertificates{ToPem(authority.get()), ToPem(server.get()), ToPem(serverKey.get())};
}

bool TestCertificates::WriteAuthority(const std::string& path) const
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << authorityPem;
    // Flushing first brings write errors of buffered data into the result.
    return static_cast<bool>(file.flush());
}

}  // namespace orvel::test

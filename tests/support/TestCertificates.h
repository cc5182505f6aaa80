// Certificates made at test time for a TLS server on loopback: a throw-away
// authority and a server certificate it signed for 127.0.0.1. Nothing is
// read from or written to the machine's trust store.
#pragma once

#include <string>

namespace orvel::test {

struct TestCertificates {
    std::string authorityPem;  // what a client trusts
    std::string serverPem;     // the server's certificate
    std::string serverKeyPem;  // and its private key

    // Throws std::runtime_error when OpenSSL fails.
    static TestCertificates Make();
    // Writes the authority's certificate to `path`; false on failure.
    bool WriteAuthority(const std::string& path) const;
};

}  // namespace orvel::test

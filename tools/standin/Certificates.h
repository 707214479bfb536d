// A certificate authority and a server certificate for "localhost" and
// 127.0.0.1 that it signed, made afresh for tests.
#pragma once

#include <string>

namespace standin {

struct CertificateFiles {
    std::string caFile;    // the authority's certificate (PEM)
    std::string certFile;  // the server's certificate (PEM)
    std::string keyFile;   // the server's private key (PEM)
};

// Writes ca.pem, server.pem and server-key.pem into `dir` (which must exist).
// False with *error set when something cannot be made or written.
bool makeTestCertificates(const std::string& dir, CertificateFiles* files, std::string* error);

}  // namespace standin

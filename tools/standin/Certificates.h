// A certificate authority and a server certificate for "localhost", 127.0.0.1
// and ::1 that it signed, made afresh for tests.
#pragma once

#include <string>

namespace standin {

struct CertificateFiles {
    std::string caFile;     // the authority's certificate (PEM)
    std::string caKeyFile;  // the authority's private key (PEM)
    std::string certFile;   // the server's certificate (PEM)
    std::string keyFile;    // the server's private key (PEM)
};

// Writes ca.pem, ca-key.pem, server.pem and server-key.pem into `dir` (which
// must exist). False with *error set when something cannot be made or written.
bool makeTestCertificates(const std::string& dir, CertificateFiles* files, std::string* error);

// Writes the server's certificate and key anew, with a new key, signed by the
// same authority (a renewal).
bool renewServerCertificate(const CertificateFiles& files, std::string* error);

}  // namespace standin

/*
 * Makes a P-256 certificate authority with OpenSSL, signs a localhost server certificate with it
 * and writes both, with their keys, as PEM files. makeTestCertificates writes the authority first
 * and then calls renewServerCertificate, which reads it back from disk, so a first issue and a
 * renewal take the same path. Failures return false and put a short reason in *error if the caller
 * passed one.
 */
#include "tools/standin/Certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace standin {

namespace {

// Deleters for unique_ptr, so that the early returns below release their OpenSSL objects.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// The context names issuer and subject, from whose keys OpenSSL works out "hash" and
// "keyid:always". X509_add_ext stores a copy, so ext is freed here whether it was added or not.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` under
// `issuer` (itself when null), valid from a day ago for ten years.
Cert makeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey,
                     bool authority) {
    Cert cert(X509_new());
    if (!cert) return nullptr;
    // The field counts from zero: 2 means X.509 version 3, the one that has extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 86400);
    // Has to come before the extensions, as the subject key identifier is a hash of this key. The
    // signature comes last because it covers all the rest.
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Kesklunge tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate names itself, and its own key has to sign it: the caller
    // passes the same key twice.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert.get();
    bool ok = true;
    if (authority) {
        // CA:TRUE and keyCertSign are what let a verifier accept certificates signed by this one.
        // The key identifier is what the server's authority identifier refers to.
        ok = addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        // Clients match the address they connect to against the alternative names, so a new test
        // address has to be added there; the common name alone won't do.
        ok = addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
             addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1") &&
             addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // X509_sign returns the signature's length, and 0 when it fails.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) return nullptr;
    return cert;
}

// Writes the certificate when there is one, otherwise the key, unencrypted. fclose runs even after
// a failed write, and its result counts because buffered data may reach the disk only then.
bool writePEM(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok =
        cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

bool makeTestCertificates(const std::string& dir, CertificateFiles* files, std::string* error) {
    auto fail = [&](const char* what) {
        if (error) *error = what;
        return false;
    };
    Key caKey(EVP_EC_gen("P-256"));
    if (!caKey) return fail("cannot make keys");
    Cert ca = makeCertificate(caKey.get(), "Kesklunge test authority", 1, nullptr, caKey.get(), true);
    if (!ca) return fail("cannot make the authority's certificate");
    CertificateFiles out{dir + "/ca.pem", dir + "/ca-key.pem", dir + "/server.pem", dir + "/server-key.pem"};
    if (!writePEM(out.caFile, ca.get(), nullptr) || !writePEM(out.caKeyFile, nullptr, caKey.get()))
        return fail("cannot write the certificate files");
    // Needs the authority's two files written above. *files is set only when everything has
    // worked, though files already written stay behind after a failure.
    if (!renewServerCertificate(out, error)) return false;
    if (files) *files = out;
    return true;
}

bool renewServerCertificate(const CertificateFiles& files, std::string* error) {
    auto fail = [&](const char* what) {
        if (error) *error = what;
        return false;
    };
    Cert ca;
    Key caKey;
    if (FILE* f = std::fopen(files.caFile.c_str(), "r")) {
        ca.reset(PEM_read_X509(f, nullptr, nullptr, nullptr));
        std::fclose(f);
    }
    if (FILE* f = std::fopen(files.caKeyFile.c_str(), "r")) {
        caKey.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
        std::fclose(f);
    }
    if (!ca || !caKey) return fail("cannot read the authority's certificate and key");
    Key serverKey(EVP_EC_gen("P-256"));
    if (!serverKey) return fail("cannot make keys");
    // A serial of its own for each renewal.
    static std::atomic<long> serial{2};
    // The counter is raised before use, so the first server certificate in a process gets 3; the
    // authority has 1.
    Cert server = makeCertificate(serverKey.get(), "localhost", ++serial, ca.get(), caKey.get(), false);
    if (!server) return fail("cannot make the server's certificate");
    if (!writePEM(files.certFile, server.get(), nullptr) || !writePEM(files.keyFile, nullptr, serverKey.get()))
        return fail("cannot write the certificate files");
    return true;
}

}  // namespace standin

// OpenSSL's libcrypto, loaded on the first call into it rather than when the
// program starts: it is one of the largest libraries the program uses, and no
// digest is taken before the first frame. The functions this program calls are
// defined here under the library's own names and forward to its.
//
// When the library cannot be loaded, every call fails as the library's own
// calls fail (null contexts and digests, 0 from the rest), so digests, HMACs
// and UUIDs throw as they do on any failure; the bare SHA-1 step, which has no
// way to fail, throws itself. That is logged once.

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/SharedLibrary.h"

#define KL_CRYPTO_FUNCTIONS(X) \
    X(OPENSSL_init_crypto)     \
    X(EVP_DigestFinal_ex)      \
    X(EVP_DigestInit_ex)       \
    X(EVP_DigestUpdate)        \
    X(EVP_MD_CTX_free)         \
    X(EVP_MD_CTX_new)          \
    X(EVP_Q_mac)               \
    X(EVP_md5)                 \
    X(EVP_sha1)                \
    X(EVP_sha256)              \
    X(RAND_bytes)              \
    X(SHA1_Transform)

namespace {

KL_LAZY_LIBRARY(CryptoLibrary, loadedLibrary, "libcrypto.so.3", KL_CRYPTO_FUNCTIONS)

// The library, started before its first use (see pf::crypto::startLibrary).
const CryptoLibrary& cryptoLibrary() {
    static const CryptoLibrary& l = []() -> const CryptoLibrary& {
        const CryptoLibrary& loaded = loadedLibrary();
        if (loaded.loaded) loaded.OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        return loaded;
    }();
    return l;
}

}  // namespace

void pf::crypto::startLibrary() { cryptoLibrary(); }

extern "C" {

EVP_MD_CTX* EVP_MD_CTX_new() {
    const CryptoLibrary& l = cryptoLibrary();
    return l.loaded ? l.EVP_MD_CTX_new() : nullptr;
}

void EVP_MD_CTX_free(EVP_MD_CTX* ctx) {
    const CryptoLibrary& l = cryptoLibrary();
    if (l.loaded) l.EVP_MD_CTX_free(ctx);
}

const EVP_MD* EVP_md5() {
    const CryptoLibrary& l = cryptoLibrary();
    return l.loaded ? l.EVP_md5() : nullptr;
}

const EVP_MD* EVP_sha1() {
    const CryptoLibrary& l = cryptoLibrary();
    return l.loaded ? l.EVP_sha1() : nullptr;
}

const EVP_MD* EVP_sha256() {
    const CryptoLibrary& l = cryptoLibrary();
    return l.loaded ? l.EVP_sha256() : nullptr;
}

int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* engine) {
    const CryptoLibrary& l = cryptoLibrary();
    return l.loaded ? l.EVP_DigestInit_ex(ctx, type, engine) : 0;
}

int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t count) {
    const CryptoLibrary& l = cryptoLibrary();
    return l.loaded ? l.EVP_DigestUpdate(ctx, data, count) : 0;
}

int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* out, unsigned int* written) {
    const CryptoLibrary& l = cryptoLibrary();
    return l.loaded ? l.EVP_DigestFinal_ex(ctx, out, written) : 0;
}

unsigned char* EVP_Q_mac(OSSL_LIB_CTX* libctx, const char* name, const char* propq, const char* subalg,
                         const OSSL_PARAM* params, const void* key, size_t keylen, const unsigned char* data,
                         size_t datalen, unsigned char* out, size_t outsize, size_t* outlen) {
    const CryptoLibrary& l = cryptoLibrary();
    return l.loaded ? l.EVP_Q_mac(libctx, name, propq, subalg, params, key, keylen, data, datalen, out, outsize, outlen)
                    : nullptr;
}

int RAND_bytes(unsigned char* out, int count) {
    const CryptoLibrary& l = cryptoLibrary();
    return l.loaded ? l.RAND_bytes(out, count) : 0;
}

void SHA1_Transform(SHA_CTX* context, const unsigned char* block) {
    const CryptoLibrary& l = cryptoLibrary();
    if (!l.loaded) throw std::runtime_error("the crypto library could not be loaded");
    l.SHA1_Transform(context, block);
}

}  // extern "C"

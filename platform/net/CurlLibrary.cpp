// libcurl, loaded on the first call into it rather than when the program
// starts: the library and the thirty it brings in (TLS, Kerberos, LDAP, SSH,
// IDN, ...) cost a noticeable part of a start, and the network clients only
// begin after the first frame. The functions the library calls are defined
// here under libcurl's own names and forward to the library's.
//
// When the library cannot be loaded, every call fails as libcurl's own calls
// fail (a null handle, CURLE_FAILED_INIT, ...), and that is logged once.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "platform/foundation/SharedLibrary.h"

#define KL_CURL_FUNCTIONS(X)    \
    X(curl_easy_cleanup)        \
    X(curl_easy_getinfo)        \
    X(curl_easy_init)           \
    X(curl_easy_pause)          \
    X(curl_easy_perform)        \
    X(curl_easy_setopt)         \
    X(curl_easy_strerror)       \
    X(curl_free)                \
    X(curl_getdate)             \
    X(curl_global_init)         \
    X(curl_multi_add_handle)    \
    X(curl_multi_info_read)     \
    X(curl_multi_init)          \
    X(curl_multi_perform)       \
    X(curl_multi_poll)          \
    X(curl_multi_remove_handle) \
    X(curl_multi_setopt)        \
    X(curl_multi_timeout)       \
    X(curl_multi_wakeup)        \
    X(curl_slist_append)        \
    X(curl_slist_free_all)      \
    X(curl_url)                 \
    X(curl_url_cleanup)         \
    X(curl_url_get)             \
    X(curl_url_set)

namespace {

constexpr const char* kCurlLibrary = "libcurl.so.4";

KL_LAZY_LIBRARY(Curl, lib, kCurlLibrary, KL_CURL_FUNCTIONS)

// The option's value goes on as the type its number says it is (easy and
// multi options number their types alike).
template <class Result, class Handle, class Option>
Result forwardOption(Result (*set)(Handle, Option, ...), Handle handle, Option option, va_list& args) {
    const long number = option;
    if (number < CURLOPTTYPE_OBJECTPOINT) return set(handle, option, va_arg(args, long));
    if (number < CURLOPTTYPE_FUNCTIONPOINT) return set(handle, option, va_arg(args, void*));
    if (number < CURLOPTTYPE_OFF_T) return set(handle, option, va_arg(args, void (*)()));
    if (number < CURLOPTTYPE_BLOB) return set(handle, option, va_arg(args, curl_off_t));
    return set(handle, option, va_arg(args, void*));
}
}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const Curl& c = lib();
    return c.loaded ? c.curl_global_init(flags) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
    const Curl& c = lib();
    return c.loaded ? c.curl_easy_strerror(code) : "the network library could not be loaded";
}

CURL* curl_easy_init() {
    const Curl& c = lib();
    return c.loaded ? c.curl_easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    if (handle) lib().curl_easy_cleanup(handle);  // only the library makes handles
}

// libcurl's own signatures (easy and multi) end their named parameters on an enum, which clang
// flags at va_start; every ABI passes it as the int it promotes to.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const Curl& c = lib();
    if (!c.loaded) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    const CURLcode result = forwardOption(c.curl_easy_setopt, handle, option, args);
    va_end(args);
    return result;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    const Curl& c = lib();
    if (!c.loaded) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return c.curl_easy_getinfo(handle, info, out);
}

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
    const Curl& c = lib();
    if (!c.loaded) return CURLM_BAD_HANDLE;
    va_list args;
    va_start(args, option);
    const CURLMcode result = forwardOption(c.curl_multi_setopt, multi, option, args);
    va_end(args);
    return result;
}

#ifdef __clang__
#pragma clang diagnostic pop
#endif

CURLcode curl_easy_perform(CURL* handle) {
    const Curl& c = lib();
    return c.loaded ? c.curl_easy_perform(handle) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_pause(CURL* handle, int bitmask) {
    const Curl& c = lib();
    return c.loaded ? c.curl_easy_pause(handle, bitmask) : CURLE_FAILED_INIT;
}

void curl_free(void* p) {
    if (p) lib().curl_free(p);  // only the library hands out what this frees
}

time_t curl_getdate(const char* text, const time_t* unused) {
    const Curl& c = lib();
    return c.loaded ? c.curl_getdate(text, unused) : -1;
}

CURLM* curl_multi_init() {
    const Curl& c = lib();
    return c.loaded ? c.curl_multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    const Curl& c = lib();
    return c.loaded ? c.curl_multi_add_handle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    const Curl& c = lib();
    return c.loaded ? c.curl_multi_remove_handle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    const Curl& c = lib();
    return c.loaded ? c.curl_multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned count, int timeoutMs, int* ready) {
    const Curl& c = lib();
    return c.loaded ? c.curl_multi_poll(multi, extra, count, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_timeout(CURLM* multi, long* milliseconds) {
    const Curl& c = lib();
    if (c.loaded) return c.curl_multi_timeout(multi, milliseconds);
    if (milliseconds) *milliseconds = -1;
    return CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    const Curl& c = lib();
    return c.loaded ? c.curl_multi_wakeup(multi) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    const Curl& c = lib();
    if (c.loaded) return c.curl_multi_info_read(multi, left);
    if (left) *left = 0;
    return nullptr;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const Curl& c = lib();
    return c.loaded ? c.curl_slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (list) lib().curl_slist_free_all(list);
}

CURLU* curl_url() {
    const Curl& c = lib();
    return c.loaded ? c.curl_url() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    if (url) lib().curl_url_cleanup(url);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** out, unsigned flags) {
    const Curl& c = lib();
    if (out) *out = nullptr;
    return c.loaded ? c.curl_url_get(url, part, out, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned flags) {
    const Curl& c = lib();
    return c.loaded ? c.curl_url_set(url, part, text, flags) : CURLUE_BAD_HANDLE;
}

}  // extern "C"

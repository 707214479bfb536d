// TLS to the services' origin, ended at the web engine's gate. The engine
// trusts what the system trusts, and cannot be told otherwise; so when the
// services' certificates come from authorities of the game's own, the engine
// never meets the server. The gate makes each connection onward itself,
// checked against those authorities alone (the host's name or address, SNI,
// TLS 1.2 or later, ALPN http/1.1, the time limits of the game's clients), and
// only when that holds completes the engine's handshake, with a certificate
// made here for the host: a throwaway key, self-signed, for that host alone,
// the one certificate the engine is told to accept there. What the origin
// showed is checked again on every connection.
//
// OpenSSL's libssl is loaded on the first use.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/web/ReachProxy.h"

namespace pf {

class TlsEnding {
public:
    using Time = std::chrono::steady_clock::time_point;
    // Waits until `fd` is ready for `events`; false when `until` passes or
    // the gate stops.
    using Await = std::function<bool(int fd, short events, Time until)>;
    struct Limits {
        std::chrono::milliseconds connect{5'000};  // to connect, at each address
        std::chrono::milliseconds total{10'000};   // to connect and finish the handshake
        bool operator==(const Limits&) const = default;
    };

    // Loads the TLS library once; false (said once) when it is missing.
    static bool ready();

    // An ending for the https origin at `host` (as a URL names it; an IPv6
    // address in brackets) that trusts the authorities of the PEM file
    // `authorities` alone, with `limits` for each onward connection. Makes a
    // key and certificate for the host, or takes those of `previous` when it
    // was made for the same host. nullptr with *error when none can be made.
    static std::shared_ptr<const TlsEnding> make(const std::string& host, const std::string& authorities, Limits limits,
                                                 const TlsEnding* previous, std::string* error);
    ~TlsEnding();
    TlsEnding(const TlsEnding&) = delete;
    TlsEnding& operator=(const TlsEnding&) = delete;

    const std::string& host() const { return host_; }
    const std::string& authorities() const { return authorities_; }
    const Limits& limits() const { return limits_; }
    // The certificate the engine is to accept for the host (PEM).
    const std::string& certificate() const;

    // The onward session over the connected socket `fd`, once its handshake
    // finished by `until` and the authorities signed the server's
    // certificate for the host; nullptr with *failure otherwise.
    std::unique_ptr<GateStream> connect(int fd, Time until, const Await& await, GateFailure* failure) const;
    // The engine's session over `fd`, with the host's certificate; nullptr
    // when its handshake fails or does not finish by `until`.
    std::unique_ptr<GateStream> accept(int fd, Time until, const Await& await) const;
    // Refuses the engine's handshake over `fd` with an alert.
    static void refuse(int fd, Time until, const Await& await);

    struct Identity;

private:
    TlsEnding() = default;

    std::string host_, authorities_;
    Limits limits_;
    std::shared_ptr<const Identity> identity_;
};

}  // namespace pf

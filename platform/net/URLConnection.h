// Asynchronous and synchronous URL loading over HTTP and HTTPS.
//
// An asynchronous connection sends its delegate calls on the run loop of the
// thread that started it; the transfer itself runs on a shared network thread.
// Order: willSendRequest for each redirect, then didReceiveResponse,
// didReceiveData (zero or more times; the body gathered since the loop's last
// turn arrives at once), and last either
// connectionDidFinishLoading or didFailWithError. A cancelled connection calls
// nothing more. A running connection keeps itself, its request and its
// delegate (when that is an Object) alive until it ends; when the thread that
// started it ends first, it is cancelled there and lets them go. One started
// while that thread's loop closes ends at once, unstarted and silent.
#pragma once

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/net/URL.h"

#include <memory>
#include <string>
#include <string_view>

namespace pf {

class RunLoop;
class URLConnection;

class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;
    // Called before following a redirect; `request` is where it leads. Answer
    // it (or another request) to follow, nullptr to stop: the redirect reply
    // then becomes the connection's reply.
    virtual URLRequest* connectionWillSendRequest(URLConnection*, URLRequest* request, URLResponse* redirectResponse) {
        (void)redirectResponse;
        return request;
    }
    virtual void connectionDidReceiveResponse(URLConnection*, URLResponse*) {}
    virtual void connectionDidReceiveData(URLConnection*, Data*) {}
    virtual void connectionDidFailWithError(URLConnection*, Error*) {}
    virtual void connectionDidFinishLoading(URLConnection*) {}
};

class URLConnection : public Object {
public:
    PF_CLASS(URLConnection)
    // Redirects followed before failing with URLErrorHTTPTooManyRedirects.
    static constexpr int kMaxRedirects = 16;

    // A started connection (autoreleased), or nullptr when the request has no
    // URL. Call on a thread whose run loop turns.
    static URLConnection* connectionWithRequest(URLRequest* request, URLConnectionDelegate* delegate);
    bool initWithRequest(URLRequest* request, URLConnectionDelegate* delegate, bool startImmediately);
    ~URLConnection() override;

    // Starts on the calling thread's run loop; does nothing when already started.
    void start();
    // Stops the transfer; the delegate hears nothing more. Call on the thread
    // that started it.
    void cancel();

    // The request as first given, and the one in use after redirects.
    URLRequest* originalRequest() const { return original_.get(); }
    URLRequest* currentRequest() const { return current_.get(); }

    // Blocks the calling thread until the reply is complete (redirects are
    // followed) or failed. Answers the body (autoreleased; empty when the
    // reply had none) or nullptr with *error set. *response is set whenever a
    // reply arrived.
    static Data* sendSynchronousRequest(URLRequest* request, URLResponse** response, Error** error);

    // While set, every request fails at once with URLErrorNotConnectedToInternet,
    // as on a device without a network.
    static void setOffline(bool offline);
    static bool isOffline();

    // Ends every exchange in flight as cancelled (at once, or within a second
    // for a synchronous one), and every later one before it starts: for the
    // end of the process, whose last waits must not outlast a server that
    // does not answer.
    static void abortAllTransfers();

    // Seconds no exchange may outlast, whatever its request says (0, the
    // default: none). Lets a test see time-outs fire without waiting them out.
    static void setMaximumTimeout(double seconds);
    static double maximumTimeout();

    // PEM file of the certificate authorities https servers must chain to,
    // for every request that names none; empty (the default) uses the
    // system's store.
    static void setDefaultCAFile(std::string_view path);
    static std::string defaultCAFile();

    // The code (of kURLErrorDomain) a request fails with when libcurl ends
    // its transfer with `curlCode`.
    static long errorCodeForTransferResult(int curlCode);

    struct State;

private:
    friend struct State;
    void startHop();
    void onResponse(URLResponse* response);
    void onData(Data* data);
    void onRedirect(URLResponse* response, Data* body);
    void onFinish();
    void onFail(Error* error);
    void end();

    Ref<URLRequest> original_;
    Ref<URLRequest> current_;
    URLConnectionDelegate* delegate_ = nullptr;
    Ref<Object> delegateObject_;
    RunLoop* loop_ = nullptr;
    int closeHandler_ = 0;
    std::shared_ptr<State> state_;
    int redirects_ = 0;
    bool started_ = false;
    bool ended_ = false;
};

}  // namespace pf

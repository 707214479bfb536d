// The credentials sheet for a request that a server or proxy challenged: one
// sheet on screen at a time, later requests wait, and one answer serves every
// waiting request for the same host, port, scheme, realm and kind.
#pragma once

#include "platform/foundation/Object.h"

#include <functional>
#include <string>
#include <vector>

namespace kp {

class KP_NetHTTPRequest;

class KP_NetAuthenticationDialog : public pf::Object {
public:
    PF_CLASS(KP_NetAuthenticationDialog)
    enum Type { ServerCredentials = 0, ProxyCredentials = 1 };

    // What the sheet shows: its title, prompt, sections, field placeholders
    // and footer, as the view builds them.
    struct Form {
        std::string title, prompt, realm, footer;
        int sections = 1;
    };
    // Puts a sheet on screen and takes it away (the native view by default;
    // tests install their own). `shown` is the sheet being presented.
    struct Presenter {
        std::function<void(KP_NetAuthenticationDialog* shown)> present;
        std::function<void(KP_NetAuthenticationDialog* shown)> dismiss;
    };
    static void setPresenter(Presenter presenter);
    // Whether a presenter is installed, so a challenge has someone to answer
    // it (any thread).
    static bool canPresent();

    // Main thread only.
    static void presentAuthenticationDialogForRequest(KP_NetHTTPRequest* request);
    static KP_NetAuthenticationDialog* currentDialog();
    static size_t waitingRequestCount();

    KP_NetHTTPRequest* request() const { return request_.get(); }
    Type type() const { return type_; }
    Form form() const;

    // The buttons: the texts of the user name, password and domain fields.
    void loginWithCredentials(const std::string& user, const std::string& password, const std::string& domain);
    void cancelAuthentication();
    // Requests answered together with this sheet's (its own last).
    std::vector<pf::Ref<KP_NetHTTPRequest>> requestsRequiringTheseCredentials() const;

    // The view is gone: the next waiting request gets its sheet on the next turn.
    void viewDidDisappear();

private:
    void show();
    void dismiss();
    pf::Ref<KP_NetHTTPRequest> request_;
    Type type_ = ServerCredentials;
};

}  // namespace kp

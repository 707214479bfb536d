/*
 * Shows one credentials sheet at a time from a process-wide state: the current sheet, the queue
 * behind it and the presenter. A challenged request gets a sheet at once or joins the queue. Login
 * and cancel answer the sheet's request and its matches in the queue, then dismiss the sheet.
 * Dismissal has to end in viewDidDisappear, which frees the slot and posts the turn that opens the
 * next sheet. Only the presenter flag is atomic; the rest has no lock and relies on staying on the
 * main thread.
 */
#include "rewards/http/KP_NetAuthenticationDialog.h"

#include "platform/foundation/RunLoop.h"
#include "rewards/http/KP_NetHTTPRequest.h"

#include <algorithm>
#include <atomic>

namespace kp {

namespace {
struct DialogState {
    pf::Ref<KP_NetAuthenticationDialog> current;
    std::vector<pf::Ref<KP_NetHTTPRequest>> waiting;
    KP_NetAuthenticationDialog::Presenter presenter;
};
// Allocated once and never destroyed, so calls made while the process exits still find it.
DialogState& state() {
    static DialogState* s = new DialogState();
    return *s;
}
std::atomic<bool> gCanPresent{false};
}  // namespace

void KP_NetAuthenticationDialog::setPresenter(Presenter presenter) {
    // Read before the move below, which leaves `presenter.present` in an unspecified state.
    gCanPresent.store(static_cast<bool>(presenter.present));
    state().presenter = std::move(presenter);
}

bool KP_NetAuthenticationDialog::canPresent() { return gCanPresent.load(); }

KP_NetAuthenticationDialog* KP_NetAuthenticationDialog::currentDialog() { return state().current.get(); }

size_t KP_NetAuthenticationDialog::waitingRequestCount() { return state().waiting.size(); }

void KP_NetAuthenticationDialog::presentAuthenticationDialogForRequest(KP_NetHTTPRequest* request) {
    auto& s = state();
    if (s.current) {
        s.waiting.emplace_back(request);
        return;
    }
    auto dialog = pf::make<KP_NetAuthenticationDialog>();
    dialog->request_ = request;
    dialog->type_ = request->authenticationNeeded() == 2 ? ProxyCredentials : ServerCredentials;
    // Set before show(), so a challenge that arrives while the presenter runs is queued instead of
    // opening a second sheet.
    s.current = dialog;
    dialog->show();
}

KP_NetAuthenticationDialog::Form KP_NetAuthenticationDialog::form() const {
    Form f;
    bool proxy = type_ == ProxyCredentials;
    f.title = proxy ? request_->proxyHost() : (request_->url() ? request_->url()->host() : "");
    f.prompt = proxy ? "Login to this secure proxy server." : "Login to this secure server.";
    std::string scheme = proxy ? request_->proxyAuthenticationScheme() : request_->authenticationScheme();
    f.sections = scheme == "NTLM" ? 2 : 1;
    f.realm = request_->authenticationRealm();
    bool clear = request_->authenticationScheme() == "Basic" && request_->url() && request_->url()->scheme() != "https";
    f.footer = clear ? "Password will be sent in the clear." : "Password will be sent securely.";
    return f;
}

void KP_NetAuthenticationDialog::show() {
    if (state().presenter.present) state().presenter.present(this);
}

void KP_NetAuthenticationDialog::dismiss() {
    // viewDidDisappear drops the state's reference, which may be the last one; this one keeps the
    // object alive until the call returns.
    pf::Ref<KP_NetAuthenticationDialog> keep(this);
    if (state().presenter.dismiss)
        state().presenter.dismiss(this);
    else
        viewDidDisappear();
}

// Returns a separate list, so callers can erase from the queue while they walk it. A request
// without a URL matches no other, but the sheet's own is still added.
std::vector<pf::Ref<KP_NetHTTPRequest>> KP_NetAuthenticationDialog::requestsRequiringTheseCredentials() const {
    std::vector<pf::Ref<KP_NetHTTPRequest>> out;
    pf::URL* mine = request_->url();
    for (auto& r : state().waiting) {
        pf::URL* u = r->url();
        if (r->authenticationNeeded() != request_->authenticationNeeded() || !u || !mine) continue;
        if (u->host() != mine->host() || u->port() != mine->port() || u->scheme() != mine->scheme()) continue;
        if (r->authenticationRealm() != request_->authenticationRealm()) continue;
        out.push_back(r);
    }
    out.push_back(request_);
    return out;
}

void KP_NetAuthenticationDialog::loginWithCredentials(const std::string& user, const std::string& password,
                                                      const std::string& domain) {
    for (auto& r : requestsRequiringTheseCredentials()) {
        if (type_ == ProxyCredentials) {
            r->setProxyUsername(user);
            r->setProxyPassword(password);
            if (r->proxyAuthenticationScheme() == "NTLM") r->setProxyDomain(domain);
        } else {
            r->setUsername(user);
            r->setPassword(password);
            if (r->authenticationScheme() == "NTLM") r->setDomain(domain);
        }
        r->retryUsingSuppliedCredentials();
        // Does nothing for the sheet's own request unless it was queued as well. With A on screen
        // and B (matching) and C (another host) waiting, B and A are answered here and C gets the
        // next sheet.
        std::erase(state().waiting, r);
    }
    dismiss();
}

void KP_NetAuthenticationDialog::cancelAuthentication() {
    for (auto& r : requestsRequiringTheseCredentials()) {
        r->cancelAuthentication();
        std::erase(state().waiting, r);
    }
    dismiss();
}

void KP_NetAuthenticationDialog::viewDidDisappear() {
    pf::Ref<KP_NetAuthenticationDialog> keep(this);
    auto& s = state();
    // A late report from an earlier sheet must not clear the one now on screen.
    if (s.current.get() == this) s.current.reset();
    pf::RunLoop::main().post([] {
        auto& st = state();
        // Checked again because another sheet may have opened, or the queue emptied, before this
        // turn ran.
        if (st.current || st.waiting.empty()) return;
        pf::Ref<KP_NetHTTPRequest> next = st.waiting.front();
        st.waiting.erase(st.waiting.begin());
        presentAuthenticationDialogForRequest(next.get());
    });
}

}  // namespace kp

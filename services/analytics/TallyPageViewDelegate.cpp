/*
 * Inserts a proxy between a navigation bar and its delegate. Questions about a push or pop go
 * through ask, which hands back the old delegate's answer; notices go through tellAndCount, which
 * forwards the notice and then lets countPageView raise the session's count. A proxy keeps the
 * session that was current when it was made, so pages shown later still count there even after
 * another session has taken over.
 */
#include "services/analytics/TallyPageViewDelegate.h"

#include <mutex>
#include <vector>

#include "services/analytics/TallySession.h"
#include "services/analytics/TallyUtil.h"

namespace {

// The bars do not keep their delegates: the proxies live here.
std::mutex gPageViewLock;
// To be called with gPageViewLock held. The vector is left undestroyed, so the proxies outlast
// static destruction at exit.
std::vector<pf::Ref<TallyPageViewDelegate>>& proxies() {
    static auto* all = new std::vector<pf::Ref<TallyPageViewDelegate>>;
    return *all;
}

std::string text(const pf::Object* object) { return object ? object->description() : std::string("(null)"); }

}  // namespace

TallyPageViewDelegate* TallyPageViewDelegate::createDelegateOnTarget(pf::Object* target) {
    auto* bar = pf::cast<pf::NavigationBar>(target);
    if (!bar) return nullptr;
    pf::Ref<TallySession> session = TallySession::currentSession();
    // The old delegate is read before setDelegate replaces it. With no current session the proxy
    // still goes in and forwards, but counts nothing.
    auto proxy = pf::make<TallyPageViewDelegate>(session.get(), bar->delegate());
    bar->setDelegate(proxy.get());
    std::lock_guard<std::mutex> lock(gPageViewLock);
    proxies().push_back(proxy);
    return proxy.get();
}

// A delegate that is no pf::Object gives a null delegateObject_, so nothing here keeps it alive
// and its owner must keep it for as long as the proxy may call it.
TallyPageViewDelegate::TallyPageViewDelegate(TallySession* session, pf::NavigationBarDelegate* delegate)
    : delegate_(delegate), delegateObject_(dynamic_cast<pf::Object*>(delegate)), session_(session) {
    TallyUtil::debugLog("Tally: TallyPageViewDelegate session[%s] delegate[%s] created", text(session).c_str(),
                        text(delegateObject_.get()).c_str());
}

TallyPageViewDelegate::~TallyPageViewDelegate() = default;

TallySession* TallyPageViewDelegate::session() const { return session_.get(); }

void TallyPageViewDelegate::countPageView(pf::NavigationBar* bar) {
    TallyUtil::debugLog("Tally: Navigation View [%s]", text(bar).c_str());
    if (!session_) return;
    session_->maybeIncrementPageView();
    TallyUtil::debugLog("Tally: pageViewCount[%d]", static_cast<int>(session_->pageViewCount()));
}

bool TallyPageViewDelegate::ask(ShouldMessage message, pf::NavigationBar* bar, pf::NavigationItem* item) {
    // Changed by a returned answer alone, so a delegate that throws leaves the push or pop
    // permitted.
    bool answer = true;
    tallyGuard([&] {
        TallyUtil::debugLog("Tally: TallyPageViewDelegate [%s] [%s]", text(bar).c_str(), text(item).c_str());
        if (delegate_) answer = (delegate_->*message)(bar, item);
    });
    return answer;
}

void TallyPageViewDelegate::tellAndCount(DidMessage message, pf::NavigationBar* bar, pf::NavigationItem* item) {
    tallyGuard([&] {
        TallyUtil::debugLog("Tally: TallyPageViewDelegate [%s] [%s]", text(bar).c_str(), text(item).c_str());
        if (delegate_) (delegate_->*message)(bar, item);
        // Inside the same guard as the notice: if the delegate throws, this is skipped and the
        // page is not counted.
        countPageView(bar);
    });
}

bool TallyPageViewDelegate::navigationBarShouldPushItem(pf::NavigationBar* bar, pf::NavigationItem* item) {
    return ask(&pf::NavigationBarDelegate::navigationBarShouldPushItem, bar, item);
}

void TallyPageViewDelegate::navigationBarDidPushItem(pf::NavigationBar* bar, pf::NavigationItem* item) {
    tellAndCount(&pf::NavigationBarDelegate::navigationBarDidPushItem, bar, item);
}

bool TallyPageViewDelegate::navigationBarShouldPopItem(pf::NavigationBar* bar, pf::NavigationItem* item) {
    return ask(&pf::NavigationBarDelegate::navigationBarShouldPopItem, bar, item);
}

void TallyPageViewDelegate::navigationBarDidPopItem(pf::NavigationBar* bar, pf::NavigationItem* item) {
    tellAndCount(&pf::NavigationBarDelegate::navigationBarDidPopItem, bar, item);
}

// Counts page views without changes to the application's screens: put in as
// a navigation bar's delegate, it hands each of the bar's messages to the
// bar's own delegate first, then counts a page view in its session when an
// item has been pushed or popped (another page is shown). Nothing thrown
// inside reaches the bar.
#pragma once

#include "platform/foundation/Object.h"
#include "platform/ui/NavigationBar.h"

class TallySession;

class TallyPageViewDelegate : public pf::Object, public pf::NavigationBarDelegate {
public:
    PF_CLASS(TallyPageViewDelegate)
    // On a navigation bar: a proxy counting into the current session becomes
    // its delegate (keeping the one it had) and stays for the rest of the
    // process. Any other object is left alone: nullptr.
    static TallyPageViewDelegate* createDelegateOnTarget(pf::Object* target);

    TallyPageViewDelegate(TallySession* session, pf::NavigationBarDelegate* delegate);
    ~TallyPageViewDelegate() override;

    // The bar's delegate from before, or nullptr.
    pf::NavigationBarDelegate* delegate() const { return delegate_; }
    TallySession* session() const;

    bool navigationBarShouldPushItem(pf::NavigationBar* bar, pf::NavigationItem* item) override;
    void navigationBarDidPushItem(pf::NavigationBar* bar, pf::NavigationItem* item) override;
    bool navigationBarShouldPopItem(pf::NavigationBar* bar, pf::NavigationItem* item) override;
    void navigationBarDidPopItem(pf::NavigationBar* bar, pf::NavigationItem* item) override;

private:
    using ShouldMessage = bool (pf::NavigationBarDelegate::*)(pf::NavigationBar*, pf::NavigationItem*);
    using DidMessage = void (pf::NavigationBarDelegate::*)(pf::NavigationBar*, pf::NavigationItem*);
    // The bar's delegate's answer (true without one, or when it threw).
    bool ask(ShouldMessage message, pf::NavigationBar* bar, pf::NavigationItem* item);
    // The bar's delegate told, then a page view counted.
    void tellAndCount(DidMessage message, pf::NavigationBar* bar, pf::NavigationItem* item);
    void countPageView(pf::NavigationBar* bar);

    pf::NavigationBarDelegate* delegate_;
    pf::Ref<pf::Object> delegateObject_;  // the delegate, held when it is an object
    pf::Ref<TallySession> session_;
};

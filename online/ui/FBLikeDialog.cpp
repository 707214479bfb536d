/*
 * Leads the player through two web pages, the product's and then the maker's, and turns a like
 * reported by a page into an opened stage. likeDialog notes the requested page in a process-wide
 * kind, and dialogDidCancel reads it to decide whether closing ends the flow or leads on to the
 * maker's page. The web view callbacks catch the report, notice the end of a sign-in and pass over
 * interrupted loads. The stage select is looked up afresh at each use and may be absent.
 */
#include "online/ui/FBLikeDialog.h"

#include <vector>

#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "framework/state/globalData.h"
#include "online/ui/LikeViewController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "social/FacebookService.h"

namespace {

int gLikePageKind = FBLikeDialog::kProductPage;

V15EventTarget* stageSelect() { return V15ETMgr::sharedMgr()->getET(kETStageSelect); }

}  // namespace

std::string FBLikeDialog::productPageURL() { return fbservice::productPageURL(); }

std::string FBLikeDialog::makerPageURL() { return LikeViewController::makerURL(kMakerPagePath); }

int FBLikeDialog::likePageKind() { return gLikePageKind; }

FBLikeDialog* FBLikeDialog::likeDialog(const std::string& url) {
    if (url == productPageURL())
        gLikePageKind = kProductPage;
    else if (url == makerPageURL())
        gLikePageKind = kMakerPage;
    return pf::autoreleased<FBLikeDialog>(url, nullptr);
}

FBLikeDialog::FBLikeDialog(std::string url, pf::Dictionary* params) : FBDialog(std::move(url), params, nullptr) {}

void FBLikeDialog::showAlert(const std::string& message) {
    // The alert does not keep its delegate: the dialog stays until it is answered.
    if (!alertShown_) {
        // The flag pairs one retain with one autorelease, however many alerts go up before the
        // first answer.
        alertShown_ = true;
        retain();
    }
    pf::AlertView::show("", message, "OK", {}, this);
}

void FBLikeDialog::alertViewClickedButtonAtIndex(pf::AlertView*, int) {
    if (superview()) removeFromSuperview();
    if (alertShown_) {
        alertShown_ = false;
        // Not a plain release, for this method is still running on the object that may lose its
        // last reference.
        autorelease();
    }
}

bool FBLikeDialog::webViewShouldStartLoadWithRequest(pf::WebView*, pf::URLRequest* request, pf::WebViewNavigationType) {
    if (!request || !request->url()) return true;
    const std::vector<std::string> parts = LikeViewController::urlParts(request->url()->absoluteString());
    // "myapp:myfunction:0" splits into "myapp", "myfunction" and "0". Every URL of the myapp
    // scheme gets false, since it is a message and not a page to load.
    if (parts.size() == 1 || parts[0] != "myapp") return true;
    // "myapp:myfunction:0": the like was given.
    if (parts[1] != "myfunction" || parts.size() < 3 || parts[2] != "0") return false;
    // The state is set first because the screen re-reads its locks in the call below.
    globalData::sharedClass()->setMenuState(LikeViewController::kLikeSlot, true);
    V15EventTarget* screen = stageSelect();
    if (auto* former = dynamic_cast<LikeDialogScreen*>(screen))
        former->imageSetting();
    else if (auto* current = dynamic_cast<StageLockListener*>(screen))
        current->stageLockSetting();
    return false;
}

void FBLikeDialog::webViewDidFinishLoad(pf::WebView* webView) {
    if (isDismissed()) return;
    // Leaving the window can drop the last outside reference while this method still runs.
    pf::Ref<FBLikeDialog> keep(this);
    FBDialog::webViewDidFinishLoad(webView);
    pf::logf("finish load - %s", pf::loggableURL(loadingURL()).c_str());
    pf::logf("title - %s", title().c_str());
    if (title() != kSignInEndTitle) return;
    // The service's sign-in has ended: the like goes on on the maker's page.
    pf::UserDefaults::standard().setObject(pf::String::create("login"), "FaceBookState");
    // The base version is called on purpose: while the kind is the product's page, the override
    // below would open the maker's page itself, and a second one would follow here.
    FBDialog::dialogDidCancel(productPageURL());
    removeFromSuperview();
    likeDialog(makerPageURL())->show();
}

void FBLikeDialog::webViewDidFailLoadWithError(pf::WebView* webView, pf::Error* error) {
    // A navigation refused above, such as a myapp URL, can come back as one of these codes and
    // must not count as a failed page.
    if (error && (error->code() == pf::URLErrorCancelled || error->code() == kWebKitFrameLoadInterrupted)) return;
    FBDialog::webViewDidFailLoadWithError(webView, error);
    pf::logf("error");
}

void FBLikeDialog::dialogDidSucceed(const std::string&) {
    FBDialog::dialogDidSucceed(productPageURL());
    pf::logf("FBLikeDialog: succeeded");
}

void FBLikeDialog::dialogDidCancel(const std::string&) {
    // Without this, a cancel arriving after the dismissal could open one more maker's page.
    if (isDismissed()) return;
    pf::Ref<FBLikeDialog> keep(this);
    if (V15EventTarget* screen = stageSelect()) {
        screen->setIsTouchEnabled(true);
        if (auto* former = dynamic_cast<LikeDialogScreen*>(screen)) former->setScrollEnabled(true);
    }
    if (likePageKind() == kMakerPage) {
        FBDialog::dialogDidCancel(makerPageURL());
        return;
    }
    // Closing the product's page leads on to the maker's page.
    FBDialog::dialogDidCancel(productPageURL());
    likeDialog(makerPageURL())->show();
}

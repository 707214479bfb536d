/*
 * Builds a card for one collection entry and, on request, posts its picture to Facebook. The
 * factory stores the page offset and the entry for later touches and posts, then adds sprites and
 * labels. A touch on the post button starts a download whose callbacks gather the bytes, decode
 * them and hand the image to the Facebook manager; apiWillSuccess or apiWillFail then takes the
 * activity indicator down. That indicator doubles as the busy flag, so it goes up before the
 * download begins. Closing runs through a slide action that ends in closePopup, which lets go of
 * children, parent and delegates.
 */
#include "online/ui/CollectionRoomPopup.h"

#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/labels/CCLabelTTF.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/fx/CCRenderTexture.h"
#include "framework/state/CollectionEntry.h"
#include "online/ui/PageTouch.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/ui/AlertView.h"

namespace {
constexpr float kPictureBox = 140;

// A null entry, an index past the end or an element that is not a string gives "", so callers can
// treat a short entry as one with missing text.
std::string stringAt(pf::Array* entry, size_t element) {
    if (!entry || element >= entry->count()) return {};
    auto* s = pf::cast<pf::String>(entry->objectAtIndex(element));
    return s ? s->str() : std::string();
}

CCSprite* addFrame(CCNode* parent, const char* frame, CGPoint position, int tag = -1) {
    CCSprite* sprite = CCSprite::spriteWithSpriteFrameName(frame);
    if (!sprite) return nullptr;
    sprite->setPosition(position);
    parent->addChild(sprite, 0, tag);
    return sprite;
}
}  // namespace

CollectionRoomPopup::CollectionRoomPopup() {
    setIsTouchEnabled(true);
    // Starting at scale 0 lets the card grow to full size over a tenth of a second.
    setScale(0);
    runAction(CCScaleTo::actionWithDuration(0.1f, 1.0f));
    facebookManager_ = FaceBookManager::sharedManager();
    // The newest card takes over the manager's results. The destructor and closePopup therefore
    // clear the delegate only while it is still this card.
    if (facebookManager_) facebookManager_->setDelegate(this);
    downloadedImageData_ = pf::Data::create();
}

CollectionRoomPopup::~CollectionRoomPopup() {
    // The connection calls back into this object, so it is cancelled before the memory goes.
    if (connection_) connection_->cancel();
    if (FaceBookManager::sharedManager() == facebookManager_ && facebookManager_ &&
        facebookManager_->delegate() == this)
        facebookManager_->setDelegate(nullptr);
}

// The delegate is told before the children are built. The popup comes back autoreleased and
// without a parent, so the caller has to add it to a node to keep it.
CollectionRoomPopup* CollectionRoomPopup::popupWithCollectionData(pf::Array* entry, kspopupProtocol* delegate,
                                                                  CGPoint currentScrollPoint) {
    CollectionRoomPopup* popup = pf::autoreleaseNew(new CollectionRoomPopup());
    popup->setDelegate(delegate);
    if (delegate) delegate->popupWillShown();
    popup->setCurrentPagePoint(currentScrollPoint);
    popup->setCollectionData(entry);
    popup->makeBaseNode();
    popup->addCollectionSprite(stringAt(entry, CollectionEntry::kFrame));
    popup->addDescription(stringAt(entry, CollectionEntry::kText));
    popup->addTitle(stringAt(entry, CollectionEntry::kTitle));
    return popup;
}

void CollectionRoomPopup::makeBaseNode() {
    // The frames share z-order 0, so the background is added first to stay beneath the others.
    addFrame(this, "ks_collection_fbpoppup_bg.png", CGPointMake(245, 161));
    addFrame(this, "ks_collection_fbpoppup_flag.png", CGPointMake(67, 289), kFlagTag);
    addFrame(this, "ks_collection_fbpoppup_post.png", CGPointMake(251, 51), kPostTag);
    addFrame(this, "ks_collection_fbpoppup_x0.png", CGPointMake(456, 297), kCloseTag);
}

// Height is fitted first and the width is then tested at that scale, so the stricter side wins.
// For 200 x 280 the height gives 0.5 and the width becomes 100, which fits; for 560 x 280 the
// width would still be 280, so the scale drops to 140 / 560 = 0.25. Smaller pictures are not
// enlarged.
float CollectionRoomPopup::fitScale(CGSize size) {
    float scale = 1;
    if (size.height > kPictureBox) scale = kPictureBox / size.height;
    if (size.width * scale > kPictureBox) scale = kPictureBox / size.width;
    return scale;
}

void CollectionRoomPopup::addCollectionSprite(const std::string& frame) {
    CCSprite* picture = frame.empty() ? nullptr : CCSprite::spriteWithSpriteFrameName(frame);
    if (!picture) {
        pf::logf("CollectionRoomPopup :: no picture \"%s\"", frame.c_str());
        return;
    }
    // One frame stands ten points higher than the others.
    picture->setPosition(CGPointMake(127, frame == "ks_collect2_3.png" ? 175 : 165));
    picture->setScale(fitScale(picture->contentSize()));
    addChild(picture);
}

std::string CollectionRoomPopup::lineBreaks(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Looks one character ahead, and the extra ++i skips the "n". A backslash at the very end
        // or before another character is kept as it is.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void CollectionRoomPopup::addDescription(const std::string& text) {
    const std::string shown = lineBreaks(text);
    // Starts at one line and adds one per break; the box then gets a spare line. Two breaks give 3
    // lines and a height of 4 * 14 = 56 points.
    int lines = 1;
    for (char c : shown) lines += c == '\n';
    CCLabelTTF* label = CCLabelTTF::labelWithString(shown, CGSizeMake(200, (lines + 1) * 14.0f), pf::TextAlignmentLeft,
                                                    pf::LineBreakModeClip, "Helvetica-Bold", 14);
    if (!label) return;
    label->setPosition(CGPointMake(338, 159));
    label->setColor(ccc3(111, 68, 30));
    addChild(label);
}

void CollectionRoomPopup::addTitle(const std::string& text) {
    CCLabelTTF* label =
        CCLabelTTF::labelWithString(text, CGSizeMake(200, 30), pf::TextAlignmentCenter, "Helvetica-Bold", 21);
    if (!label) return;
    label->setPosition(CGPointMake(307, 228));
    addChild(label);
}

void CollectionRoomPopup::fadeOutPopup() {
    // Without this flag a second touch during the slide would start another one and run closePopup
    // again.
    if (closing_) return;
    closing_ = true;
    runAction(
        CCSequence::actions({CCMoveBy::actionWithDuration(0.2f, CGPointMake(0, -320)),
                             CCCallFunc::actionWithTarget(this, callfunc_selector(CollectionRoomPopup::closePopup))}));
}

void CollectionRoomPopup::closePopup() {
    // Leaving the parent may drop the last reference while members are still needed below, so a
    // local one holds the card until return.
    pf::Ref<CollectionRoomPopup> keep(this);
    removeAllChildrenWithCleanup(true);
    if (parent()) removeFromParentAndCleanup(true);
    if (kspopupProtocol* d = delegate_) {
        // Cleared before the call, so a delegate that closes the card again is not told twice.
        delegate_ = nullptr;
        d->popupWillDisappear(true);
    }
    if (facebookManager_ && facebookManager_->delegate() == this) facebookManager_->setDelegate(nullptr);
}

// ---------------------------------------------------------------- posting

std::string CollectionRoomPopup::pictureURL(const std::string& frame) {
    const std::string base = pf::ServiceDirectory::shared().baseURLString("Pictures");
    // Nothing is put between the two parts, so the base has to end with its own slash.
    return base.empty() || frame.empty() ? std::string() : base + frame;
}

void CollectionRoomPopup::postToFaceBook() {
    if (isPosting()) return;
    Facebook* facebook = facebookManager_ ? facebookManager_->facebook() : nullptr;
    if (!facebook) {
        apiWillFail(FaceBookManager::kAPIGraphUserPhotosPost);
        return;
    }
    // Without a session only the sign-in starts. This call records nothing to resume.
    if (!facebook->isSessionValid()) {
        facebook->authorize({"read_stream", "publish_stream", "offline_access"});
        return;
    }
    // From here on the post button is ignored until stopActiityIndicator runs.
    makeActivityIndicator();
    pf::URL* url = pf::URL::URLWithString(pictureURL(stringAt(collectionData_, CollectionEntry::kFrame)));
    pf::URLRequest* request =
        url ? pf::URLRequest::requestWithURL(url, pf::URLRequestCachePolicy::UseProtocolCachePolicy, kDownloadTimeout)
            : nullptr;
    // The limit is 4 << 20 = 4194304 bytes.
    if (request) request->setMaximumBodyLength(kDownloadMaxBytes);
    // Buffer and status are reset before the connection starts, so an earlier attempt leaves
    // nothing behind.
    downloadedImageData_ = pf::Data::create();
    downloadStatus_ = 0;
    connection_ = request ? pf::URLConnection::connectionWithRequest(request, this) : nullptr;
    if (!connection_) apiWillFail(FaceBookManager::kAPIGraphUserPhotosPost);
}

void CollectionRoomPopup::connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse* response) {
    // Bytes gathered before this response are discarded. A null response leaves status 0, which
    // the finish handler does not count as an error.
    downloadedImageData_->setLength(0);
    downloadStatus_ = response ? response->statusCode() : 0;
}

void CollectionRoomPopup::connectionDidReceiveData(pf::URLConnection*, pf::Data* data) {
    downloadedImageData_->appendData(data);
}

void CollectionRoomPopup::connectionDidFailWithError(pf::URLConnection*, pf::Error* error) {
    pf::Ref<CollectionRoomPopup> keep(this);
    pf::logf("CollectionRoomPopup :: picture download failed: %s", error ? error->localizedDescription().c_str() : "");
    connection_ = nullptr;
    downloadedImageData_ = pf::Data::create();
    apiWillFail(FaceBookManager::kAPIGraphUserPhotosPost);
}

void CollectionRoomPopup::connectionDidFinishLoading(pf::URLConnection*) {
    pf::Ref<CollectionRoomPopup> keep(this);
    connection_ = nullptr;
    // The bytes move to a local and the member gets a fresh buffer, so the card does not hold on
    // to the picture after posting.
    pf::Ref<pf::Data> bytes = downloadedImageData_;
    downloadedImageData_ = pf::Data::create();
    // A missing picture or one that does not decode is not posted.
    std::string why;
    // A status of 400 or more is refused before decoding, so an error page is not taken for a
    // picture.
    pf::Image* image =
        downloadStatus_ < 400 ? pf::Image::imageWithData(bytes->bytes(), bytes->length(), &why) : nullptr;
    if (!image) {
        pf::logf("CollectionRoomPopup :: the picture could not be read (status %d) %s", downloadStatus_, why.c_str());
        apiWillFail(FaceBookManager::kAPIGraphUserPhotosPost);
        return;
    }
    sendToFaceBook(image);
}

// The current shared manager is preferred to the one stored at construction. Title and text are
// read only now, so the entry has to outlive the download.
void CollectionRoomPopup::sendToFaceBook(pf::Image* image) {
    FaceBookManager* manager = FaceBookManager::sharedManager() ? FaceBookManager::sharedManager() : facebookManager_;
    if (!manager) return;
    manager->apiGraphUserPhotosPost(image, stringAt(collectionData_, CollectionEntry::kTitle),
                                    stringAt(collectionData_, CollectionEntry::kText));
}

void CollectionRoomPopup::apiWillSuccess(int) {
    stopActiityIndicator();
    pf::AlertView::show("Facebook post successful", "Tell you friends about Kesklunge!", "OK", {}, nullptr);
}

void CollectionRoomPopup::apiWillFail(int) {
    stopActiityIndicator();
    pf::AlertView::show("Post unsuccessful", "Please try again!", "OK", {}, nullptr);
}

void CollectionRoomPopup::makeActivityIndicator() {
    stopActiityIndicator();
    activityIndicatorView_ = pf::make<pf::ActivityIndicatorView>(pf::ActivityIndicatorView::StyleWhiteLarge);
    activityIndicatorView_->sizeToFit();
    activityIndicatorView_->setCenter(CGPointMake(240, 160));
    activityIndicatorView_->setHidesWhenStopped(true);
    if (EAGLView* view = CCDirector::sharedDirector()->openGLView()) view->addSubview(activityIndicatorView_.get());
    activityIndicatorView_->startAnimating();
}

void CollectionRoomPopup::stopActiityIndicator() {
    // With no indicator this does nothing, so callers need not check first. Clearing the reference
    // below is what turns isPosting() false.
    if (!activityIndicatorView_) return;
    activityIndicatorView_->stopAnimating();
    activityIndicatorView_->removeFromSuperview();
    activityIndicatorView_ = nullptr;
}

void CollectionRoomPopup::onExit() {
    CCLayer::onExit();
    // The indicator is a subview of the GL view and not a child node, so leaving the scene would
    // not remove it by itself.
    stopActiityIndicator();
}

pf::Image* CollectionRoomPopup::convertSpriteToImage(CCSprite* sprite) {
    if (!sprite) return nullptr;
    const CGPoint anchor = sprite->anchorPoint();
    const CGPoint position = sprite->position();
    const CGSize size = sprite->contentSize();
    // Drawn from the texture's corner, wherever the sprite stands in its parent.
    sprite->setAnchorPoint(CGPointZero);
    sprite->setPosition(CGPointZero);
    // Fractions are cut off: a width of 56.7 gives a texture 56 wide.
    CCRenderTexture* target =
        CCRenderTexture::renderTextureWithWidth(static_cast<int>(size.width), static_cast<int>(size.height));
    pf::Data* png = nullptr;
    if (target) {
        target->begin();
        sprite->visit();
        target->end();
        png = target->getUIImageAsDataFromBuffer(1);
    }
    // Put back even when no render target could be made, so the caller's sprite keeps its place.
    sprite->setAnchorPoint(anchor);
    sprite->setPosition(position);
    return png ? pf::Image::imageWithData(png->bytes(), png->length()) : nullptr;
}

bool CollectionRoomPopup::isTouchInside(CCNode* node, pf::Touch* touch) const {
    return online::isTouchInsideOnPage(node, touch, currentPagePoint_);
}

void CollectionRoomPopup::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    for (pf::Touch* touch : touches) {
        // Close is tested first, so a touch that lies in both buttons closes the card.
        if (isTouchInside(getChildByTag(kCloseTag), touch))
            fadeOutPopup();
        else if (isTouchInside(getChildByTag(kPostTag), touch) && !isPosting())
            postToFaceBook();
    }
}

// The card of an owned collection item, opened over the collection room: the
// item's picture, title and description, a close button and a post button.
// The card sits on the room's scrolled page, so touch x is reduced by the page
// offset it opened at.
#pragma once

#include <string>

#include "engine/core/nodes/CCLayer.h"
#include "framework/popupET.h"
#include "online/ui/FaceBookManager.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Controls.h"

class CCSprite;

// Posting fetches the item's picture from the maker's file server
// ("Pictures" service, by frame name) and uploads it with the title and
// description through the Facebook manager; one post at a time.
class CollectionRoomPopup : public CCLayer, public ksfacebookProtocol, public pf::URLConnectionDelegate {
public:
    PF_CLASS(CollectionRoomPopup)
    enum { kCloseTag = 10, kPostTag = 11, kFlagTag = 12 };

    static constexpr double kDownloadTimeout = 30;
    // A collection picture.
    static constexpr uint64_t kDownloadMaxBytes = 4u << 20;

    CollectionRoomPopup();
    ~CollectionRoomPopup() override;
    // The delegate hears popupWillShown now and popupWillDisappear(true) at close.
    static CollectionRoomPopup* popupWithCollectionData(pf::Array* entry, kspopupProtocol* delegate,
                                                        CGPoint currentScrollPoint);

    kspopupProtocol* delegate() const { return delegate_; }
    void setDelegate(kspopupProtocol* d) { delegate_ = d; }
    CGPoint currentPagePoint() const { return currentPagePoint_; }
    void setCurrentPagePoint(CGPoint p) { currentPagePoint_ = p; }
    pf::Array* collectionData() const { return collectionData_; }
    void setCollectionData(pf::Array* entry) { collectionData_ = entry; }

    void makeBaseNode();
    // The picture by its frame name, fitted into 140 x 140 points; none when the frame is missing.
    void addCollectionSprite(const std::string& frame);
    void addDescription(const std::string& text);
    void addTitle(const std::string& text);
    // Slides down out of sight, then closes.
    void fadeOutPopup();
    void closePopup();
    // Signs in when there is no session; else downloads the picture and posts it.
    void postToFaceBook();
    void sendToFaceBook(pf::Image* image);
    void apiWillSuccess(int apiCall) override;
    void apiWillFail(int apiCall) override;
    void makeActivityIndicator();
    void stopActiityIndicator();
    void onExit() override;
    // A post is under way (the post button is ignored meanwhile).
    bool isPosting() const { return activityIndicatorView_ != nullptr; }
    pf::ActivityIndicatorView* activityIndicatorView() const { return activityIndicatorView_.get(); }
    // The picture's address on the file server ("" offline).
    static std::string pictureURL(const std::string& frame);
    // The sprite drawn through a render texture of its size into an image.
    static pf::Image* convertSpriteToImage(CCSprite* sprite);

    void connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse* response) override;
    void connectionDidReceiveData(pf::URLConnection*, pf::Data* data) override;
    void connectionDidFailWithError(pf::URLConnection*, pf::Error* error) override;
    void connectionDidFinishLoading(pf::URLConnection*) override;

    bool isTouchInside(CCNode* node, pf::Touch* touch) const;
    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

    // The two characters backslash and "n" made into line breaks.
    static std::string lineBreaks(const std::string& text);
    // Scale that fits a picture of that size into 140 x 140 points (1 when it fits).
    static float fitScale(CGSize size);

private:
    kspopupProtocol* delegate_ = nullptr;  // not retained
    CGPoint currentPagePoint_ = CGPointZero;
    pf::Array* collectionData_ = nullptr;  // not retained: the room's slot holds it
    bool closing_ = false;
    FaceBookManager* facebookManager_ = nullptr;  // the application's; lives for the process
    pf::Ref<pf::ActivityIndicatorView> activityIndicatorView_;
    pf::Ref<pf::URLConnection> connection_;
    pf::Ref<pf::Data> downloadedImageData_;
    int downloadStatus_ = 0;
};

// One post for the "feed" dialog: name text and link, description, image and
// its link, and one titled property. The texts come from the bundle's
// "feed.plist", an array with one dictionary per feed index (stage - 1; 5 also
// for the endless mode).
#pragma once

#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class FBFeedObject : public pf::Object {
public:
    PF_CLASS(FBFeedObject)
    // Empty texts, then the entries of "feed.plist".
    FBFeedObject();
    FBFeedObject(std::string ptMessage, std::string nameText, std::string nameHref, std::string desText,
                 std::string imgSrc, std::string imgHref, std::string propertyTitle, std::string propertyText,
                 std::string propertyHref);

    void initFeedDataFromPlist();
    // The texts of that entry; an index out of range only logs "feed index range exception".
    void setFeedDataWithFeedIndex(long index);
    // Each key present replaces its text; absent keys keep theirs.
    void initWithFeedDictionary(const pf::Dictionary* feed);
    void setFeedNameText(const std::string& text) { name_text = text; }
    // "name", "link", "description", "picture" and "caption" (a blank).
    pf::Dictionary* params() const;
    // The post as one JSON object text (values as they are).
    std::string fbFeedString() const;

    const std::string& promptMessage() const { return promptMessage_; }
    const std::string& nameText() const { return name_text; }
    pf::Array* feedArray() const { return feedArray_.get(); }

private:
    std::string promptMessage_;
    std::string name_text;
    std::string name_href;
    std::string des_text;
    std::string img_src;
    std::string img_href;
    std::string property_title;
    std::string property_text;
    std::string property_href;
    pf::Ref<pf::Array> feedArray_;
};

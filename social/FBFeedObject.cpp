/*
 * Holds the texts of one feed post and turns them into dialog parameters or a JSON text. The
 * default constructor loads the plist array, setFeedDataWithFeedIndex copies one of its entries
 * over the fields, and params() or fbFeedString() then read those fields. The constructor with
 * texts fills the fields directly and leaves feedArray_ null, so choosing by index changes nothing
 * until initFeedDataFromPlist has run.
 */
#include "social/FBFeedObject.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

FBFeedObject::FBFeedObject() { initFeedDataFromPlist(); }

FBFeedObject::FBFeedObject(std::string ptMessage, std::string nameText, std::string nameHref, std::string desText,
                           std::string imgSrc, std::string imgHref, std::string propertyTitle, std::string propertyText,
                           std::string propertyHref)
    : promptMessage_(std::move(ptMessage)),
      name_text(std::move(nameText)),
      name_href(std::move(nameHref)),
      des_text(std::move(desText)),
      img_src(std::move(imgSrc)),
      img_href(std::move(imgHref)),
      property_title(std::move(propertyTitle)),
      property_text(std::move(propertyText)),
      property_href(std::move(propertyHref)) {}

void FBFeedObject::initFeedDataFromPlist() {
    const std::string path = pf::Bundle::main().pathForResource("feed", "plist");
    // Without the resource feedArray_ stays null, which setFeedDataWithFeedIndex handles like an
    // index out of range.
    feedArray_ = path.empty() ? nullptr : pf::Array::arrayWithContentsOfFile(path);
}

void FBFeedObject::setFeedDataWithFeedIndex(long index) {
    // With three entries, 0 to 2 pass, while -1 and 3 are logged and leave the current texts
    // untouched.
    if (!feedArray_ || index < 0 || static_cast<size_t>(index) >= feedArray_->count()) {
        pf::logf("feed index range exception");
        return;
    }
    initWithFeedDictionary(pf::cast<pf::Dictionary>(feedArray_->objectAtIndex(static_cast<size_t>(index))));
}

void FBFeedObject::initWithFeedDictionary(const pf::Dictionary* feed) {
    if (!feed) return;
    // Pairs each plist key with the member it fills. name_text has no key here, so a name set
    // earlier survives a change of index.
    const std::pair<const char*, std::string*> fields[] = {
        {"ptMessage", &promptMessage_},   {"nameHref", &name_href},
        {"desText", &des_text},           {"imgSrc", &img_src},
        {"imgHref", &img_href},           {"propertyTitle", &property_title},
        {"propertyText", &property_text}, {"propertyHref", &property_href},
    };
    for (const auto& [key, field] : fields)
        if (pf::String* value = feed->stringForKey(key)) *field = value->str();
}

pf::Dictionary* FBFeedObject::params() const {
    pf::Dictionary* p = pf::Dictionary::create();
    p->setObject(pf::String::create(name_text), "name");
    p->setObject(pf::String::create(name_href), "link");
    p->setObject(pf::String::create(des_text), "description");
    // The image link and the property texts get no key here; only fbFeedString() carries them.
    p->setObject(pf::String::create(img_src), "picture");
    p->setObject(pf::String::create(" "), "caption");
    return p;
}

// property_title becomes a key, not a value: title "Play" with text "Now" gives
// "properties":{"Play":{"text":"Now",...}}.
std::string FBFeedObject::fbFeedString() const {
    return "{\"name\":\"" + name_text + "\",\"href\":\"" + name_href + "\",\"description\":\"" + des_text +
           "\",\"media\":[{\"type\":\"image\",\"src\":\"" + img_src + "\",\"href\":\"" + img_href +
           "\"}],\"properties\":{\"" + property_title + "\":{\"text\":\"" + property_text + "\",\"href\":\"" +
           property_href + "\"}}}";
}

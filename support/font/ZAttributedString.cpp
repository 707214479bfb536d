/*
 * Pairs a string with attribute runs and hands both to the shared layout code for measuring or
 * drawing. Construction puts the runs into the form that layout expects, sorted and starting at
 * index 0, so the size and draw methods pass them on without checking again. Shorter overloads
 * fill in defaults, namely word wrap, left alignment and unlimited lines, and end in one full
 * measuring or drawing call.
 */
#include "support/font/ZAttributedString.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "support/font/TTFStringDrawing.h"

const char* const ZFontAttributeName = "ZFontAttributeName";
const char* const ZForegroundColorAttributeName = "ZForegroundColorAttributeName";
const char* const ZBackgroundColorAttributeName = "ZBackgroundColorAttributeName";
const char* const ZUnderlineStyleAttributeName = "ZUnderlineStyleAttributeName";

// Null attributes become an empty dictionary, so a run can be built without any styling.
ZAttributeRun::ZAttributeRun(size_t index, pf::Dictionary* attributes)
    : index_(index), attributes_(attributes ? attributes : pf::Dictionary::create()) {}

ZAttributeRun* ZAttributeRun::attributeRunWithIndex(size_t index, pf::Dictionary* attributes) {
    return pf::autoreleased<ZAttributeRun>(index, attributes);
}

// A single run at index 0 styles the whole string, and null attributes are dealt with by the run's
// own constructor.
ZAttributedString::ZAttributedString(pf::String* string, pf::Dictionary* attributes)
    : ZAttributedString(string, std::vector<ZAttributeRun*>{ZAttributeRun::attributeRunWithIndex(0, attributes)}) {}

ZAttributedString::ZAttributedString(pf::String* string, const std::vector<ZAttributeRun*>& runs)
    : string_(string ? string : pf::String::create()), runs_(pf::make<pf::Array>()) {
    // Null entries are dropped here because the sort below dereferences each pointer.
    std::vector<ZAttributeRun*> sorted;
    for (ZAttributeRun* r : runs)
        if (r) sorted.push_back(r);
    // The sort is stable, so runs sharing an index keep the caller's order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ZAttributeRun* a, const ZAttributeRun* b) { return a->index() < b->index(); });
    // Text ahead of the first run takes that run's attributes: runs given at 9 and 5 end up as 0,
    // 5, 9, with 0 styled like 5. With no runs left, a single unstyled run at 0 is added.
    if (sorted.empty() || sorted.front()->index() != 0)
        runs_->addObject(ZAttributeRun::attributeRunWithIndex(
            0, sorted.empty() ? nullptr : pf::Dictionary::dictionaryWithDictionary(sorted.front()->attributes())));
    for (ZAttributeRun* r : sorted) runs_->addObject(r);
}

ZAttributedString* ZAttributedString::attributedStringWithString(pf::String* string, pf::Dictionary* attributes) {
    return pf::autoreleased<ZAttributedString>(string, attributes);
}

ZAttributedString* ZAttributedString::attributedStringWithString(pf::String* string,
                                                                 const std::vector<ZAttributeRun*>& runs) {
    return pf::autoreleased<ZAttributedString>(string, runs);
}

// Measures a single line with no width limit; a result of 10.2 by 14.5 is reported as 11 by 15.
CGSize ZAttributedString::size() const {
    return roundedUpTextSize(layoutText(false, string_, runs_, kUnlimitedTextExtent, kUnlimitedTextExtent, 1,
                                        pf::LineBreakModeClip, pf::TextAlignmentLeft, false));
}

CGSize ZAttributedString::sizeConstrainedToSize(CGSize size) const {
    return sizeConstrainedToSize(size, pf::LineBreakModeWordWrap, 0);
}

CGSize ZAttributedString::sizeConstrainedToSize(CGSize size, pf::LineBreakMode mode) const {
    return sizeConstrainedToSize(size, mode, 0);
}

// Alignment is fixed to left because callers measuring text have none to give.
CGSize ZAttributedString::sizeConstrainedToSize(CGSize size, pf::LineBreakMode mode, int numberOfLines) const {
    return roundedUpTextSize(
        layoutText(false, string_, runs_, size.width, size.height, numberOfLines, mode, pf::TextAlignmentLeft, false));
}

// Uses the same one-line clip settings as size(), but the returned size is not rounded up, so the
// two can differ by a fraction.
CGSize ZAttributedString::drawAtPoint(CGPoint point) const {
    return drawTextAtOrigin(point, kUnlimitedTextExtent, kUnlimitedTextExtent, string_, runs_, pf::LineBreakModeClip,
                            pf::TextAlignmentLeft, 1, false);
}

// Only the width is bounded; with one line allowed, the mode decides how text that is too wide
// gets cut.
CGSize ZAttributedString::drawAtPoint(CGPoint point, float width, pf::LineBreakMode mode) const {
    return drawTextAtOrigin(point, width, kUnlimitedTextExtent, string_, runs_, mode, pf::TextAlignmentLeft, 1, false);
}

CGSize ZAttributedString::drawInRect(CGRect rect) const {
    return drawInRect(rect, pf::LineBreakModeWordWrap, pf::TextAlignmentLeft, 0);
}

CGSize ZAttributedString::drawInRect(CGRect rect, pf::LineBreakMode mode) const {
    return drawInRect(rect, mode, pf::TextAlignmentLeft, 0);
}

CGSize ZAttributedString::drawInRect(CGRect rect, pf::LineBreakMode mode, pf::TextAlignment alignment) const {
    return drawInRect(rect, mode, alignment, 0);
}

// Passing false for plainString keeps the colours and underlines of the runs in effect.
CGSize ZAttributedString::drawInRect(CGRect rect, pf::LineBreakMode mode, pf::TextAlignment alignment,
                                     int numberOfLines) const {
    return drawTextAtOrigin(rect.origin, rect.size.width, rect.size.height, string_, runs_, mode, alignment,
                            numberOfLines, false);
}

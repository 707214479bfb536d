// Text with attribute runs: each run starts at a UTF-16 index and holds an
// attribute dictionary; it lasts until the next run starts.
//
// Attribute keys (a missing one takes the default): "ZFontAttributeName" (a
// ZFont; default the system font at 12 points), "ZForegroundColorAttributeName"
// (a pf::Color; default black), "ZBackgroundColorAttributeName" (a pf::Color;
// default clear), "ZUnderlineStyleAttributeName" (a pf::Number; not 0 underlines).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/TextTypes.h"

class ZFont;

extern const char* const ZFontAttributeName;
extern const char* const ZForegroundColorAttributeName;
extern const char* const ZBackgroundColorAttributeName;
extern const char* const ZUnderlineStyleAttributeName;

class ZAttributeRun : public pf::Object {
public:
    PF_CLASS(ZAttributeRun)
    ZAttributeRun(size_t index, pf::Dictionary* attributes);
    // Autoreleased.
    static ZAttributeRun* attributeRunWithIndex(size_t index, pf::Dictionary* attributes);

    size_t index() const { return index_; }
    pf::Dictionary* attributes() const { return attributes_; }

private:
    size_t index_;
    pf::Ref<pf::Dictionary> attributes_;
};

class ZAttributedString : public pf::Object {
public:
    PF_CLASS(ZAttributedString)
    // One run over the whole text.
    ZAttributedString(pf::String* string, pf::Dictionary* attributes);
    // Runs in any order; they are sorted by index and the first starts at 0.
    ZAttributedString(pf::String* string, const std::vector<ZAttributeRun*>& runs);
    static ZAttributedString* attributedStringWithString(pf::String* string, pf::Dictionary* attributes);
    static ZAttributedString* attributedStringWithString(pf::String* string, const std::vector<ZAttributeRun*>& runs);

    pf::String* string() const { return string_; }
    // ZAttributeRun objects sorted by index.
    pf::Array* attributes() const { return runs_; }

    // Measuring (rounded up to whole points) and drawing into the current
    // bitmap context; see TTFStringDrawing.h.
    CGSize size() const;
    CGSize sizeConstrainedToSize(CGSize size) const;
    CGSize sizeConstrainedToSize(CGSize size, pf::LineBreakMode mode) const;
    CGSize sizeConstrainedToSize(CGSize size, pf::LineBreakMode mode, int numberOfLines) const;
    CGSize drawAtPoint(CGPoint point) const;
    CGSize drawAtPoint(CGPoint point, float width, pf::LineBreakMode mode) const;
    CGSize drawInRect(CGRect rect) const;
    CGSize drawInRect(CGRect rect, pf::LineBreakMode mode) const;
    CGSize drawInRect(CGRect rect, pf::LineBreakMode mode, pf::TextAlignment alignment) const;
    CGSize drawInRect(CGRect rect, pf::LineBreakMode mode, pf::TextAlignment alignment, int numberOfLines) const;

private:
    pf::Ref<pf::String> string_;
    pf::Ref<pf::Array> runs_;
};

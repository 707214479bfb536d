// Text layout with ZFonts: line breaking, truncation, alignment, colours and
// underline, measured or drawn into the current pf::BitmapContext.
//
// Line-break modes: word wrap, character wrap, clip, head / tail / middle
// truncation (only tail truncation adds an ellipsis; head and middle cut the
// last line like word wrap). With one line, line breaks count as spaces.
//
// Drawing happens in user space with y growing downwards from the origin: the
// context is expected to be flipped (as a texture's bitmap is). A null string
// measures (0, 0) and draws nothing.
#pragma once

#include <cfloat>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/GraphicsFont.h"
#include "platform/graphics/TextTypes.h"

class ZFont;

// The layout itself. `runs` holds ZAttributeRun objects sorted by index, the
// first at 0. `numberOfLines` 0 means unlimited. With `plainString` the colour
// and underline attributes are ignored and the context's fill colour is used.
// Returns the widest line's width and the sum of the line heights.
CGSize layoutText(bool draw, const pf::String* string, const pf::Array* runs, float maxWidth, float maxHeight,
                  int numberOfLines, pf::LineBreakMode mode, pf::TextAlignment alignment, bool plainString);

// Draws at `origin` inside a saved graphics state, glyphs upright in a flipped
// context. Returns the size used (not rounded).
CGSize drawTextAtOrigin(CGPoint origin, float width, float height, const pf::String* string, const pf::Array* runs,
                        pf::LineBreakMode mode, pf::TextAlignment alignment, int numberOfLines, bool plainString);

// No limit, for a width or height.
inline constexpr float kUnlimitedTextExtent = FLT_MAX;
// A laid-out size rounded up to whole points.
CGSize roundedUpTextSize(CGSize size);

// One run at index 0 holding only the font (autoreleased).
pf::Array* singleRunForFont(ZFont* font);

// --- Plain strings. The size operations round up to whole points. ---

CGSize sizeWithZFont(const pf::String* string, ZFont* font);
CGSize sizeWithZFont(const pf::String* string, ZFont* font, CGSize constrainedToSize);
CGSize sizeWithZFont(const pf::String* string, ZFont* font, CGSize constrainedToSize, pf::LineBreakMode mode);
CGSize sizeWithZFont(const pf::String* string, ZFont* font, CGSize constrainedToSize, pf::LineBreakMode mode,
                     int numberOfLines);
CGSize sizeWithCGFont(const pf::String* string, pf::GraphicsFont* font, float pointSize);
CGSize sizeWithCGFont(const pf::String* string, pf::GraphicsFont* font, float pointSize, CGSize constrainedToSize);
CGSize sizeWithCGFont(const pf::String* string, pf::GraphicsFont* font, float pointSize, CGSize constrainedToSize,
                      pf::LineBreakMode mode);

CGSize drawAtPoint(const pf::String* string, CGPoint point, ZFont* font);
CGSize drawAtPoint(const pf::String* string, CGPoint point, float forWidth, ZFont* font, pf::LineBreakMode mode);
CGSize drawAtPoint(const pf::String* string, CGPoint point, pf::GraphicsFont* font, float pointSize);
CGSize drawInRect(const pf::String* string, CGRect rect, ZFont* font);
CGSize drawInRect(const pf::String* string, CGRect rect, ZFont* font, pf::LineBreakMode mode);
CGSize drawInRect(const pf::String* string, CGRect rect, ZFont* font, pf::LineBreakMode mode,
                  pf::TextAlignment alignment);
CGSize drawInRect(const pf::String* string, CGRect rect, ZFont* font, pf::LineBreakMode mode,
                  pf::TextAlignment alignment, int numberOfLines);
CGSize drawInRect(const pf::String* string, CGRect rect, pf::GraphicsFont* font, float pointSize);
CGSize drawInRect(const pf::String* string, CGRect rect, pf::GraphicsFont* font, float pointSize,
                  pf::LineBreakMode mode);
CGSize drawInRect(const pf::String* string, CGRect rect, pf::GraphicsFont* font, float pointSize,
                  pf::LineBreakMode mode, pf::TextAlignment alignment);

// Feeds arbitrary bytes to the font loader as a font program, then names,
// measures and draws a line of text with it.
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsFont.h"
#include "support/font/TTFStringDrawing.h"
#include "support/font/ZFont.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pf::AutoreleasePool pool;
    pf::GraphicsFont* font = pf::GraphicsFont::fontWithData(pf::Data::dataWithBytes(data, size));
    if (!font) return 0;
    ZFont* zfont = ZFont::fontWithCGFont(font, 17.0f);
    if (!zfont) return 0;
    zfont->familyName();
    pf::String* text = pf::String::create("Kesklunge \xC3\xA9\xE2\x80\xA6 \xF0\x9F\x98\x80 12345");
    sizeWithZFont(text, zfont, CGSizeMake(120, 60), pf::LineBreakModeWordWrap);
    pf::BitmapContext* context = pf::BitmapContext::contextWithSize(64, 32);
    pf::BitmapContext::pushContext(context);
    drawAtPoint(text, CGPointMake(2, 2), zfont);
    pf::BitmapContext::popContext();
    return 0;
}

/*
 * Builds printf-style strings by walking the format once and handing one conversion at a time to
 * the C library. Plain text is copied as it stands. Each conversion is rebuilt as a small
 * directive, with star values written in as digits and the length modifier taken off, and its
 * argument is read from the list as the type that modifier selects. The value is then printed with
 * one fixed type per kind and appended to the result. Arguments have to be read in the order and
 * types of the format, since one wrong read shifts those after it.
 */
#include "platform/foundation/Format.h"
#include "platform/foundation/Utf8.h"

#include "platform/foundation/Object.h"

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace pf {

namespace {

// Prints one directive onto the end of `out`. vsnprintf returns the full length even when the
// buffer is too short, so up to 255 bytes are taken from the stack buffer and longer text is
// printed again straight into the string. A negative result adds nothing.
void appendf(std::string& out, const char* directive, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, directive);
    // The first vsnprintf uses up `ap`, so the second pass needs a copy made beforehand.
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(buf, sizeof buf, directive, ap);
    va_end(ap);
    if (n > 0 && static_cast<size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<size_t>(n));
    } else if (n > 0) {
        size_t at = out.size();
        // The extra byte holds the terminator vsnprintf writes and is cut off afterwards: with 10
        // bytes in `out` and n = 300 the string grows to 311, then ends at 310.
        out.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(&out[at], static_cast<size_t>(n) + 1, directive, ap2);
        out.resize(at + static_cast<size_t>(n));
    }
    va_end(ap2);
}

enum class Length { None, HH, H, L, LL, BigL, Z, J, T };

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

// Reads from a copy of `ap`, so the caller's list stays where it was and the caller still has to
// end it. A null format gives an empty string.
std::string vformat(const char* fmt, va_list ap) {
    std::string out;
    if (!fmt) return out;
    va_list args;
    va_copy(args, ap);
    const char* p = fmt;
    while (*p) {
        if (*p != '%') {
            const char* q = p;
            while (*q && *q != '%') ++q;
            out.append(p, q);
            p = q;
            continue;
        }
        // `start` stays on the '%' so that an unfinished or unknown conversion can be copied out
        // unchanged.
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        // Rebuild the conversion without its length modifier; each kind is
        // then printed with one fixed argument type.
        std::string directive = "%";
        while (*p && std::strchr("-+ #0'", *p)) directive += *p++;
        if (*p == '*') {
            // A negative star width needs no case of its own: -5 gives "%-5", which printf reads
            // as left-aligned in 5 columns.
            directive += std::to_string(va_arg(args, int));
            ++p;
        } else {
            while (isDigit(*p)) directive += *p++;
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                int precision = va_arg(args, int);
                ++p;
                // A negative star precision counts as none given, as in printf. The dot has to go
                // too, because a bare dot means precision 0.
                if (precision >= 0) directive += "." + std::to_string(precision);
            } else {
                directive += '.';
                while (isDigit(*p)) directive += *p++;
            }
        }
        // The modifier only decides which type is read from the argument list; it is not added to
        // the directive.
        Length len = Length::None;
        switch (*p) {
            case 'h':
                ++p;
                len = Length::H;
                if (*p == 'h') {
                    ++p;
                    len = Length::HH;
                }
                break;
            case 'l':
                ++p;
                len = Length::L;
                if (*p == 'l') {
                    ++p;
                    len = Length::LL;
                }
                break;
            case 'q':
                ++p;
                len = Length::LL;
                break;
            case 'L':
                ++p;
                len = Length::BigL;
                break;
            case 'z':
                ++p;
                len = Length::Z;
                break;
            case 'j':
                ++p;
                len = Length::J;
                break;
            case 't':
                ++p;
                len = Length::T;
                break;
            default: break;
        }
        char conv = *p;
        if (!conv) {
            // The format ended inside a conversion, so its text is kept: "100%" comes out as
            // "100%". The break leaves the loop.
            out.append(start);
            break;
        }
        ++p;
        switch (conv) {
            case 'd':
            case 'i': {
                long long v;
                switch (len) {
                    // Variadic calls promote char and short to int, so an int is read and then
                    // narrowed: %hhd with 200 prints -56.
                    case Length::HH: v = static_cast<signed char>(va_arg(args, int)); break;
                    case Length::H: v = static_cast<short>(va_arg(args, int)); break;
                    case Length::L: v = va_arg(args, long); break;
                    case Length::LL: v = va_arg(args, long long); break;
                    case Length::Z: v = va_arg(args, ssize_t); break;
                    case Length::J: v = va_arg(args, intmax_t); break;
                    case Length::T: v = va_arg(args, ptrdiff_t); break;
                    default: v = va_arg(args, int);
                }
                // The value is a long long by now, whatever was passed, so "%05" and 'd' become
                // "%05lld".
                appendf(out, (directive + "ll" + conv).c_str(), v);
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                unsigned long long v;
                switch (len) {
                    // Narrowing drops the upper bits: %hhx with 0x1FF prints ff.
                    case Length::HH: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
                    case Length::H: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
                    case Length::L: v = va_arg(args, unsigned long); break;
                    case Length::LL: v = va_arg(args, unsigned long long); break;
                    case Length::Z: v = va_arg(args, size_t); break;
                    case Length::J: v = va_arg(args, uintmax_t); break;
                    case Length::T: v = static_cast<unsigned long long>(va_arg(args, ptrdiff_t)); break;
                    default: v = va_arg(args, unsigned);
                }
                appendf(out, (directive + "ll" + conv).c_str(), v);
                break;
            }
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {
                // A float argument arrives as a double. A long double has to be read as its own
                // type to keep the list in step, though it is printed as a double.
                double v = len == Length::BigL ? static_cast<double>(va_arg(args, long double)) : va_arg(args, double);
                appendf(out, (directive + conv).c_str(), v);
                break;
            }
            case 'c':
            case 'C': {
                unsigned cp = len == Length::L ? static_cast<unsigned>(va_arg(args, wint_t)) : va_arg(args, unsigned);
                // Plain %c prints one byte. %C and %lc take a code point and print its UTF-8 bytes
                // through %s, so a width counts bytes: "%5C" with a two-byte character gets three
                // blanks.
                if (conv == 'c' && len != Length::L) {
                    appendf(out, (directive + 'c').c_str(), static_cast<int>(cp));
                } else {
                    std::string s;
                    utf8::appendUtf8(s, static_cast<char32_t>(cp));
                    appendf(out, (directive + 's').c_str(), s.c_str());
                }
                break;
            }
            case 's': {
                if (len == Length::L) {
                    const wchar_t* w = va_arg(args, const wchar_t*);
                    std::string s;
                    if (!w) s = "(null)";
                    for (; w && *w; ++w) utf8::appendUtf8(s, static_cast<char32_t>(*w));
                    appendf(out, (directive + 's').c_str(), s.c_str());
                } else {
                    const char* s = va_arg(args, const char*);
                    appendf(out, (directive + 's').c_str(), s ? s : "(null)");
                }
                break;
            }
            case '@': {
                Object* o = va_arg(args, Object*);
                std::string s = o ? o->description() : "(null)";
                // A bare %@ appends the description whole, while the %s route stops at its first
                // zero byte. That route is needed only to apply flags, width or precision.
                if (directive == "%") {
                    out += s;
                } else {
                    appendf(out, (directive + 's').c_str(), s.c_str());
                }
                break;
            }
            case 'p': appendf(out, (directive + 'p').c_str(), va_arg(args, void*)); break;
            // The pointer is still taken from the list, so the arguments after it stay in step.
            case 'n':
                (void)va_arg(args, void*);  // never written through
                break;
            // Copies from the '%' through the unknown letter, without reading an argument for that
            // letter.
            default: out.append(start, p);
        }
    }
    va_end(args);
    return out;
}

}  // namespace pf

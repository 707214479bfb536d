// printf-style formatting with the phone's %@ conversion.
//
// Flags, width, precision and length modifiers work as in printf (%02d, %.2f,
// %5s, %08X, %lld, %zu, %*d, %%). %@ takes a pf::Object* and writes its
// description(), or "(null)" for nullptr; width, precision and the "-" flag
// apply to it as to %s. %n writes nothing. An unknown conversion is copied as is.
#pragma once

#include <cstdarg>
#include <string>

namespace pf {

std::string format(const char* fmt, ...);
std::string vformat(const char* fmt, va_list args);

}  // namespace pf

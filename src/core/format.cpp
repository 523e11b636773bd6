#include "core/format.h"

#include <cctype>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dendrix {

namespace {

// One conversion other than %s, printed by snprintf: its output is short.
template <class Value>
void appendConversion(std::string& text, const std::string& directive, Value value) {
  char small[128];
  const int length = std::snprintf(small, sizeof small, directive.c_str(), value);
  if (length < 0) return;
  if (static_cast<std::size_t>(length) < sizeof small) {
    text.append(small, static_cast<std::size_t>(length));
    return;
  }
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(large.data(), large.size(), directive.c_str(), value);
  text.append(large.data(), static_cast<std::size_t>(length));
}

// vsnprintf counts in int: a text of 2 GiB or more (a name as long, say)
// makes it fail, and the message came out empty. Strings are therefore
// copied here, whatever their size, and only the other conversions, whose
// output is short, go through the C library.
std::string formatList(const char* format, va_list args) {
  std::string text;
  for (const char* at = format; *at;) {
    if (*at != '%') {
      const char* next = std::strchr(at, '%');
      const std::size_t count = next ? static_cast<std::size_t>(next - at) : std::strlen(at);
      text.append(at, count);
      at += count;
      continue;
    }
    const char* start = at++;
    if (*at == '%') {
      text += '%';
      ++at;
      continue;
    }
    std::string flags;
    while (*at && std::strchr("-+ #0", *at)) flags += *at++;
    long width = -1;
    if (*at == '*') {
      width = va_arg(args, int);
      ++at;
    } else if (std::isdigit(static_cast<unsigned char>(*at))) {
      width = std::strtol(at, const_cast<char**>(&at), 10);
    }
    if (width < -1) {  // a negative width from '*' means left-justified
      flags += '-';
      width = -width;
    }
    long precision = -1;
    if (*at == '.') {
      ++at;
      if (*at == '*') {
        precision = va_arg(args, int);
        ++at;
      } else {
        precision = std::strtol(at, const_cast<char**>(&at), 10);
      }
      if (precision < -1) precision = -1;
    }
    std::string length;
    while (*at && std::strchr("hlLqjzt", *at)) length += *at++;
    const char conversion = *at;
    if (!conversion) {
      text.append(start);
      break;
    }
    ++at;
    std::string directive = "%" + flags;
    if (width >= 0) directive += std::to_string(width);
    if (precision >= 0) directive += "." + std::to_string(precision);
    if (conversion == 's') {
      const char* value = va_arg(args, const char*);
      if (!value) value = "(null)";
      const std::size_t size =
          precision >= 0 ? strnlen(value, static_cast<std::size_t>(precision)) : std::strlen(value);
      const std::size_t pad = width > 0 && static_cast<std::size_t>(width) > size
                                  ? static_cast<std::size_t>(width) - size
                                  : 0;
      const bool left = flags.find('-') != std::string::npos;
      if (!left) text.append(pad, ' ');
      text.append(value, size);
      if (left) text.append(pad, ' ');
      continue;
    }
    directive += length;
    directive += conversion;
    switch (conversion) {
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        // long, intmax_t and ptrdiff_t are one type on this platform, not on all.
        // NOLINTBEGIN(bugprone-branch-clone)
        if (length == "ll" || length == "q")
          appendConversion(text, directive, va_arg(args, long long));
        else if (length == "l")
          appendConversion(text, directive, va_arg(args, long));
        else if (length == "z")
          appendConversion(text, directive, va_arg(args, std::size_t));
        else if (length == "j")
          appendConversion(text, directive, va_arg(args, std::intmax_t));
        else if (length == "t")
          appendConversion(text, directive, va_arg(args, std::ptrdiff_t));
        else
          appendConversion(text, directive, va_arg(args, int));  // h and hh are promoted
        // NOLINTEND(bugprone-branch-clone)
        break;
      case 'c':
        appendConversion(text, directive, va_arg(args, int));
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (length == "L")
          appendConversion(text, directive, va_arg(args, long double));
        else
          appendConversion(text, directive, va_arg(args, double));
        break;
      case 'p':
        appendConversion(text, directive, va_arg(args, void*));
        break;
      default:  // no other conversion is used; its text is kept as it stands
        text.append(start, static_cast<std::size_t>(at - start));
    }
  }
  return text;
}

}  // namespace

std::string strFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatList(format, args);
  va_end(args);
  return text;
}

bool whiteSpace(int c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace dendrix

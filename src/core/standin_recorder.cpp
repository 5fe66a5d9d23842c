#include "core/standin_recorder.h"

#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The longest argument text a call keeps (as the formatting buffer always
// did: one byte of it went to the terminator).
constexpr size_t ARGS_LIMIT = 1023;

// Formats the common forms (%d, %i, %u, %s, %p, %g and %%, without flags,
// width or precision) by hand: %g through to_chars, which writes exactly
// printf's text for it in the C locale, far faster. False at the first
// other form; what it read of args is then the caller's copy alone.
bool formatCommon(const char* fmt, va_list args, std::string* out) {
  char number[64];
  out->reserve(96);
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%') {
      // The plain text up to the next form in one piece.
      const char* end = std::strchr(p, '%');
      if (!end) end = p + std::strlen(p);
      out->append(p, end);
      p = end - 1;
      continue;
    }
    std::to_chars_result r{number, std::errc{}};
    switch (*++p) {
      case '%':
        out->push_back('%');
        continue;
      case 'd':
      case 'i':
        r = std::to_chars(number, number + sizeof(number), va_arg(args, int));
        break;
      case 'u':
        r = std::to_chars(number, number + sizeof(number), va_arg(args, unsigned));
        break;
      case 'g':
        r = std::to_chars(number, number + sizeof(number), va_arg(args, double), std::chars_format::general, 6);
        break;
      case 's': {
        const char* s = va_arg(args, const char*);
        out->append(s ? s : "(null)");
        continue;
      }
      case 'p': {
        // As the C library writes it: "(nil)", else 0x and lower-case hex.
        const void* v = va_arg(args, const void*);
        if (!v) {
          out->append("(nil)");
          continue;
        }
        out->append("0x");
        r = std::to_chars(number, number + sizeof(number), reinterpret_cast<uintptr_t>(v), 16);
        break;
      }
      default:
        return false;
    }
    if (r.ec != std::errc{}) return false;
    out->append(number, r.ptr);
  }
  return true;
}

}  // namespace

void StandInRecorder::record(const char* name, const char* fmt, ...) {
  if (!enabled()) return;
  StandInCall call;
  call.name = name ? name : "";
  if (fmt) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const bool done = formatCommon(fmt, copy, &call.args);
    va_end(copy);
    if (!done) {
      char text[ARGS_LIMIT + 1];
      std::vsnprintf(text, sizeof(text), fmt, args);
      call.args = text;
    } else if (call.args.size() > ARGS_LIMIT) {
      call.args.resize(ARGS_LIMIT);
    }
    va_end(args);
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (capacity_ && calls_.size() >= capacity_) calls_.erase(calls_.begin());
  calls_.push_back(std::move(call));
}

std::vector<StandInCall> StandInRecorder::calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

std::vector<std::string> StandInRecorder::lines() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> out;
  out.reserve(calls_.size());
  for (const StandInCall& c : calls_) out.push_back(c.args.empty() ? c.name : c.name + " " + c.args);
  return out;
}

std::vector<std::string> StandInRecorder::names() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> out;
  out.reserve(calls_.size());
  for (const StandInCall& c : calls_) out.push_back(c.name);
  return out;
}

void StandInRecorder::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.clear();
}

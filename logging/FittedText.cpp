/*
 * Writes text into fixed-size buffers without going past them. formatFitted collects its arguments
 * for formatFittedV, and copyFitted is appendFitted at length 0. Each function returns the length
 * the buffer now holds, at most capacity - 1, so that result can be passed back to appendFitted as
 * `length`.
 */
#include "logging/FittedText.h"

#include <cstdio>
#include <cstring>

namespace qzutil {

std::size_t formatFittedV(char* buffer, std::size_t capacity, bool endsInLineFeed,
                          const char* format, va_list arguments) {
  // vsnprintf writes at most capacity - 1 characters plus the terminator, but returns the full
  // length the text needs. A negative result marks a formatting error.
  int length = std::vsnprintf(buffer, capacity, format, arguments);
  if (length < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // A full length of capacity or more means the text was cut.
  if (static_cast<std::size_t>(length) < capacity) return static_cast<std::size_t>(length);
  // With capacity 8 and a full text of "abcdefghij\n", the buffer holds "abcdefg". This line turns
  // its last character into a line feed, giving "abcdef\n", and the function returns 7.
  if (endsInLineFeed) buffer[capacity - 2] = '\n';
  return capacity - 1;
}

std::size_t formatFitted(char* buffer, std::size_t capacity, bool endsInLineFeed,
                         const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::size_t length = formatFittedV(buffer, capacity, endsInLineFeed, format, arguments);
  va_end(arguments);
  return length;
}

std::size_t copyFitted(char* buffer, std::size_t capacity, const char* text) {
  return appendFitted(buffer, 0, capacity, text);
}

std::size_t appendFitted(char* buffer, std::size_t length, std::size_t capacity,
                         const char* text) {
  std::size_t textLength = text ? std::strlen(text) : 0;
  std::size_t room = capacity - 1 - length;
  if (textLength <= room) {
    if (textLength > 0) std::memcpy(buffer + length, text, textLength);
    buffer[length + textLength] = '\0';
    return length + textLength;
  }
  std::memcpy(buffer + length, text, room);
  buffer[capacity - 1] = '\0';
  if (text[textLength - 1] == '\n') buffer[capacity - 2] = '\n';
  return capacity - 1;
}

bool endsInLineFeed(const char* text) {
  std::size_t length = text ? std::strlen(text) : 0;
  return length > 0 && text[length - 1] == '\n';
}

}  // namespace qzutil

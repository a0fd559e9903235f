// Formatting into fixed-size character buffers, as the logging write path does it: the
// text is cut to fit and never written past the buffer, and a cut text that would have
// ended a line still ends in a line feed.
// Thread safety: the functions keep no state.
#ifndef QZUTIL_LOGGING_FITTEDTEXT_H_
#define QZUTIL_LOGGING_FITTEDTEXT_H_

#include <cstdarg>
#include <cstddef>

namespace qzutil {

// Formats like vsnprintf into `buffer` of `capacity` bytes (capacity >= 2) and returns
// the length of the text it holds. A text that does not fit is cut to capacity - 1
// characters; if `endsInLineFeed` (the full text ends in one), the last of them is made
// a line feed. A formatting error leaves the empty text.
std::size_t formatFittedV(char* buffer, std::size_t capacity, bool endsInLineFeed,
                          const char* format, va_list arguments);
std::size_t formatFitted(char* buffer, std::size_t capacity, bool endsInLineFeed,
                         const char* format, ...);

// Copies `text` (null counts as empty) into `buffer` under the same rules; its own final
// line feed, if any, survives a cut.
std::size_t copyFitted(char* buffer, std::size_t capacity, const char* text);

// Appends `text` to the `length` characters (length < capacity) already in `buffer`
// under the same rules and returns the new length.
std::size_t appendFitted(char* buffer, std::size_t length, std::size_t capacity,
                         const char* text);

// `text`, or the empty text for null.
inline const char* orEmpty(const char* text) { return text ? text : ""; }

// Whether `text` ends in a line feed. For a printf format this tells whether every text
// it formats does, since a conversion never ends in one.
bool endsInLineFeed(const char* text);

}  // namespace qzutil

#endif  // QZUTIL_LOGGING_FITTEDTEXT_H_

// JSON text to values: a builder makes the values from the events of a parser, with no
// JSON tree in between. The quick scanner reads each document first; where it gives up,
// nlohmann/json's SAX parser reads the document again and says what is wrong.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/JsonReading.h"
#include "json/JsonScanner.h"
#include "json/JsonText.h"
#include "qzutil/Json.h"

namespace qzutil {
namespace {

using namespace jsontext;
using Json = nlohmann::json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The key of the entry "~comments" as a map holds it.
constexpr const char* kStoredCommentsKey = "~~comments";

// How far the parser has read: the place of the iterator it reads through, where the
// builder finds it.
struct ReadMark {
  const char* begin;       // of the text
  const char* at;          // just past the last byte read
  // No byte was read past the last token: the parser asked for one past the end of its
  // range, or the quick scanner, which reads none, read the token.
  bool hitEnd;
  const char* nextReport;  // where progress is told next; null without a listener
  const std::function<void(size_t)>* progress;

  void report() {
    (*progress)(static_cast<size_t>(at - begin));
    nextReport = at + kReportEvery;
  }
  // Where the parser starts reading (the next document, past white space).
  void moveTo(const char* place) {
    at = place;
    hitEnd = false;
    size_t done = static_cast<size_t>(place - begin);
    if (nextReport) nextReport = begin + (done / kReportEvery + 1) * kReportEvery;
  }
  static constexpr size_t kReportEvery = 1 << 16;
};

// The parser's iterator over the text. The one that reads keeps its place in the mark;
// the one that stands for the end of the text holds that end.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(ReadMark* mark, const char* end) : mark(mark), textEnd(end) {}
  reference operator*() const { return *mark->at; }
  TrackingIterator& operator++() {
    if (++mark->at == mark->nextReport) mark->report();
    return *this;
  }
  // The parser compares only to ask whether bytes are left: reader != end.
  bool operator!=(const TrackingIterator& end) const {
    if (mark->at != end.textEnd) return true;
    mark->hitEnd = true;
    return false;
  }
  bool operator==(const TrackingIterator& end) const { return !(*this != end); }

 private:
  ReadMark* mark;
  const char* textEnd;
};

// The value of a tagged form (isTaggedForm).
Anything taggedValue(std::string_view text) {
  auto hexDigit = [](char c) { return c >= 'a' ? c - 'a' + 10 : c - '0'; };
  if (startsWith(text, kMemoryTag)) {
    std::string_view hex = text.substr(kMemoryTag.size());
    std::string bytes(hex.size() / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<char>(hexDigit(hex[2 * i]) * 16 + hexDigit(hex[2 * i + 1]));
    }
    return Anything(&bytes[0], static_cast<int>(bytes.size()));
  }
  if (startsWith(text, kPointerTag)) {
    uint64_t address = 0;
    for (char c : text.substr(kPointerTag.size())) {
      address = address * 16 + static_cast<uint64_t>(hexDigit(c));
    }
    return Anything(reinterpret_cast<void*>(static_cast<uintptr_t>(address)));
  }
  if (startsWith(text, kDoubleTag)) {
    std::string_view word = text.substr(kDoubleTag.size());
    double infinity = std::numeric_limits<double>::infinity();
    return word == "nan" ? Anything(std::numeric_limits<double>::quiet_NaN())
                         : Anything(word == "inf" ? infinity : -infinity);
  }
  return Anything(std::string(text.substr(kStringTag.size())).c_str());
}

// A long token in a message shows this many of its last bytes too: where the parser
// stopped, at the byte at fault, and a number's exponent.
constexpr size_t kTokenEndShown = 16;

// The parser's message `what` as the reason of a fault: without its exception's name,
// nor, for a syntax error, its position within the document (the caller gives the
// position in the text); and with the last token read, which it quotes whole (a string
// or a number, as long as the text), as an excerpt.
std::string parserReason(std::string_view what, std::string_view lastToken) {
  if (startsWith(what, "[")) what.remove_prefix(what.find("] ") + 2);
  if (startsWith(what, "parse error")) what.remove_prefix(what.find(": ") + 2);
  if (lastToken.size() <= kLongestTextShown) return std::string(what);
  // The token stands between quotes, after any quoted words of the message itself.
  for (size_t quote = what.find('\''); quote != std::string_view::npos;
       quote = what.find('\'', quote + 1)) {
    size_t after = quote + 1 + lastToken.size();
    if (after < what.size() && what[after] == '\'' &&
        what.compare(quote + 1, lastToken.size(), lastToken) == 0) {
      return std::string(what.substr(0, quote + 1)) +
             excerptForMessage(lastToken, kTokenEndShown) + std::string(what.substr(after));
    }
  }
  return std::string(what);
}

// The length of the whole token that the parser's message `what` blames: one the grammar
// did not expect ("unexpected number literal"), or a number beyond a double's range; 0
// for a fault inside a token, where the lexer stopped at the byte at fault, and for the
// end of the input. The last token read is exact for strings and numbers only: the lexer
// starts a new one for them alone.
size_t faultyTokenLength(std::string_view what, std::string_view lastToken) {
  if (what.find("number overflow parsing") != std::string_view::npos) return lastToken.size();
  constexpr std::string_view kUnexpected = "- unexpected ";
  size_t at = what.find(kUnexpected);
  if (at == std::string_view::npos) return 0;
  std::string_view name = what.substr(at + kUnexpected.size());
  if (startsWith(name, "string literal") || startsWith(name, "number literal")) {
    return lastToken.size();
  }
  if (startsWith(name, "true literal") || startsWith(name, "null literal")) return 4;
  if (startsWith(name, "false literal")) return 5;
  return startsWith(name, "'") ? 1 : 0;  // a structural character
}

// Whether the number `text` has a digit other than 0 before its exponent.
bool hasNonzeroMantissa(std::string_view text) {
  for (char c : text) {
    if (c == 'e' || c == 'E') return false;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

// Builds the value of one JSON document from the parser's events. It stops the parser
// when the document is complete (by answering false) so that another may follow.
class ValueBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  ValueBuilder(std::string_view text, ReadMark& mark, const JsonReadOptions& options)
      : input(text), mark(mark), options(options) {}

  bool finished() const { return complete; }
  bool rootIsNumber() const { return numberAtRoot; }
  const Anything& result() const { return document; }
  size_t errorPosition() const { return parserPosition; }
  const std::string& errorMessage() const { return parserMessage; }
  // The length of the token at fault, which ends at the error position; 0 when the
  // fault is the byte at which reading stopped.
  size_t errorTokenLength() const { return parserTokenLength; }

  bool null() { return place(Anything()); }
  bool boolean(bool value) { return place(Anything(static_cast<char>(value ? 1 : 0))); }

  // Only -0 arrives here as 0: the parser hands on integers with a sign this way.
  bool number_integer(number_integer_t value) {
    numberAtRoot = frames.empty();
    return place(value == 0 ? Anything(-0.0) : integerValue(value));
  }

  bool number_unsigned(number_unsigned_t value) {
    numberAtRoot = frames.empty();
    return place(integerValue(value));
  }

  // Integers beyond 64 bits arrive here too, with their text. The parser refuses
  // numbers beyond the range of a double.
  bool number_float(number_float_t value, std::string_view text) {
    numberAtRoot = frames.empty();
    if (isIntegerSyntax(text)) {
      return place(needsIntegerTag(text) ? taggedInteger(text) : Anything(value));
    }
    if (value == 0 && hasNonzeroMantissa(text)) {
      fail(numberEnd() - text.size(), "the number " + excerptForMessage(text, kTokenEndShown) +
                                          " is too small for a double");
    }
    return place(Anything(value));
  }

  bool string(string_t& text) {
    if (capturingComments()) return captureComment(text);
    return place(stringValue(text, readEnd()));
  }

  bool binary(binary_t&) { return false; }  // JSON text has no binary values

  // The quick scanner read a token that ends just before `end`.
  void tokenRead(const char* end) {
    mark.at = end;
    mark.hitEnd = true;
  }

  // The scanner is about to read a value at `at`: the places of progress passed on the
  // way are told as the parser's reading tells them.
  void progress(const char* at) {
    while (mark.nextReport && at >= mark.nextReport) {
      mark.at = mark.nextReport;
      mark.report();
    }
    mark.at = at;
  }

  bool start_object(std::size_t) {
    stopCapturingComments();
    if (!frames.empty() && frames.back().isMap && frames.back().key == kCommentsKey) {
      return startCapturingComments();
    }
    return open(AnyMap(), true);
  }

  bool key(string_t& key) {
    Frame& top = frames.back();
    top.key = key;
    top.keyEnd = readEnd();
    top.keyRead = true;
    return true;
  }

  bool end_object() {
    if (capturingComments()) return endCapturingComments();
    settleComments();
    return close();
  }

  bool start_array(std::size_t) {
    stopCapturingComments();
    return open(AnySequence(), false);
  }

  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::detail::exception& error) {
    parserPosition = position;
    parserMessage = parserReason(error.what(), lastToken);
    parserTokenLength = faultyTokenLength(error.what(), lastToken);
    return false;
  }

  // The fault at `offset` of the text, at the member or element being read.
  [[noreturn]] void fail(size_t offset, const std::string& reason) const {
    std::vector<PathStep> steps;
    for (const Frame& frame : frames) {
      if (!frame.isMap || frame.keyRead) {
        steps.push_back(PathStep{frame.isMap, frame.key, frame.nextIndex});
      }
    }
    throwAt(input, offset, &steps, reason);
  }

  // `steps`: the path of the value at fault; null for a fault outside every document.
  [[noreturn]] static void throwAt(std::string_view text, size_t offset,
                                   const std::vector<PathStep>* steps, const std::string& reason) {
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
      if (text[i] == '\n') {
        ++line;
        lineStart = i + 1;
      }
    }
    std::string where = "offset " + std::to_string(offset) + " (line " + std::to_string(line) +
                        ", column " + std::to_string(offset - lineStart + 1) + ")";
    std::string path = steps ? pathText(*steps, false) : "";
    std::string shown = steps ? pathText(*steps, true) + " at " + where : where;
    throw JsonError(shown + ": " + reason, path, offset);
  }

 private:
  struct Comment {
    std::string key;
    std::string text;
    size_t keyEnd;   // just past the key in the text
    size_t textEnd;  // just past the string
  };
  using Comments = std::vector<Comment>;

  struct Frame {
    Frame(Anything containerValue, bool map, size_t keys, size_t arena)
        : container(std::move(containerValue)), isMap(map), firstKey(keys), arenaStart(arena) {}

    Anything container;
    bool isMap;
    std::string key;       // maps: the JSON key of the member being read
    bool keyRead = false;  // maps: whether there is one yet
    size_t keyEnd = 0;     // maps: just past that key in the text
    size_t nextIndex = 0;  // sequences: the index of the next element
    size_t firstKey;       // maps: their JSON keys are keySpans from here on
    size_t arenaStart;
    const refc_Anything* commentsPlaceholder = nullptr;  // maps: in the entry "~comments"
    Comments pendingComments;                            // maps: what "~comments" held
    bool capturingComments = false;  // a "~comments" object read as comments
    Comments comments;               // what such an object held
  };

  // Just past the last byte read.
  size_t readEnd() const { return static_cast<size_t>(mark.at - mark.begin); }

  // Where the string that ends just before `end` begins: at the first quote before its
  // closing one that no backslash escapes.
  size_t quotedStart(size_t end) const {
    size_t quote = end - 1;
    while (quote > 0) {
      --quote;
      if (input[quote] != '"') continue;
      size_t backslashes = 0;
      while (quote > backslashes && input[quote - 1 - backslashes] == '\\') ++backslashes;
      if (backslashes % 2 == 0) break;
    }
    return quote;
  }

  // Just past the number read: the parser reads one byte beyond a number unless the
  // text ends there.
  size_t numberEnd() const { return mark.hitEnd ? readEnd() : readEnd() - 1; }

  template <class Integer>
  Anything integerValue(Integer value) {
    bool fitsInt;
    if constexpr (std::is_signed_v<Integer>) {
      fitsInt = value >= INT32_MIN && value <= INT32_MAX;
    } else {
      fitsInt = value <= static_cast<Integer>(INT32_MAX);
    }
    if (fitsInt) return Anything(static_cast<int>(value));
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    std::string_view text(digits, static_cast<size_t>(end - digits));
    return needsIntegerTag(text) ? taggedInteger(text) : Anything(static_cast<double>(value));
  }

  Anything taggedInteger(std::string_view digits) {
    scratch.assign(kIntegerTag);
    scratch += digits;
    return Anything(scratch.c_str());
  }

  // A JSON text as values hold it: texts beginning with '~' get one more in front.
  const char* storedText(const std::string& jsonText) {
    if (jsonText.empty() || jsonText[0] != kTagMark) return jsonText.c_str();
    scratch.assign(1, kTagMark);
    scratch += jsonText;
    return scratch.c_str();
  }

  // `end`: just past the string in the text.
  Anything stringValue(const std::string& text, size_t end) {
    if (!text.empty() && text[0] == kTagMark && isTaggedForm(text)) return taggedValue(text);
    if (text.find('\0') != std::string::npos) {
      fail(quotedStart(end), "the string holds the character U+0000, which a value text cannot");
    }
    return Anything(storedText(text));
  }

  // `keyEnd`: just past the key in the text.
  void insertEntry(Frame& map, const std::string& jsonKey, size_t keyEnd,
                   const Anything& element) {
    const char* key = storedText(jsonKey);
    if (jsonKey.find('\0') != std::string::npos) {
      fail(quotedStart(keyEnd), "the key holds the character U+0000, which a map key cannot");
    }
    if (std::strlen(key) > kLongestEntryText) {
      fail(quotedStart(keyEnd), "the key is longer than " + std::to_string(kLongestEntryText) +
                                    " bytes, the longest a map key can be");
    }
    int before = map.container->getSize();
    Anything& entry = map.container->byKey(key);
    if (map.container->getSize() == before && !options.mergeKeys) {
      std::string_view earlier = jsonKey;  // the same spelling, unless one is found
      for (size_t i = map.firstKey; i < keySpans.size(); ++i) {
        std::string_view seen = keyAt(i);
        if (equalIgnoringAsciiCase(seen, jsonKey)) earlier = seen;
      }
      fail(quotedStart(keyEnd), earlier == jsonKey
                          ? "the key appears twice in one object, and a map holds one value "
                            "under a key (merging keys keeps the last)"
                          : "the key differs only in letter case from the key " +
                                quotedForMessage(earlier) +
                                " of the same object, and a map would merge them (merging keys "
                                "does)");
    }
    entry = element;
    keySpans.emplace_back(keyArena.size(), jsonKey.size());
    keyArena += jsonKey;
  }

  std::string_view keyAt(size_t span) const {
    return std::string_view(keyArena).substr(keySpans[span].first, keySpans[span].second);
  }

  // Adds a finished value to the container being read, or makes it the document.
  bool place(const Anything& value) {
    if (frames.empty()) {
      document = value;
      complete = true;
      return false;
    }
    stopCapturingComments();
    Frame& top = frames.back();
    if (top.isMap) {
      insertEntry(top, top.key, top.keyEnd, value);
    } else {
      top.container->append(value);
      ++top.nextIndex;
    }
    return true;
  }

  // `depth` containers, the outermost included, are to hold one another; the last byte
  // read opened the innermost or closed what decides it.
  void checkDepth(size_t depth) const {
    if (depth > static_cast<size_t>(Anything::kMaxDepth)) {
      fail(readEnd() - 1, "containers nest deeper than " + std::to_string(Anything::kMaxDepth) +
                       ", the deepest a value can");
    }
  }

  void pushFrame(const Anything& container, bool isMap) {
    frames.emplace_back(container, isMap, keySpans.size(), keyArena.size());
  }

  void popFrame() {
    keySpans.resize(frames.back().firstKey);
    keyArena.resize(frames.back().arenaStart);
    frames.pop_back();
  }

  bool open(const Anything& container, bool isMap) {
    checkDepth(frames.size() + 1);
    if (frames.empty()) {
      document = container;
    } else if (frames.back().isMap) {
      insertEntry(frames.back(), frames.back().key, frames.back().keyEnd, container);
    } else {
      frames.back().container->append(container);  // counted when it closes
    }
    pushFrame(container, isMap);
    return true;
  }

  bool close() {
    popFrame();
    if (!frames.empty()) {
      if (!frames.back().isMap) ++frames.back().nextIndex;
      return true;
    }
    complete = true;
    return false;
  }

  // ---- A member "~comments" ------------------------------------------------------------
  //
  // An object under the key "~comments" may hold the comments of its map's entries. It is
  // read aside, as a list of strings, while a placeholder holds its entry in the map. A
  // member that is not a string makes it an ordinary map after all; otherwise, when its
  // map ends, its strings become the comments of the entries they name if they fit them,
  // or else again an ordinary map.

  bool capturingComments() const { return !frames.empty() && frames.back().capturingComments; }

  // Starts reading the object under the key "~comments" of the map being read.
  bool startCapturingComments() {
    Frame& map = frames.back();
    AnySequence placeholder;
    insertEntry(map, std::string(kCommentsKey), map.keyEnd, placeholder);
    map.commentsPlaceholder = placeholder.get();
    pushFrame(Anything(), true);
    frames.back().capturingComments = true;
    return true;
  }

  bool captureComment(const std::string& text) {
    Frame& top = frames.back();
    top.comments.push_back(Comment{top.key, text, top.keyEnd, readEnd()});
    return true;
  }

  // The end of the object: its strings wait for the end of their map (settleComments).
  bool endCapturingComments() {
    Comments comments = std::move(frames.back().comments);
    popFrame();
    frames.back().pendingComments = std::move(comments);
    return true;
  }

  // A value other than a string begins: an object being read aside holds more than
  // comments and is made an ordinary map.
  void stopCapturingComments() {
    if (capturingComments()) materializeComments();
  }

  // Files the strings of a "~comments" object as the members of `frame`, an ordinary map.
  void insertStrings(Frame& frame, const Comments& strings) {
    for (const Comment& member : strings) {
      frame.key = member.key;
      frame.keyRead = true;
      frame.keyEnd = member.keyEnd;
      insertEntry(frame, member.key, member.keyEnd, stringValue(member.text, member.textEnd));
    }
  }

  // The "~comments" object being read holds something besides strings: it is an
  // ordinary map after all, holding the strings read so far.
  void materializeComments() {
    Frame& top = frames.back();
    checkDepth(frames.size());
    Comments strings = std::move(top.comments);
    std::string currentKey = top.key;
    size_t currentKeyEnd = top.keyEnd;
    top.capturingComments = false;
    top.container = AnyMap();
    frames[frames.size() - 2].container->byKey(kStoredCommentsKey) = top.container;
    insertStrings(top, strings);
    top.key = currentKey;
    top.keyEnd = currentKeyEnd;
  }

  bool commentsFitTheirMap(const Frame& map) const {
    std::vector<std::string_view> keys, named;
    for (size_t i = map.firstKey; i < keySpans.size(); ++i) keys.push_back(keyAt(i));
    std::sort(keys.begin(), keys.end());
    for (const Comment& comment : map.pendingComments) {
      const std::string& text = comment.text;
      if (comment.key == kCommentsKey ||
          !std::binary_search(keys.begin(), keys.end(), std::string_view(comment.key)) ||
          text.empty() || text.size() > kLongestEntryText || text.find('\0') != std::string::npos) {
        return false;
      }
      named.push_back(comment.key);
    }
    std::sort(named.begin(), named.end());
    return !named.empty() && std::adjacent_find(named.begin(), named.end()) == named.end();
  }

  // At the end of a map: applies the comments its "~comments" member held, or, when
  // that member is not comments of this map, files it as an ordinary entry.
  void settleComments() {
    Frame& map = frames.back();
    if (!map.commentsPlaceholder ||
        map.container->byKey(kStoredCommentsKey).get() != map.commentsPlaceholder) {
      return;
    }
    if (commentsFitTheirMap(map)) {
      map.container->removeKey(kStoredCommentsKey);
      for (const Comment& comment : map.pendingComments) {
        map.container->setComment(storedText(comment.key), comment.text.c_str());
      }
      return;
    }
    map.key = kCommentsKey;
    Comments strings = std::move(map.pendingComments);
    checkDepth(frames.size() + 1);
    pushFrame(AnyMap(), true);
    insertStrings(frames.back(), strings);
    Anything entry = frames.back().container;
    popFrame();
    frames.back().container->byKey(kStoredCommentsKey) = entry;
  }

  std::string_view input;
  ReadMark& mark;
  const JsonReadOptions& options;
  std::vector<Frame> frames;
  // The JSON keys of the maps being read, outermost first, for the comments and for
  // messages.
  std::string keyArena;
  std::vector<std::pair<size_t, size_t>> keySpans;
  std::string scratch;
  Anything document;
  bool complete = false;
  bool numberAtRoot = false;
  size_t parserPosition = 0;
  std::string parserMessage;
  size_t parserTokenLength = 0;
};

size_t skipSpace(std::string_view text, size_t at) {
  while (at < text.size() && isJsonSpace(text[at])) ++at;
  return at;
}

// What a text in another encoding than UTF-8 is, going by its byte-order mark or by
// the zero bytes around the ASCII character that begins a JSON document; null for
// anything else.
const char* otherEncoding(std::string_view text) {
  using namespace std::string_view_literals;
  auto starts = [&](std::string_view bytes) { return startsWith(text, bytes); };
  auto beginsJson = [&](size_t at) {
    return at < text.size() && text[at] != '\0' &&
           std::string_view("[{\"-0123456789tfn \t\r\n").find(text[at]) != std::string_view::npos;
  };
  auto zeros = [&](size_t at, size_t count) { return text.substr(at, count) == "\0\0\0"sv.substr(0, count); };
  if (starts("\xFF\xFE\0\0"sv) || starts("\0\0\xFE\xFF"sv)) return "UTF-32";
  if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv)) return "UTF-16";
  if (text.size() >= 4 && ((zeros(0, 3) && beginsJson(3)) || (beginsJson(0) && zeros(1, 3)))) {
    return "UTF-32";
  }
  if (text.size() >= 2 && ((zeros(0, 1) && beginsJson(1)) || (beginsJson(0) && zeros(1, 1)))) {
    return "UTF-16";
  }
  return nullptr;
}

// A document read: its value, and the offset just past its end.
struct DocumentRead {
  Anything value;
  size_t end;
};

// Reads the document at `start` with the quick scanner; nothing where it gives up, where
// the value is refused, or where a number at the root is followed by more than white
// space: the parser then reads the document again to name the fault.
std::optional<DocumentRead> readQuickly(std::string_view text, size_t start, ReadMark& mark,
                                        const JsonReadOptions& options) {
  ValueBuilder builder(text, mark, options);
  JsonScanner<ValueBuilder, static_cast<size_t>(Anything::kMaxDepth)> scanner(
      text.data() + text.size(), builder);
  const char* end;
  try {
    end = scanner.document(text.data() + start);
  } catch (const JsonError&) {
    return std::nullopt;
  }
  if (!end) return std::nullopt;
  size_t documentEnd = static_cast<size_t>(end - text.data());
  if (builder.rootIsNumber() && documentEnd < text.size() && !isJsonSpace(text[documentEnd])) {
    return std::nullopt;
  }
  return DocumentRead{builder.result(), documentEnd};
}

// Reads the document at `start` with nlohmann's parser, which names any fault.
DocumentRead readWithParser(std::string_view text, size_t start, ReadMark& mark,
                            const JsonReadOptions& options) {
  ValueBuilder builder(text, mark, options);
  mark.moveTo(text.data() + start);
  Json::sax_parse(TrackingIterator(&mark, nullptr),
                  TrackingIterator(&mark, text.data() + text.size()), &builder,
                  Json::input_format_t::json, /*strict=*/false);
  if (!builder.finished()) {
    // The parser's position is just past the last byte it read.
    size_t end = start + builder.errorPosition();
    size_t tokenLength = builder.errorTokenLength();
    size_t offset = tokenLength ? end - tokenLength : end > start ? end - 1 : start;
    builder.fail(offset, builder.errorMessage());
  }
  size_t documentEnd = static_cast<size_t>(mark.at - text.data());
  if (builder.rootIsNumber()) {
    // A number ends where the next byte cannot continue it; only white space or the
    // end of the text may follow it, or "12" would read as two documents.
    documentEnd = mark.hitEnd ? documentEnd : documentEnd - 1;
    if (documentEnd < text.size() && !isJsonSpace(text[documentEnd])) {
      std::vector<PathStep> root;
      ValueBuilder::throwAt(text, documentEnd, &root,
                            "syntax error: " + quotedForMessage(text.substr(documentEnd, 1)) +
                                " after a number; a document that is a number ends at white "
                                "space or the end of the text");
    }
  }
  return DocumentRead{builder.result(), documentEnd};
}

// Reads the documents of `text`, at most `most` of them, and hands each value to `take`;
// with the quick scanner first unless `parserOnly`.
template <class Take>
void readDocuments(std::string_view text, const JsonReadOptions& options, size_t most,
                   bool parserOnly, Take take) {
  if (const char* encoding = otherEncoding(text)) {
    ValueBuilder::throwAt(text, 0, nullptr,
                          std::string("the text is ") + encoding +
                              ", not UTF-8; JSON text must be UTF-8");
  }
  size_t start = skipSpace(text, startsWith(text, kByteOrderMark) ? kByteOrderMark.size() : 0);
  if (start == text.size()) ValueBuilder::throwAt(text, start, nullptr, "the text holds no JSON document");
  ReadMark mark{text.data(), text.data(), false,
                options.progress ? text.data() + ReadMark::kReportEvery : nullptr,
                &options.progress};
  for (size_t count = 0; start < text.size(); ++count) {
    if (count == most) {
      ValueBuilder::throwAt(text, start, nullptr, "a second JSON document begins here");
    }
    if (startsWith(text.substr(start), kByteOrderMark)) {
      ValueBuilder::throwAt(text, start, nullptr,
                            "a byte-order mark belongs at the start of the text only");
    }
    mark.moveTo(text.data() + start);
    std::optional<DocumentRead> document;
    if (!parserOnly) document = readQuickly(text, start, mark, options);
    if (!document) document = readWithParser(text, start, mark, options);
    take(document->value);
    start = skipSpace(text, document->end);
  }
}

}  // namespace

Anything valueFromJson(std::string_view text, const JsonReadOptions& options) {
  Anything value;
  readDocuments(text, options, 1, false, [&](const Anything& document) { value = document; });
  return value;
}

std::vector<Anything> valuesFromJson(std::string_view text, const JsonReadOptions& options) {
  std::vector<Anything> values;
  readDocuments(text, options, SIZE_MAX, false,
                [&](const Anything& document) { values.push_back(document); });
  return values;
}

namespace jsontext {

std::vector<Anything> valuesFromJsonByParser(std::string_view text,
                                             const JsonReadOptions& options) {
  std::vector<Anything> values;
  readDocuments(text, options, SIZE_MAX, true,
                [&](const Anything& document) { values.push_back(document); });
  return values;
}

}  // namespace jsontext

}  // namespace qzutil

/*
 * Converts between JSON text and Anything values in both directions. Reading runs nlohmann's SAX
 * parser over the text through a TrackingIterator, with one ValueBuilder per document. The builder
 * keeps a stack of frames for the open containers, turns numbers and tagged strings into values,
 * and holds a "~comments" object aside until its map closes, then decides whether it is comments
 * or an ordinary entry. A ReadMark shared by all iterators records the furthest byte read, which
 * tells where each document ends so the next can start. Writing clones the value and lets
 * JsonWriter walk it, emitting tagged strings for values JSON lacks and a "~comments" member for
 * entry comments; both directions throw MappingError with a JSON path or a line and column.
 */
#include "tools/JsonMapping.h"

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <ostream>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "tools/MapEntries.h"

namespace qzutil {
namespace json {
namespace {

using Json = nlohmann::json;

// Every tagged form and the comments key begin with this mark; a real text beginning with it is
// stored with a second one (see storedText), so the two cannot collide.
constexpr char kTagMark = '~';
constexpr const char* kIntegerTag = "~integer:";
constexpr const char* kMemoryTag = "~memory:";
constexpr const char* kPointerTag = "~pointer:0x";
constexpr const char* kDoubleTag = "~double:";
constexpr const char* kCommentsKey = "~comments";
constexpr size_t kLongestKey = 126;  // what the binary form's length byte allows

// compare clips the length to the text's size, so a text shorter than the prefix simply differs.
bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Only the four blanks JSON allows between tokens; any other byte ends skipSpace.
bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Also true when `from` is at or past the end, so an empty hex part passes; callers check the
// length themselves.
bool isLowerHex(const std::string& text, size_t from) {
  return text.find_first_not_of("0123456789abcdef", from) == std::string::npos;
}

// Folds only A-Z by adding 32; every other byte, UTF-8 sequences included, must match exactly.
bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// A JSON text as values hold it: texts beginning with '~' get one more in front.
std::string storedText(const std::string& jsonText) {
  // Example: "~x" becomes "~~x", while "x" and the empty text stay as they are.
  return !jsonText.empty() && jsonText[0] == kTagMark ? kTagMark + jsonText : jsonText;
}

// JSON of a text for messages, whatever its bytes.
std::string quotedForMessage(const std::string& text) {
  // The replace handler substitutes U+FFFD for invalid UTF-8, so building a message never throws.
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One step of a JSON path: .name for plain names, ["..."] for the others.
std::string keyStep(const std::string& key) {
  // Example: user gives .user, while 3d gives ["3d"] and the empty key gives [""].
  bool plain = !key.empty() && !(key[0] >= '0' && key[0] <= '9');
  for (char c : key) {
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_');
  }
  return plain ? "." + key : "[" + quotedForMessage(key) + "]";
}

std::string indexStep(size_t index) { return "[" + std::to_string(index) + "]"; }

// The exact decimal digits of a whole-number double.
std::string integerDigits(double value) {
  // Expects a whole number. frexp splits it into a fraction in [0.5, 1) and a power of two; 2^60
  // gives 0.5 and 61, so the mantissa is 2^52 and the exponent 8.
  int exponent = 0;
  double fraction = std::frexp(std::fabs(value), &exponent);
  auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  // For a whole number the bits shifted out are all zero; zero itself leaves an empty digit list
  // and returns "0".
  if (exponent < 0) mantissa >>= -exponent;
  std::vector<int> digits;  // least significant first
  for (; mantissa; mantissa /= 10) digits.push_back(static_cast<int>(mantissa % 10));
  // Each round doubles the decimal digits in place with a carry, because values up to about
  // 1.8e308 do not fit in 64 bits; 2^52 doubled 8 times gives 1152921504606846976.
  for (; exponent > 0; --exponent) {
    int carry = 0;
    for (int& digit : digits) {
      digit = digit * 2 + carry;
      carry = digit / 10;
      digit %= 10;
    }
    if (carry) digits.push_back(carry);
  }
  if (digits.empty()) return "0";
  std::string text = value < 0 ? "-" : "";
  for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
    text += static_cast<char>('0' + *digit);
  }
  return text;
}

// -?(0|[1-9][0-9]*): the digits of a JSON integer.
bool isIntegerSyntax(const std::string& text, size_t from) {
  // Examples: "0" and "-0" pass, while "007", "-", "1.5" and "12a" fail.
  if (from < text.size() && text[from] == '-') ++from;
  if (from >= text.size()) return false;
  if (text[from] == '0') return from + 1 == text.size();
  return text.find_first_not_of("0123456789", from) == std::string::npos;
}

// A whole number outside the int range: a double if one holds it exactly, else its
// digits in the tagged form.
Anything wholeNumber(const std::string& digits, double nearest) {
  // Example: 9007199254740993 rounds to the double 9007199254740992, whose digits differ, so it
  // stays tagged; 9007199254740992 becomes a double. Digits too large for a double give an
  // infinite nearest and are tagged too.
  if (std::isfinite(nearest) && integerDigits(nearest) == digits) return Anything(nearest);
  return Anything((kIntegerTag + digits).c_str());
}

// The value of a tagged JSON string, when `text` is one exactly as to-json writes it.
bool readTag(const std::string& text, Anything& value) {
  // Returning false leaves `value` untouched, and the caller then stores the text as an ordinary
  // string.
  if (startsWith(text, kMemoryTag)) {
    size_t from = std::strlen(kMemoryTag);
    // An odd count or an upper-case digit makes the text a plain string, so "~memory:ABCD" is
    // stored as "~~memory:ABCD".
    if ((text.size() - from) % 2 != 0 || !isLowerHex(text, from)) return false;
    std::vector<char> bytes;
    for (size_t i = from; i < text.size(); i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    // An empty vector's data() may be null, so a zero-length block is given the address of this
    // static byte instead.
    static char none;
    value = Anything(bytes.empty() ? &none : bytes.data(), static_cast<int>(bytes.size()));
    return true;
  }
  if (startsWith(text, kPointerTag)) {
    size_t from = std::strlen(kPointerTag);
    // Exactly 16 digits, as the writer's %016 produces; 16 hex digits always fit stoull's 64 bits.
    if (text.size() - from != 16 || !isLowerHex(text, from)) return false;
    auto address = static_cast<uintptr_t>(std::stoull(text.substr(from), nullptr, 16));
    value = Anything(reinterpret_cast<void*>(address));
    return true;
  }
  if (startsWith(text, kDoubleTag)) {
    std::string word = text.substr(std::strlen(kDoubleTag));
    double infinity = std::numeric_limits<double>::infinity();
    // Only the three words the writer produces count; "~double:NaN" remains a string.
    if (word == "nan") {
      value = Anything(std::numeric_limits<double>::quiet_NaN());
    } else if (word == "inf" || word == "-inf") {
      value = Anything(word == "inf" ? infinity : -infinity);
    } else {
      return false;
    }
    return true;
  }
  return false;
}

// Remembers how far the parser has read, which tells where a document ends, and
// reports progress.
struct ReadMark {
  // The start of the whole text: progress counts from here across all documents.
  const char* begin;
  // Iterators are copied by value inside the parser, so the furthest position lives here, shared
  // by every copy.
  const char* furthest;
  const std::function<void(size_t)>* progress;
};

class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* at, ReadMark* mark) : at_(at), mark_(mark) {}
  reference operator*() const { return *at_; }
  TrackingIterator& operator++() {
    // Only steps past the furthest point count, so a copy that re-reads bytes neither moves the
    // mark nor reports twice.
    if (++at_ > mark_->furthest) {
      mark_->furthest = at_;
      auto done = static_cast<size_t>(at_ - mark_->begin);
      // The mark moves one byte at a time, so each multiple of 65536 is hit once; a progress
      // function that is not set is skipped.
      if (done % (1 << 16) == 0 && *mark_->progress) (*mark_->progress)(done);
    }
    return *this;
  }
  // Iterators compare by position only, which lets one built from the text's end act as the end
  // for every document.
  bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const TrackingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  ReadMark* mark_;
};

// Builds the value of one JSON document from the parser's events. It stops the parser
// when the document is complete (by answering false) so that another may follow.
class ValueBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // Only a reference is kept, so the options must outlive the builder.
  explicit ValueBuilder(const ReadOptions& options) : options_(options) {}

  bool finished() const { return finished_; }
  bool rootIsNumber() const { return rootIsNumber_; }
  const Anything& result() const { return result_; }
  size_t errorPosition() const { return errorPosition_; }
  const std::string& errorMessage() const { return errorMessage_; }

  bool null() { return place(Anything()); }
  // Booleans become the char values 1 and 0, which the writer turns back into true and false.
  bool boolean(bool value) { return place(Anything(static_cast<char>(value ? 1 : 0))); }

  bool number_integer(number_integer_t value) {
    // True only for a number that is the whole document, which the parser knows has ended only
    // after reading one byte beyond it.
    rootIsNumber_ = frames_.empty();
    // Example: 2147483648 misses the int range, and since a double holds it exactly it becomes a
    // double.
    if (value >= INT32_MIN && value <= INT32_MAX) return place(Anything(static_cast<int>(value)));
    return place(wholeNumber(std::to_string(value), static_cast<double>(value)));
  }

  bool number_unsigned(number_unsigned_t value) {
    rootIsNumber_ = frames_.empty();
    if (value <= INT32_MAX) return place(Anything(static_cast<int>(value)));
    return place(wholeNumber(std::to_string(value), static_cast<double>(value)));
  }

  // Integers beyond 64 bits arrive here too, with their text.
  bool number_float(number_float_t value, const string_t& text) {
    rootIsNumber_ = frames_.empty();
    if (isIntegerSyntax(text, 0)) return place(wholeNumber(text, value));
    // fail throws, so nothing after it runs; 1e400 ends here.
    if (!std::isfinite(value)) fail("the number " + text + " is beyond the range of a double");
    std::string mantissa = text.substr(0, text.find_first_of("eE"));
    // 1e-400 parses to 0 although its mantissa has a non-zero digit, so it is refused; 0.0e5 has
    // none and stays 0.
    if (value == 0 && mantissa.find_first_of("123456789") != std::string::npos) {
      fail("the number " + text + " is too small for a double");
    }
    return place(Anything(value));
  }

  bool string(string_t& text) {
    // Inside a "~comments" object still read as comments, strings are only recorded as pairs of
    // key and text.
    if (!frames_.empty() && frames_.back().capturingComments) {
      frames_.back().comments.emplace_back(frames_.back().key, text);
      return true;
    }
    return place(stringValue(text));
  }

  bool binary(binary_t&) { return false; }  // JSON text has no binary values

  bool start_object(std::size_t) {
    // A nested object shows the "~comments" object is not comments, so it becomes an ordinary map
    // first.
    if (!frames_.empty() && frames_.back().capturingComments) materializeComments();
    if (!frames_.empty() && frames_.back().isMap && frames_.back().key == kCommentsKey) {
      // Possibly the comments of this map: kept aside until the map ends, its entry
      // held by a placeholder meanwhile.
      Frame& map = frames_.back();
      // Inserting now runs the duplicate and letter-case checks at this point. Keeping the
      // placeholder's identity lets settleComments see whether a later key, under --merge-keys,
      // replaced it.
      AnySequence placeholder;
      insertEntry(map, kCommentsKey, placeholder);
      map.commentsPlaceholder = placeholder.get();
      // The capturing frame has no real container and is pushed without a depth check;
      // materializeComments checks it if it becomes a map.
      frames_.push_back(Frame(Anything(), true));
      frames_.back().capturingComments = true;
      return true;
    }
    return open(AnyMap(), true);
  }

  bool key(string_t& key) {
    // The key is kept on the frame until the member's value arrives; place, open and error paths
    // read it from there.
    frames_.back().key = key;
    return true;
  }

  bool end_object() {
    // A comments object that held only strings hands its pairs to its map, which is still open, so
    // parsing goes on.
    if (frames_.back().capturingComments) {
      Frame comments = std::move(frames_.back());
      frames_.pop_back();
      frames_.back().pendingComments = std::move(comments.comments);
      return true;
    }
    // Settled before popping, because the decision needs every key of the map, including those
    // after "~comments".
    settleComments();
    return close();
  }

  bool start_array(std::size_t) {
    // An array inside a captured comments object also makes it an ordinary map.
    if (!frames_.empty() && frames_.back().capturingComments) materializeComments();
    return open(AnySequence(), false);
  }

  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) {
    errorPosition_ = position;
    // The parser's message begins with its exception's name, and a syntax error's with
    // a position within this document; the caller gives the position in the input.
    errorMessage_ = error.what();
    if (errorMessage_[0] == '[') errorMessage_.erase(0, errorMessage_.find("] ") + 2);
    if (startsWith(errorMessage_, "parse error")) {
      errorMessage_.erase(0, errorMessage_.find(": ") + 2);
    }
    // Answering false ends parsing without finished_, which tells the caller to report the error.
    return false;
  }

 private:
  using Comments = std::vector<std::pair<std::string, std::string>>;

  // One per open container, plus one for a "~comments" object being captured.
  struct Frame {
    Frame(Anything containerValue, bool map) : container(std::move(containerValue)), isMap(map) {}

    Anything container;
    bool isMap;
    std::string key;                       // maps: the JSON key of the member being read
    size_t nextIndex = 0;                  // sequences: the index of the next element
    // Holds the JSON spellings, before storedText, so that messages can name the earlier key as it
    // was written.
    std::unordered_set<std::string> keys;  // maps: every JSON key read
    const refc_Anything* commentsPlaceholder = nullptr;  // maps: in the entry "~comments"
    Comments pendingComments;                            // maps: what "~comments" held
    bool capturingComments = false;                      // a "~comments" object read as comments
    Comments comments;                                   // what such an object held
  };

  // A map frame contributes its current key and a sequence frame the index of the element being
  // read, giving paths such as $.statuses[3].user.
  [[noreturn]] void fail(const std::string& message) const {
    std::string path = "$";
    for (const Frame& frame : frames_) {
      path += frame.isMap ? keyStep(frame.key) : indexStep(frame.nextIndex);
    }
    throw MappingError(path + ": " + message);
  }

  Anything stringValue(const std::string& text) {
    Anything tagged;
    // Tagged forms take precedence; any other text beginning with '~' gets a second '~' from
    // storedText.
    if (!text.empty() && text[0] == kTagMark && readTag(text, tagged)) return tagged;
    // The text is passed on as a C string, which would end at the first NUL.
    if (text.find('\0') != std::string::npos) {
      fail("the string holds the character U+0000, which a value text cannot");
    }
    return Anything(storedText(text).c_str());
  }

  void insertEntry(Frame& map, const std::string& jsonKey, const Anything& element) {
    std::string key = storedText(jsonKey);
    if (key.find('\0') != std::string::npos) {
      fail("the key holds the character U+0000, which a map key cannot");
    }
    if (key.size() > kLongestKey) {
      fail("the key is longer than " + std::to_string(kLongestKey) +
           " bytes, the longest a map key can be");
    }
    // The code takes a map whose size did not grow as meaning byKey found an existing entry under
    // this key.
    int before = map.container->getSize();
    Anything& entry = map.container->byKey(key.c_str());
    if (map.container->getSize() == before && !options_.mergeKeys) {
      std::string earlier;
      // Finds which earlier JSON spelling matches, to tell a true duplicate from a letter-case
      // difference.
      for (const std::string& seen : map.keys) {
        if (equalIgnoringAsciiCase(storedText(seen), key)) earlier = seen;
      }
      // Examples: {"a":1,"a":2} is a key appearing twice, while {"Id":1,"ID":2} differs only in
      // case. With --merge-keys the assignment below keeps the last value.
      fail(earlier == jsonKey
               ? "the key appears twice in one object (--merge-keys keeps the last value)"
               : "the key differs only in letter case from the key " + quotedForMessage(earlier) +
                     " of the same object, and a map would merge them (--merge-keys merges them)");
    }
    entry = element;
    map.keys.insert(jsonKey);
  }

  // Adds a finished value to the container being read, or makes it the document.
  bool place(const Anything& value) {
    // A scalar document is complete at once; answering false stops the parser so that the next
    // document can follow.
    if (frames_.empty()) {
      result_ = value;
      finished_ = true;
      return false;
    }
    Frame& top = frames_.back();
    // A value other than a string shows the captured comments are an ordinary map. top stays valid
    // because nothing is pushed or popped.
    if (top.capturingComments) materializeComments();
    if (top.isMap) {
      insertEntry(top, top.key, value);
    } else {
      top.container->append(value);
      // The index advances only after placing, so an error path names the element that failed.
      ++top.nextIndex;
    }
    return true;
  }

  // `depth` containers, the outermost included, are to hold one another.
  void checkDepth(size_t depth) const {
    if (depth > static_cast<size_t>(Anything::kMaxDepth)) {
      fail("containers nest deeper than " + std::to_string(Anything::kMaxDepth) +
           ", the deepest a value can");
    }
  }

  bool open(const Anything& container, bool isMap) {
    // The new container counts together with those already open.
    checkDepth(frames_.size() + 1);
    if (frames_.empty()) {
      result_ = container;
    } else if (frames_.back().isMap) {
      insertEntry(frames_.back(), frames_.back().key, container);
    } else {
      // nextIndex is not advanced here, so errors inside this element name its index.
      frames_.back().container->append(container);  // counted when it closes
    }
    frames_.push_back(Frame(container, isMap));
    return true;
  }

  bool close() {
    frames_.pop_back();
    if (!frames_.empty()) {
      if (!frames_.back().isMap) ++frames_.back().nextIndex;
      return true;
    }
    // Closing the outermost container completes the document.
    finished_ = true;
    return false;
  }

  // The "~comments" object being read holds something besides strings: it is an
  // ordinary member after all.
  void materializeComments() {
    // The capturing frame is already on the stack, so its own size is the depth to check.
    checkDepth(frames_.size());
    Frame& top = frames_.back();
    Comments strings = std::move(top.comments);
    // insertEntry's error paths read top.key, so it is set per replayed member and restored
    // afterwards.
    std::string currentKey = top.key;
    top.capturingComments = false;
    top.container = AnyMap();
    // Replaces the placeholder in the parent map, which afterwards no longer matches
    // commentsPlaceholder, so settleComments leaves the entry alone.
    frames_[frames_.size() - 2].container->byKey(storedText(kCommentsKey).c_str()) = top.container;
    for (const auto& member : strings) {
      top.key = member.first;
      // The captured strings are replayed as ordinary entries, with tag decoding and the duplicate
      // checks.
      insertEntry(top, member.first, stringValue(member.second));
    }
    top.key = currentKey;
  }

  bool commentsFitTheirMap(const Frame& map) const {
    std::unordered_set<std::string> named;
    for (const auto& comment : map.pendingComments) {
      const std::string& text = comment.second;
      // Every comment must name an existing member other than "~comments", only once, and hold a
      // non-empty text of at most 126 bytes without NUL. {"a":1,"~comments":{"a":"id"}} fits,
      // while {"~comments":{"b":"x"}} without b does not.
      if (comment.first == kCommentsKey || !map.keys.count(comment.first) ||
          !named.insert(comment.first).second || text.empty() || text.size() > kLongestKey ||
          text.find('\0') != std::string::npos) {
        return false;
      }
    }
    // An empty "~comments" object names nothing and stays an ordinary entry.
    return !named.empty();
  }

  // At the end of a map: applies the comments its "~comments" member held, or, when
  // that member is not comments of this map, files it as an ordinary entry.
  void settleComments() {
    Frame& map = frames_.back();
    std::string storedKey = storedText(kCommentsKey);
    // Nothing to do when no placeholder was made, or when it was replaced or materialized.
    if (!map.commentsPlaceholder ||
        map.container->byKey(storedKey.c_str()).get() != map.commentsPlaceholder) {
      return;
    }
    if (commentsFitTheirMap(map)) {
      // The placeholder goes, and each comment is set under the key as the map stores it.
      map.container->removeKey(storedKey.c_str());
      for (const auto& comment : map.pendingComments) {
        map.container->setComment(storedText(comment.first).c_str(), comment.second.c_str());
      }
      return;
    }
    // The key is set so that error paths inside read ["~comments"].
    map.key = kCommentsKey;
    Comments strings = std::move(map.pendingComments);
    checkDepth(frames_.size() + 1);
    // A temporary frame lets insertEntry apply its checks and paths to the rebuilt map.
    frames_.push_back(Frame(AnyMap(), true));
    for (const auto& member : strings) {
      frames_.back().key = member.first;
      insertEntry(frames_.back(), member.first, stringValue(member.second));
    }
    Anything entry = frames_.back().container;
    frames_.pop_back();
    frames_.back().container->byKey(storedKey.c_str()) = entry;
  }

  const ReadOptions& options_;
  std::vector<Frame> frames_;
  Anything result_;
  bool finished_ = false;
  bool rootIsNumber_ = false;
  size_t errorPosition_ = 0;
  std::string errorMessage_;
};

size_t skipSpace(const std::string& text, size_t at) {
  while (at < text.size() && isJsonSpace(text[at])) ++at;
  return at;
}

std::string lineAndColumn(const std::string& text, size_t offset) {
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

// Writes values as JSON, taking their maps apart on the way (see takeEntries); keeps
// the path of the value being written for messages.
class JsonWriter {
 public:
  JsonWriter(std::ostream& out, bool compact) : out_(out), compact_(compact) {}

  void write(Anything& value, int level) {
    switch (value->getType()) {
      case Anything::ANY_NULL:
        out_ << "null";
        break;
      case Anything::ANY_CHAR: {
        // Read as signed, so chars other than 0 and 1 come out as integers from -128 to 127.
        auto code = static_cast<signed char>(*value->asCharPtr());
        out_ << (code == 0 ? "false" : code == 1 ? "true" : std::to_string(code));
        break;
      }
      case Anything::ANY_SHORT:
      case Anything::ANY_INT:
        out_ << value->asInt();
        break;
      case Anything::ANY_FLOAT:
        writeNumber(value->asFloat());
        break;
      case Anything::ANY_DOUBLE:
        writeNumber(value->asDouble());
        break;
      case Anything::ANY_STRING:
        writeString(value->asString());
        break;
      case Anything::ANY_VOIDPTR: {
        // The tag's 11 characters, 16 digits and the NUL need 28 bytes, well within 40.
        char text[40];
        std::snprintf(text, sizeof text, "%s%016" PRIxPTR, kPointerTag,
                      reinterpret_cast<uintptr_t>(value->asVoidPtr()));
        out_ << quoted(text);
        break;
      }
      case Anything::ANY_MEMORY:
        writeMemory(value->asCharPtr(), value->getSize());
        break;
      case Anything::ANY_SEQUENCE:
        writeSequence(value, level);
        break;
      case Anything::ANY_MAP:
        writeMap(value, level);
        break;
      default:
        fail("a value of the unknown type " + std::to_string(value->getType()));
    }
  }

 private:
  [[noreturn]] void fail(const std::string& message) const {
    std::string path = "$";
    for (const std::string& step : path_) path += step;
    throw MappingError(path + ": " + message);
  }

  std::string quoted(const std::string& text) const {
    try {
      // dump throws type_error on a text that is not valid UTF-8.
      return Json(text).dump();
    } catch (const Json::type_error&) {
      fail("the text " + quotedForMessage(text) + " is not UTF-8, and JSON text must be");
    }
  }

  void newLine(int level) {
    if (!compact_) out_ << '\n' << std::string(2 * static_cast<size_t>(level), ' ');
  }

  void writeNumber(double number) {
    if (std::isnan(number)) {
      out_ << quoted(std::string(kDoubleTag) + "nan");
    } else if (std::isinf(number)) {
      out_ << quoted(std::string(kDoubleTag) + (number < 0 ? "-inf" : "inf"));
    } else if (number == std::trunc(number) && (number < INT32_MIN || number > INT32_MAX)) {
      out_ << integerDigits(number);
    } else {
      out_ << Json(number).dump();
    }
  }

  void writeString(const std::string& text) {
    // Examples: "~~x" is written as "~x", and "~integer:123" as the bare number 123.
    // "~integer:12a" fails the syntax check and is written quoted, as it is.
    if (startsWith(text, "~~")) {
      out_ << quoted(text.substr(1));
    } else if (startsWith(text, kIntegerTag) && isIntegerSyntax(text, std::strlen(kIntegerTag))) {
      out_ << text.substr(std::strlen(kIntegerTag));
    } else {
      out_ << quoted(text);
    }
  }

  void writeMemory(const char* bytes, int size) {
    std::string text = kMemoryTag;
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < size; ++i) {
      // Two lower-case digits per byte, high half first, which is the only form readTag accepts.
      auto byte = static_cast<unsigned char>(bytes[i]);
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    }
    out_ << quoted(text);
  }

  void writeSequence(Anything& sequence, int level) {
    int size = sequence->getSize();
    out_ << '[';
    for (int i = 0; i < size; ++i) {
      if (i) out_ << ',';
      newLine(level + 1);
      // The index is pushed so that failures inside the element name it.
      path_.push_back(indexStep(static_cast<size_t>(i)));
      write(sequence->byIndex(i), level + 1);
      path_.pop_back();
    }
    // An empty sequence stays [] on one line.
    if (size) newLine(level);
    out_ << ']';
  }

  // The JSON spelling of a map key: a stored "~~" loses one '~'; a single '~' is not
  // something from-json writes, and would clash with the tagged forms.
  std::string jsonKey(const std::string& key) {
    // Examples: "~~x" becomes "~x", a plain key is unchanged, and "~x" fails.
    if (startsWith(key, "~~")) return key.substr(1);
    if (!key.empty() && key[0] == kTagMark) {
      fail("the key " + quotedForMessage(key) +
           " begins with a single '~', which JSON keys reserve");
    }
    return key;
  }

  void writeMember(const std::string& key, int level, bool first) {
    // Every member except the first is preceded by a comma.
    if (!first) out_ << ',';
    newLine(level + 1);
    out_ << quoted(key) << (compact_ ? ":" : ": ");
  }

  void writeMap(Anything& map, int level) {
    bool empty = map->getSize() == 0;
    std::vector<std::pair<std::string, std::string>> comments;
    bool holdsCommentsKey = false;
    bool first = true;
    out_ << '{';
    cli::takeEntries(
        map, [&](const std::string& key, Anything& element, const std::string& comment) {
          path_.push_back(keyStep(key));
          std::string member = jsonKey(key);
          // Compared ignoring case, because the reader refuses keys that differ only in case
          // unless they are merged.
          holdsCommentsKey = holdsCommentsKey || equalIgnoringAsciiCase(member, kCommentsKey);
          writeMember(member, level, first);
          first = false;
          write(element, level + 1);
          path_.pop_back();
          // Comments are gathered under the JSON spelling of their key, which is how the reader
          // looks them up.
          if (!comment.empty()) comments.emplace_back(member, comment);
        });
    if (!comments.empty()) {
      if (holdsCommentsKey) {
        fail("the map has comments and an entry " + quotedForMessage(kCommentsKey) +
             ", and JSON would hold both under one key");
      }
      path_.push_back(keyStep(kCommentsKey));
      // A map with no entries writes no comma before this member.
      writeMember(kCommentsKey, level, empty);
      out_ << '{';
      for (size_t i = 0; i < comments.size(); ++i) {
        writeMember(comments[i].first, level + 1, i == 0);
        out_ << quoted(comments[i].second);
      }
      newLine(level + 1);
      out_ << '}';
      path_.pop_back();
    }
    // The closing brace gets its own line only when entries were written.
    if (!empty) newLine(level);
    out_ << '}';
  }

  std::ostream& out_;
  bool compact_;
  std::vector<std::string> path_;
};

}  // namespace

std::vector<Anything> valuesFromJson(const std::string& text, const ReadOptions& options) {
  std::vector<Anything> values;
  size_t start = skipSpace(text, 0);
  // A text of only blanks is refused, while the loop below needs at least one document.
  if (start == text.size()) throw MappingError("the input holds no JSON document");
  // One mark serves every document, so furthest and the progress count run through the whole text.
  ReadMark mark{text.data(), text.data(), &options.progress};
  const char* end = text.data() + text.size();
  while (start < text.size()) {
    // A fresh builder each time, since a builder holds the state of one document only.
    ValueBuilder builder(options);
    Json::sax_parse(TrackingIterator(text.data() + start, &mark), TrackingIterator(end, &mark),
                    &builder, Json::input_format_t::json, /*strict=*/false);
    if (!builder.finished()) {
      // The parser's position is taken as one past the offending byte within this document, then
      // made absolute for lineAndColumn.
      size_t offset = start + (builder.errorPosition() ? builder.errorPosition() - 1 : 0);
      throw MappingError(lineAndColumn(text, offset) + ": " + builder.errorMessage());
    }
    values.push_back(builder.result());
    // A number is known to end only when the character after it has been read.
    size_t documentEnd = static_cast<size_t>(mark.furthest - text.data());
    if (builder.rootIsNumber()) {
      // For a root number, the end is found by scanning its characters from the start; in "1 2"
      // the first document ends at offset 1.
      documentEnd = text.find_first_not_of("+-.0123456789eE", start);
      if (documentEnd == std::string::npos) documentEnd = text.size();
    }
    // Blanks between documents are skipped, and reaching the end finishes the loop.
    start = skipSpace(text, documentEnd);
  }
  return values;
}

void writeJson(std::ostream& out, const Anything& value, bool compact) {
  // The writer takes maps apart as it goes, so it works on a clone and the caller's value stays
  // intact.
  Anything copy = value->clone();
  JsonWriter(out, compact).write(copy, 0);
  out << '\n';
}

}  // namespace json
}  // namespace qzutil

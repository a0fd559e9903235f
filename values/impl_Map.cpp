#include "values/impl_Map.h"

#include <cstring>
#include <memory>

#include "encoding/BinaryRecord.h"
#include "values/TextForm.h"

namespace qzutil {

int compareKeys(const char* a, const char* b) noexcept {
  auto fold = [](unsigned char c) -> unsigned { return (c >= 'A' && c <= 'Z') ? c + 32u : c; };
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    unsigned cx = fold(*x), cy = fold(*y);
    if (cx != cy || cx == 0) return static_cast<int>(cx) - static_cast<int>(cy);
  }
}

}  // namespace qzutil

namespace {

const char* orEmpty(const char* text) { return text ? text : qzutil::kEmptyText; }

// An owned copy of a text, or the shared empty text for an empty one.
const char* copyText(const char* text) {
  if (*text == '\0') return qzutil::kEmptyText;
  size_t length = std::strlen(text) + 1;
  char* copy = new char[length];
  std::memcpy(copy, text, length);
  return copy;
}

void freeText(const char* text) {
  if (text != qzutil::kEmptyText) delete[] text;
}

}  // namespace

impl_Map::Entry::Entry(const Entry& other)
    : element(qzutil::valueOf(other.element).deepCopy()), comment(copyText(other.comment)) {}

impl_Map::Entry::Entry(Entry&& other) noexcept
    : element(std::move(other.element)), comment(other.comment) {
  other.comment = qzutil::kEmptyText;
}

impl_Map::Entry::~Entry() { freeText(comment); }

void impl_Map::Entry::replaceComment(const char* text) noexcept {
  freeText(comment);
  comment = text;
}

impl_Map::Entries::iterator impl_Map::findOrInsert(const char* key) {
  key = orEmpty(key);
  auto entry = entries.lower_bound(key);
  if (entry != entries.end() && qzutil::compareKeys(key, entry->first.c_str()) == 0) return entry;
  return entries.emplace_hint(entry, key, Entry{});
}

impl_Map::Entries::const_iterator impl_Map::entryAt(int index) const {
  auto entry = entries.begin();
  for (int step = 0; step < index && entry != entries.end(); ++step) ++entry;
  return entry;
}

void impl_Map::erase(Entries::iterator entry) {
  Anything element = std::move(entry->second.element);  // dropped after the entry is gone
  entries.erase(entry);
}

void impl_Map::storeEntry(const char* key, Anything element, const char* comment) {
  Entries::iterator entry;
  if (entries.empty() || qzutil::compareKeys(key, entries.rbegin()->first.c_str()) > 0) {
    entry = entries.emplace_hint(entries.end(), key, Entry{std::move(element)});
  } else {
    entry = findOrInsert(key);
    entry->second.element = std::move(element);
  }
  entry->second.replaceComment(copyText(comment));
}

const Anything* impl_Map::find(const char* key) const {
  auto entry = entries.find(orEmpty(key));
  return entry == entries.end() ? nullptr : &entry->second.element;
}

const char* impl_Map::formatText(const char* format) const {
  return qzutil::formatToTextBuffer(format, asString());
}

int impl_Map::append(Anything) { return getSize(); }

void impl_Map::insertAt(int, Anything) {}

Anything& impl_Map::byKey(const char* key) { return findOrInsert(key)->second.element; }

const Anything& impl_Map::byKey(const char* key) const {
  return const_cast<impl_Map*>(this)->byKey(key);
}

Anything& impl_Map::byIndex(int index) {
  auto entry = entryAt(index);
  if (entry == entries.end()) return qzutil::invalidElement();
  return const_cast<Anything&>(entry->second.element);
}

const Anything& impl_Map::byIndex(int index) const {
  return const_cast<impl_Map*>(this)->byIndex(index);
}

void impl_Map::removeKey(const char* key) {
  auto entry = entries.find(orEmpty(key));
  if (entry != entries.end()) erase(entry);
}

void impl_Map::removeAt(int index) {
  auto entry = entryAt(index);
  if (entry != entries.end()) erase(entries.erase(entry, entry));
}

const char* impl_Map::keyAt(int index) const {
  auto entry = entryAt(index);
  if (entry == entries.end() || entry->first.empty()) return qzutil::kEmptyText;
  return entry->first.c_str();
}

void impl_Map::setComment(const char* key, const char* text) {
  // The text is copied first, so that a failed allocation leaves no new entry behind.
  std::unique_ptr<const char, void (*)(const char*)> copy(copyText(orEmpty(text)), freeText);
  findOrInsert(key)->second.replaceComment(copy.release());
}

const char* impl_Map::getComment(const char* key) { return findOrInsert(key)->second.comment; }

void impl_Map::asciiSizeIndented(int& count, int indent) const {
  qzutil::NestingGuard guard;
  int entryCount = getSize();
  count += static_cast<int>(std::strlen(qzutil::formatToTextBuffer("{  (%d)\n", entryCount)));
  for (const auto& entry : entries) {
    const Anything& element = entry.second.element;
    int commentLength = static_cast<int>(std::strlen(entry.second.comment));
    count += 2 * indent + 3 + static_cast<int>(entry.first.size()) + 2;
    if (element->getType() < Anything::ANY_SEQUENCE) {
      element->asciiSizeIndented(count, indent + 1);
      if (commentLength) count += 4 + commentLength;
    } else {
      if (commentLength) count += 2 + commentLength;
      count += 4 + 2 * indent;
      element->asciiSizeIndented(count, indent + 1);
    }
    count += 2;
  }
  count += 2 * indent;
  count += static_cast<int>(std::strlen(qzutil::formatToTextBuffer("}  (%d)", entryCount)));
  if (indent == 0) count += 2;
}

void impl_Map::writeText(qzutil::TextSink& sink, int indent) const {
  qzutil::NestingGuard guard;
  int entryCount = getSize();
  sink.header(entryCount);
  for (const auto& entry : entries) {
    const impl_Anything& element = qzutil::valueOf(entry.second.element);
    const char* comment = entry.second.comment;
    sink.spaces(2 * indent);
    sink.text("  /");
    sink.text(entry.first.c_str());
    sink.text("  ");
    if (element.getType() < Anything::ANY_SEQUENCE) {
      element.writeText(sink, indent + 1);
      if (*comment) {
        sink.text("  # ");
        sink.text(comment);
      }
    } else {
      if (*comment) {
        sink.text("# ");
        sink.text(comment);
      }
      sink.lineBreak();
      sink.spaces(2 * indent + 2);
      element.writeText(sink, indent + 1);
    }
    sink.lineBreak();
  }
  sink.spaces(2 * indent);
  sink.closer(entryCount);
  if (indent == 0) sink.finish();
}

void impl_Map::binarySize(int& count) const {
  qzutil::NestingGuard guard;
  qzutil::binary::addToSize(count, qzutil::binary::kHeaderSize + 4);
  for (const auto& entry : entries) {
    qzutil::binary::addToSize(count, 2 + qzutil::binary::entryTextLength(entry.first.size()) +
                                         qzutil::binary::entryTextLength(entry.second.comment));
    entry.second.element->binarySize(count);
  }
}

void impl_Map::binaryWrite(char*& position) const {
  qzutil::NestingGuard guard;
  char* lengthField = qzutil::binary::beginContainer(position, getType(), getSize());
  for (const auto& entry : entries) {
    int keyLength = qzutil::binary::entryTextLength(entry.first.size());
    int commentLength = qzutil::binary::entryTextLength(entry.second.comment);
    qzutil::binary::putEntryText(position, entry.first.c_str(), keyLength);
    entry.second.element->binaryWrite(position);
    qzutil::binary::putEntryText(position, entry.second.comment, commentLength);
  }
  qzutil::binary::endContainer(lengthField, position);
}

void impl_Map::binaryPrint(std::ostream& out) const {
  qzutil::NestingGuard guard;
  qzutil::binary::ContainerPrinter printer(out, *this, getType(), getSize());
  for (const auto& entry : entries) {
    int keyLength = qzutil::binary::entryTextLength(entry.first.size());
    int commentLength = qzutil::binary::entryTextLength(entry.second.comment);
    out.put(static_cast<char>(keyLength));
    out.write(entry.first.c_str(), keyLength);
    entry.second.element->binaryPrint(out);
    out.put(static_cast<char>(commentLength));
    out.write(entry.second.comment, commentLength);
  }
  printer.finish();
}

bool impl_Map::equals(const Anything& handle) const {
  const iface_Anything& other = *handle.operator->();
  if (other.getType() != Anything::ANY_MAP || other.getSize() != getSize()) return false;
  const auto* otherMap = dynamic_cast<const impl_Map*>(&other);
  if (otherMap == nullptr) return false;
  qzutil::NestingGuard guard;
  for (const auto& entry : entries) {
    const Anything* counterpart = otherMap->find(entry.first.c_str());
    if (!entry.second.element->equals(counterpart ? *counterpart : qzutil::nullHandle())) {
      return false;
    }
  }
  return true;
}

Anything impl_Map::deepCopy() const {
  qzutil::NestingGuard guard;
  return Anything(new impl_Map(entries));
}

#include "values/impl_Map.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <type_traits>

#include "values/BinaryRecord.h"
#include "values/Equality.h"
#include "bytes/ShortBytes.h"
#include "values/TextForm.h"

namespace qzutil {

int compareKeys(const char* a, const char* b) noexcept {
  return compareKeys(std::string_view(a), std::string_view(b));
}

namespace {

const char* orEmpty(const char* text) { return text ? text : kEmptyText; }

// An owned copy of a text, or the shared empty text for an empty one.
const char* copyText(const char* text) {
  if (*text == '\0') return kEmptyText;
  size_t length = std::strlen(text) + 1;
  char* copy = new char[length];
  std::memcpy(copy, text, length);
  return copy;
}

void freeText(const char* text) {
  if (text != kEmptyText) delete[] text;
}

// Generations come from one process-wide counter, in blocks, so that drawing one is
// mostly a thread-local increment. 64 bits do not run out.
std::atomic<uint64_t> nextGenerationBlock{1};
thread_local uint64_t nextGeneration = 0;
thread_local uint64_t generationBlockEnd = 0;

uint64_t freshGeneration() noexcept {
  constexpr uint64_t kBlock = 1 << 16;
  if (nextGeneration == generationBlockEnd) {
    nextGeneration = nextGenerationBlock.fetch_add(kBlock, std::memory_order_relaxed);
    generationBlockEnd = nextGeneration + kBlock;
  }
  return nextGeneration++;
}

}  // namespace

// A position this thread reached in a map, valid while the map has that generation.
// `entry` is the tree position (impl_Map::toOpaque).
struct impl_Map::RememberedPosition {
  const impl_Map* map;
  uint64_t generation;
  uint64_t lastUse;  // the thread's count of remembered accesses when last used
  size_t position;
  size_t size;
  void* entry;
};

namespace {

// Enough for a walk nested a few maps deep, such as one that descends into each entry.
constexpr int kRememberedMaps = 4;
// Left to the default TLS model: there is too much here for the spare static TLS room
// that a library loaded with dlopen may use.
thread_local impl_Map::RememberedPosition rememberedPositions[kRememberedMaps];
thread_local uint64_t rememberedAccesses = 0;

}  // namespace

// The slot that holds, or is to hold, this thread's position in this map: the map's own
// (of whatever generation), else one that is unused or was not used for longer than its
// map has entries (walking that map again from an end costs no more than what ran in
// between), else that of the smallest map.
impl_Map::RememberedPosition& impl_Map::rememberedSlot() const noexcept {
  for (RememberedPosition& slot : rememberedPositions) {
    if (slot.map == this) return slot;
  }
  uint64_t now = rememberedAccesses;
  RememberedPosition* chosen = &rememberedPositions[0];
  for (RememberedPosition& slot : rememberedPositions) {
    if (slot.map == nullptr || now - slot.lastUse > slot.size) return slot;
    if (slot.size < chosen->size) chosen = &slot;
  }
  return *chosen;
}

void impl_Map::remember(Entries::const_iterator entry, size_t position) const noexcept {
  RememberedPosition& slot = rememberedSlot();
  slot = RememberedPosition{this, generation, ++rememberedAccesses, position, entries.size(),
                            toOpaque(entry)};
  // Read first, so that readers walking one map do not write its line back and forth.
  if (!positionRemembered.load(std::memory_order_relaxed)) {
    positionRemembered.store(true, std::memory_order_relaxed);
  }
}

impl_Map::Entry::Entry(const Entry& other)
    : element(valueOf(other.element).deepCopy()), comment(copyText(other.comment)) {}

impl_Map::Entry::Entry(Entry&& other) noexcept
    : element(std::move(other.element)), comment(other.comment) {
  other.comment = kEmptyText;
}

impl_Map::Entry::~Entry() { freeText(comment); }

void impl_Map::Entry::replaceComment(const char* text) noexcept {
  freeText(comment);
  comment = text;
}

impl_Map::impl_Map()
    : impl_Container(Anything::ANY_MAP),
      entries(KeyLess(), Entries::allocator_type(&room)), generation(freshGeneration()) {}

impl_Map::impl_Map(uint32_t slots, const Entries* source)
    : impl_Container(Anything::ANY_MAP),
      room(reinterpret_cast<char*>(this + 1), slots, kNodeSlotSize),
      entries(source ? Entries(*source, Entries::allocator_type(&room))
                     : Entries(KeyLess(), Entries::allocator_type(&room))),
      generation(freshGeneration()) {}

impl_Map::~impl_Map() = default;

Anything impl_Map::withRoomFor(int count) {
  uint32_t slots = count > 0 ? static_cast<uint32_t>(count) : 0;
  return Anything(withRoomBehind<impl_Map>(kNodeSlotSize * slots, slots, nullptr));
}

void impl_Map::changed() noexcept {
  if (!positionRemembered.load(std::memory_order_relaxed)) return;
  generation = freshGeneration();
  positionRemembered.store(false, std::memory_order_relaxed);
}

impl_Map::Entries::iterator impl_Map::findOrInsert(std::string_view key) {
  auto entry = entries.lower_bound(key);
  if (entry != entries.end() && compareKeys(key, entry->first) == 0) return entry;
  entry = entries.emplace_hint(entry, key, Entry{});
  changed();
  return entry;
}

impl_Map::Entries::const_iterator impl_Map::entryAt(int index) const {
  size_t size = entries.size();
  size_t target = index < 0 ? 0 : static_cast<size_t>(index);
  if (target >= size) return entries.end();
  if (target == 0) return entries.begin();
  // Start from the nearest of the two ends and the position remembered for this map.
  Entries::const_iterator entry = entries.begin();
  size_t position = 0;
  if (size - target < target) {
    entry = entries.end();
    position = size;
  }
  size_t distance = position > target ? position - target : target - position;
  const RememberedPosition& slot = rememberedSlot();
  if (slot.map == this && slot.generation == generation) {
    size_t fromSlot = slot.position > target ? slot.position - target : target - slot.position;
    if (fromSlot < distance) {
      entry = fromOpaque(slot.entry);
      position = slot.position;
    }
  }
  for (; position < target; ++position) ++entry;
  for (; position > target; --position) --entry;
  remember(entry, target);
  return entry;
}

impl_Map::Entries::iterator impl_Map::erase(Entries::iterator entry) {
  Anything element = std::move(entry->second.element);  // dropped after the entry is gone
  Entries::iterator next = entries.erase(entry);
  changed();
  return next;
}

void impl_Map::storeEntry(const char* key, Anything&& element, const char* comment) {
  Entries::iterator entry;
  std::string_view keyView = keyText(key);
  if (entries.empty() || compareKeys(keyView, entries.rbegin()->first) > 0) {
    entry = entries.emplace_hint(entries.end(), keyView, Entry{std::move(element)});
    changed();
  } else {
    entry = findOrInsert(keyView);
    entry->second.element = std::move(element);
  }
  entry->second.replaceComment(copyText(comment));
}

MapEntry<Anything> impl_Map::entryAt(void* position) noexcept {
  auto& entry = *fromOpaque(position);
  const char* key = entry.first.empty() ? kEmptyText : entry.first.c_str();
  return MapEntry<Anything>{key, entry.second.element, entry.second.comment};
}

const char* impl_Map::formatText(const char* format) const {
  return formatToTextBuffer(format, asString());
}

int impl_Map::append(Anything) { return getSize(); }

void impl_Map::insertAt(int, Anything) {}

Anything& impl_Map::byKey(const char* key) { return byKey(keyText(key)); }

Anything* impl_Map::find(std::string_view key) noexcept {
  auto entry = entries.find(key);
  return entry == entries.end() ? nullptr : &entry->second.element;
}

const Anything& impl_Map::byKey(const char* key) const {
  return const_cast<impl_Map*>(this)->byKey(key);
}

Anything& impl_Map::byIndex(int index) {
  auto entry = entryAt(index);
  if (entry == entries.end()) return invalidElement();
  return const_cast<Anything&>(entry->second.element);
}

const Anything& impl_Map::byIndex(int index) const {
  return const_cast<impl_Map*>(this)->byIndex(index);
}

void impl_Map::removeKey(const char* key) {
  auto entry = entries.find(keyText(key));
  if (entry != entries.end()) erase(entry);
}

void impl_Map::removeAt(int index) {
  auto entry = entryAt(index);
  if (entry == entries.end()) return;
  auto next = erase(entries.erase(entry, entry));
  // The entry after the removed one now has its position: removing while walking by
  // position stays one step per entry.
  if (next != entries.end()) remember(next, index < 0 ? 0 : static_cast<size_t>(index));
}

const char* impl_Map::keyAt(int index) const {
  auto entry = entryAt(index);
  if (entry == entries.end() || entry->first.empty()) return kEmptyText;
  return entry->first.c_str();
}

void impl_Map::setComment(const char* key, const char* text) {
  // The text is copied first, so that a failed allocation leaves no new entry behind.
  std::unique_ptr<const char, void (*)(const char*)> copy(copyText(orEmpty(text)), freeText);
  findOrInsert(keyText(key))->second.replaceComment(copy.release());
}

const char* impl_Map::getComment(const char* key) {
  return findOrInsert(keyText(key))->second.comment;
}

void impl_Map::asciiSizeIndented(int& count, int indent) const {
  NestingGuard guard;
  int entryCount = getSize();
  char line[kCountLineSize];
  count += writeHeaderLine(line, entryCount);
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
  count += writeCloserLine(line, entryCount);
  if (indent == 0) count += 2;
}

void impl_Map::writeText(TextSink& sink, int indent) const {
  NestingGuard guard;
  int entryCount = getSize();
  sink.header(entryCount);
  for (const auto& entry : entries) {
    const impl_Anything& element = valueOf(entry.second.element);
    const char* comment = entry.second.comment;
    sink.spaces(2 * indent);
    sink.text("  /");
    sink.text(entry.first);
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
  NestingGuard guard;
  binary::addToSize(count, binary::kHeaderSize + 4);
  for (const auto& entry : entries) {
    binary::addToSize(count, 2 + binary::entryTextLength(entry.first.size()) +
                                         binary::entryTextLength(entry.second.comment));
    entry.second.element->binarySize(count);
  }
}

void impl_Map::binaryWrite(char*& position) const {
  NestingGuard guard;
  char* lengthField = binary::beginContainer(position, getType(), getSize());
  for (const auto& entry : entries) {
    int keyLength = binary::entryTextLength(entry.first.size());
    int commentLength = binary::entryTextLength(entry.second.comment);
    binary::putEntryText(position, entry.first.c_str(), keyLength);
    entry.second.element->binaryWrite(position);
    binary::putEntryText(position, entry.second.comment, commentLength);
  }
  binary::endContainer(lengthField, position);
}

void impl_Map::binaryPrint(std::ostream& out) const {
  NestingGuard guard;
  binary::ContainerPrinter printer(out, *this, getType(), getSize());
  for (const auto& entry : entries) {
    int keyLength = binary::entryTextLength(entry.first.size());
    int commentLength = binary::entryTextLength(entry.second.comment);
    out.put(static_cast<char>(keyLength));
    out.write(entry.first.c_str(), keyLength);
    entry.second.element->binaryPrint(out);
    out.put(static_cast<char>(commentLength));
    out.write(entry.second.comment, commentLength);
  }
  printer.finish();
}

bool impl_Map::equalEntries(const impl_Map& otherMap, int depth, bool& mutexNotOwned) const {
  if (otherMap.entries.size() != entries.size()) return false;
  int inside = NestingGuard::deeper(depth);
  // Both maps keep their entries in the same key order: one walk over both finds each
  // entry's counterpart. A key only here compares with null; one only there is passed.
  auto theirs = otherMap.entries.begin();
  const auto theirEnd = otherMap.entries.end();
  for (const auto& entry : entries) {
    const MapKey& key = entry.first;
    int order = 1;
    while (theirs != theirEnd) {
      const MapKey& theirKey = theirs->first;
      bool sameSpelling =
          theirKey.size() == key.size() && sameBytes(theirKey.data(), key.data(), key.size());
      order = sameSpelling ? 0 : compareKeys(theirKey, key);
      if (order >= 0) break;
      ++theirs;
    }
    // A matched entry of theirs matches no later key: the walk moves past it.
    const Anything& counterpart = order == 0 ? (theirs++)->second.element : nullHandle();
    if (!equalValues(valueOf(entry.second.element), valueOf(counterpart), inside,
                     mutexNotOwned)) {
      return false;
    }
  }
  return true;
}

Anything impl_Map::deepCopy() const {
  NestingGuard guard;
  uint32_t slots = static_cast<uint32_t>(entries.size());
  return Anything(withRoomBehind<impl_Map>(kNodeSlotSize * slots, slots, &entries));
}

}  // namespace qzutil

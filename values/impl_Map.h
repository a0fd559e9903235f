// Map values: entries filed under text keys compared without regard to ASCII case,
// each holding an element and a comment.
//
// Access by position (byIndex, keyAt, removeAt) walks the tree from the nearest of its
// two ends or from the position this thread reached last in the same map, so that a
// walk by increasing or decreasing position costs one step per entry. The position is
// remembered per thread, for a few maps at a time, together with the map's generation:
// a number drawn from a process-wide counter at construction and again at the first
// insertion or removal after a position in the map was remembered, which never
// repeats, so that a remembered position is used only for the very map, unchanged, that
// it was taken from. Reads write nothing the map's other readers depend on (a flag
// that a position was remembered, the same from every reader): reading one unchanged
// map from several threads at once is safe, as for every value.
#ifndef QZUTIL_VALUES_IMPL_MAP_H_
#define QZUTIL_VALUES_IMPL_MAP_H_

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "qzutil/Iteration.h"
#include "values/Construction.h"  // compareKeys
#include "values/impl_Anything.h"

namespace qzutil {

// compareKeys for texts of known length, which hold no zero byte. Inline, since every
// step of a lookup or an insertion takes one: equal bytes, the usual case in a common
// prefix, are passed over eight at a time without folding them.
inline int compareKeys(std::string_view a, std::string_view b) noexcept {
  size_t common = a.size() < b.size() ? a.size() : b.size();
  size_t at = 0;
  for (; at + 8 <= common; at += 8) {
    uint64_t wordA, wordB;
    std::memcpy(&wordA, a.data() + at, 8);
    std::memcpy(&wordB, b.data() + at, 8);
    if (wordA != wordB) break;
  }
  for (; at < common; ++at) {
    unsigned ca = static_cast<unsigned char>(a[at]);
    unsigned cb = static_cast<unsigned char>(b[at]);
    if (ca == cb) continue;
    ca = ca - 'A' < 26u ? ca + 32u : ca;
    cb = cb - 'A' < 26u ? cb + 32u : cb;
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A key as the caller gave it: the text up to its first zero byte, if it has one.
inline std::string_view keyText(std::string_view key) noexcept {
  return key.substr(0, key.find('\0'));
}
inline std::string_view keyText(const char* key) noexcept {
  return key ? std::string_view(key) : std::string_view();
}

// A stored key. Short keys live in the tree's node; longer ones in the value pages.
using MapKey = std::basic_string<char, std::char_traits<char>, SmallObjectAllocator<char>>;

// Orders the stored keys, and lets lookups compare the caller's text in place.
struct KeyLess {
  using is_transparent = void;
  static std::string_view text(std::string_view key) noexcept { return key; }
  static std::string_view text(const MapKey& key) noexcept { return key; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return compareKeys(text(a), text(b)) < 0;
  }
};

// Slots for a map's tree nodes, behind a map made for a known number of entries
// (impl_Map::withRoomFor), for its RoomAllocator. A slot freed by a removal is used
// again.
class NodeRoom {
 public:
  NodeRoom() = default;
  NodeRoom(char* slots, uint32_t count, size_t slotSize) noexcept
      : slots(slots), slotCount(count), slotSize(slotSize) {}
  NodeRoom(const NodeRoom&) = delete;
  NodeRoom& operator=(const NodeRoom&) = delete;

  // A free slot for one node of `size` bytes, or null.
  void* take(size_t count, size_t size) noexcept {
    if (count != 1 || size > slotSize) return nullptr;
    if (freedSlots != nullptr) {
      void* slot = freedSlots;
      freedSlots = *static_cast<void**>(slot);
      return slot;
    }
    if (slotsUsed == slotCount) return nullptr;
    return slots + slotSize * slotsUsed++;
  }
  bool give(void* node) noexcept {
    char* at = static_cast<char*>(node);
    if (at < slots || at >= slots + slotSize * slotCount) return false;
    *static_cast<void**>(node) = freedSlots;
    freedSlots = node;
    return true;
  }

 private:
  char* slots = nullptr;
  uint32_t slotCount = 0;
  uint32_t slotsUsed = 0;
  size_t slotSize = 0;
  void* freedSlots = nullptr;  // a list threaded through the freed slots
};

class impl_Map final : public impl_Container {
 public:
  impl_Map();
  ~impl_Map() override;

  // For the decoders and the deep copy, which know how many entries follow: a map with
  // room for the tree nodes of `count` entries behind it, in the same allocation.
  static Anything withRoomFor(int count);

  int getType() const override { return Anything::ANY_MAP; }
  const char* formatText(const char* format) const override;
  const char* asString() const override { return "{AnyMap}"; }
  int getSize() const override { return static_cast<int>(entries.size()); }
  int append(Anything value) override;
  void insertAt(int index, Anything value) override;
  // Find or insert: a missing key gets an entry with a null element.
  Anything& byKey(const char* key) override;
  Anything& byKey(std::string_view key) { return findOrInsert(key)->second.element; }
  // The element under the key, or null; never inserts.
  Anything* find(std::string_view key) noexcept;
  const Anything& byKey(const char* key) const override;
  // The element of the entry at a position in key order (0 or below: the first);
  // invalidAnything past the end. Never creates an entry.
  Anything& byIndex(int index) override;
  const Anything& byIndex(int index) const override;
  void removeKey(const char* key) override;
  void removeAt(int index) override;
  const char* keyAt(int index) const override;
  void setComment(const char* key, const char* text) override;
  const char* getComment(const char* key) override;
  void asciiSizeIndented(int& count, int indent) const override;
  void binarySize(int& count) const override;
  void binaryWrite(char*& position) const override;
  void binaryPrint(std::ostream& out) const override;
  void writeText(TextSink& sink, int indent) const override;
  Anything deepCopy() const override;

  // Entry-wise equality with another map, at `depth` (values/Equality.h).
  bool equalEntries(const impl_Map& other, int depth, bool& mutexNotOwned) const;

  // Files a decoded entry: a key that is already present (in any letter case) keeps
  // its spelling and gets the new element and comment. Cheap when keys arrive sorted.
  void storeEntry(const char* key, Anything&& element, const char* comment);

  // Range iteration (qzutil/Iteration.h): tree positions as opaque pointers.
  void bounds(void*& first, void*& end) const noexcept {
    first = toOpaque(entries.begin());
    end = toOpaque(entries.end());
  }
  static void* nextEntry(void* position) noexcept {
    return toOpaque(std::next(fromOpaque(position)));
  }
  static MapEntry<Anything> entryAt(void* position) noexcept;

 private:
  // An entry owns its comment (kEmptyText when it has none). Copying an entry copies
  // its element deeply, so that copying the tree is the map's deep copy: node for
  // node, without comparing keys or rebalancing.
  struct Entry {
    Entry() = default;
    explicit Entry(Anything value) noexcept : element(std::move(value)) {}
    Entry(const Entry& other);
    Entry(Entry&& other) noexcept;
    Entry& operator=(const Entry&) = delete;
    Entry& operator=(Entry&&) = delete;
    ~Entry();
    // Takes ownership of `text` (a copyText result).
    void replaceComment(const char* text) noexcept;

    Anything element;
    const char* comment = kEmptyText;
  };
  // Keys live in the tree's nodes: short keys need no allocation of their own, and
  // their lengths are known without measuring them again.
  using Entries =
      std::map<MapKey, Entry, KeyLess, RoomAllocator<std::pair<const MapKey, Entry>, NodeRoom>>;
  // What a node of the tree takes: its entry and, in the usual red-black tree, a colour
  // and three links. A node that does not fit comes from the heap.
  static constexpr size_t kNodeSlotSize =
      (sizeof(Entries::value_type) + 4 * sizeof(void*) + alignof(void*) - 1) / alignof(void*) *
      alignof(void*);

 public:
  // A position this thread reached in a map (impl_Map.cpp).
  struct RememberedPosition;

 private:
  template <class Value, class... Arguments>
  friend Value* withRoomBehind(size_t room, Arguments&&... arguments);
  // With room for `slots` nodes behind the object; a copy of `source`, if given.
  impl_Map(uint32_t slots, const Entries* source);

  // A tree position kept where the tree's type cannot be named (remembered positions,
  // range iteration): the iterator's bits in a pointer.
  static void* toOpaque(Entries::const_iterator entry) noexcept {
    void* opaque;
    std::memcpy(&opaque, &entry, sizeof opaque);
    return opaque;
  }
  static Entries::iterator fromOpaque(void* opaque) noexcept {
    Entries::iterator entry;
    std::memcpy(static_cast<void*>(&entry), &opaque, sizeof opaque);
    return entry;
  }
  static_assert(sizeof(Entries::iterator) == sizeof(void*) &&
                    std::is_trivially_copyable<Entries::iterator>::value,
                "a tree position fits in a pointer");

  Entries::iterator findOrInsert(std::string_view key);
  // The entry at a position (0 or below: the first); end() past the last.
  Entries::const_iterator entryAt(int index) const;
  RememberedPosition& rememberedSlot() const noexcept;
  void remember(Entries::const_iterator entry, size_t position) const noexcept;
  // Removes the entry; returns the one after it.
  Entries::iterator erase(Entries::iterator entry);
  // After every insertion and removal: positions remembered for this map no longer hold.
  void changed() noexcept;

  NodeRoom room;  // before the tree, whose allocator refers to it
  Entries entries;
  uint64_t generation;
  // Whether a thread may hold a position remembered at this generation: until one does,
  // changes keep the generation, which spares a map being filled a draw per entry.
  mutable std::atomic<bool> positionRemembered{false};
};

}  // namespace qzutil

#endif  // QZUTIL_VALUES_IMPL_MAP_H_

// Map values: entries filed under text keys compared without regard to ASCII case,
// each holding an element and a comment.
#ifndef QZUTIL_VALUES_IMPL_MAP_H_
#define QZUTIL_VALUES_IMPL_MAP_H_

#include <map>
#include <string>

#include "values/impl_Anything.h"

namespace qzutil {

// Byte-wise comparison with A-Z folded to a-z, as unsigned bytes, whatever the locale.
int compareKeys(const char* a, const char* b) noexcept;

// Orders the stored keys, and lets lookups compare the caller's text in place.
struct KeyLess {
  using is_transparent = void;
  static const char* text(const char* key) noexcept { return key; }
  static const char* text(const std::string& key) noexcept { return key.c_str(); }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return compareKeys(text(a), text(b)) < 0;
  }
};

}  // namespace qzutil

class impl_Map final : public impl_Anything {
 public:
  impl_Map() = default;

  int getType() const override { return Anything::ANY_MAP; }
  int asInt() const override { return 0; }
  short asShort() const override { return 0; }
  float asFloat() const override { return 0.0f; }
  double asDouble() const override { return 0.0; }
  const char* formatText(const char* format) const override;
  const char* asString() const override { return "{AnyMap}"; }
  void* asVoidPtr() const override { return nullptr; }
  const void* asConstVoidPtr() const override { return nullptr; }
  char* asCharPtr() const override { return nullptr; }
  int getSize() const override { return static_cast<int>(entries.size()); }
  int append(Anything value) override;
  void insertAt(int index, Anything value) override;
  // Find or insert: a missing key gets an entry with a null element.
  Anything& byKey(const char* key) override;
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
  bool equals(const Anything& other) const override;
  void writeText(qzutil::TextSink& sink, int indent) const override;
  Anything deepCopy() const override;

  // Files a decoded entry: a key that is already present (in any letter case) keeps
  // its spelling and gets the new element and comment. Cheap when keys arrive sorted.
  void storeEntry(const char* key, Anything element, const char* comment);
  // The entry's element without creating anything; null when the key is missing.
  const Anything* find(const char* key) const;
  void destroy() noexcept override { qzutil::destroyWithoutRecursion(this, pending); }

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
    const char* comment = qzutil::kEmptyText;
  };
  // Keys live in the tree's nodes: short keys need no allocation of their own, and
  // their lengths are known without measuring them again.
  using Entries = std::map<std::string, Entry, qzutil::KeyLess>;
  explicit impl_Map(const Entries& source) : entries(source) {}

  Entries::iterator findOrInsert(const char* key);
  Entries::const_iterator entryAt(int index) const;
  void erase(Entries::iterator entry);

  Entries entries;
  qzutil::PendingDestruction pending;
};

#endif  // QZUTIL_VALUES_IMPL_MAP_H_

// The C interface gives byte for byte what the C++ API gives for the same value: the
// binary form, the text form and JSON in both layouts, and the same faults with the same
// places when decoding and reading JSON fail. Each value is built twice, once through
// each interface.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qzutil/Anything.h"
#include "qzutil/Json.h"
#include "qzutil/qzutil_c.h"

namespace {

// Owns a new reference of the C interface.
struct CValue {
  // Takes over the reference it is given and releases it when it goes out of scope.
  explicit CValue(qz_value* value) : value(value) {}
  // Copying is disabled, so the reference is released exactly once.
  CValue(const CValue&) = delete;
  CValue& operator=(const CValue&) = delete;
  ~CValue() { qz_release(value); }
  qz_value* value;
};

// Stores `item` (a new reference) in a C map or sequence and gives it back.
void put(qz_value* container, const char* key, qz_value* item) {
  // An ASSERT in a void function returns early, so a NULL item stops the helper before it is
  // stored.
  ASSERT_NE(item, nullptr);
  // A NULL key means append to a sequence; otherwise the item is stored under the key in a map.
  ASSERT_EQ(key ? qz_set(container, key, item) : qz_append(container, item), 0);
  // The container keeps its own reference, so the caller's new reference is given back here.
  qz_release(item);
}

struct Case {
  const char* name;
  std::function<Anything()> cpp;
  std::function<qz_value*()> c;
  // Whether the text form is the same for equal values: a memory block's names the
  // address of its bytes.
  bool sameText;
};

// Wraps the number in depth maps whose keys alternate between "Inner" and "inner". For example,
// depth 2 gives {"inner": {"Inner": 2}}; each key lives in its own map, so the keys never collide.
Anything nestedCpp(int depth) {
  Anything value(depth);
  for (int level = 0; level < depth; ++level) {
    Anything outer;
    outer[level % 2 ? "inner" : "Inner"] = value;
    value = outer;
  }
  return value;
}

qz_value* nestedC(int depth) {
  qz_value* value = qz_int(depth);
  for (int level = 0; level < depth; ++level) {
    qz_value* outer = qz_map();
    // The map takes its own reference, so the previous level is released right after it is stored.
    qz_set(outer, level % 2 ? "inner" : "Inner", value);
    qz_release(value);
    value = outer;
  }
  return value;
}

// Covers zero, 0x7f and 0x80 on either side of the signed-byte edge, and 0xff.
const unsigned char kBytes[] = {0, 1, 0x7f, 0x80, 0xff};

const std::vector<Case>& cases() {
  // Built once, on first use. Each row gives the same value through both interfaces.
  static const std::vector<Case> table = {
      {"null", [] { return Anything(); }, [] { return qz_null(); }, true},
      {"char", [] { return Anything('A'); }, [] { return qz_char('A'); }, true},
      {"short", [] { return Anything(static_cast<short>(-3)); }, [] { return qz_short(-3); }, true},
      {"int", [] { return Anything(INT_MIN); }, [] { return qz_int(INT_MIN); }, true},
      {"float", [] { return Anything(1.5f); }, [] { return qz_float(1.5f); }, true},
      {"double", [] { return Anything(1e300); }, [] { return qz_double(1e300); }, true},
      {"minus zero", [] { return Anything(-0.0); }, [] { return qz_double(-0.0); }, true},
      {"string", [] { return Anything("Gr\xc3\xbc\xc3\x9f" "e ~x \"q\""); },
       [] { return qz_string("Gr\xc3\xbc\xc3\x9f" "e ~x \"q\""); }, true},
      {"memory", [] { return Anything(reinterpret_cast<char*>(const_cast<unsigned char*>(kBytes)), 5); },
       [] { return qz_memory(kBytes, sizeof kBytes); }, false},
      {"empty sequence", [] { return Anything(AnySequence()); }, [] { return qz_sequence(); }, true},
      {"empty map", [] { return Anything(AnyMap()); }, [] { return qz_map(); }, true},
      {"order",
       [] {
         Anything order;
         order["total"] = Anything(12.5);
         order["Customer"] = Anything("Ada");
         order["items"][0] = Anything("tea");
         order["items"][1] = Anything(3);
         order["items"][2] = Anything();
         // Sets the comment on "Customer", so the comment must appear in every form of both
         // values.
         order->setComment("Customer", "by phone");
         return order;
       },
       [] {
         qz_value* order = qz_map();
         put(order, "total", qz_double(12.5));
         put(order, "Customer", qz_string("Ada"));
         qz_value* items = qz_sequence();
         put(items, nullptr, qz_string("tea"));
         put(items, nullptr, qz_int(3));
         put(items, nullptr, qz_null());
         put(order, "items", items);
         qz_set_comment(order, "Customer", "by phone");
         return order;
       },
       true},
      {"pointer", [] { return Anything(static_cast<void*>(nullptr)); },
       [] { return qz_pointer(nullptr); }, true},
      {"nested", [] { return nestedCpp(40); }, [] { return nestedC(40); }, true},
  };
  return table;
}

std::string cppBinary(const Anything& value) {
  int size = 0;
  // size starts at 0 and is filled in through the reference.
  value->binarySize(size);
  std::string bytes(static_cast<size_t>(size), '\0');
  char* cursor = &bytes[0];
  // The write advances the cursor, so a copy of the start address is passed.
  value->binaryWrite(cursor);
  return bytes;
}

std::string cBinary(const qz_value* value) {
  size_t size = qz_binary_size(value);
  // On failure, a marked text carrying the last error takes the bytes' place, so the comparison
  // shows why the call failed.
  if (size == QZ_ERROR_SIZE) return "<failed: " + std::string(qz_last_error()) + ">";
  std::string bytes(size, '\0');
  EXPECT_EQ(qz_binary_write(value, &bytes[0], size), size);
  return bytes;
}

std::string cppTextForm(const Anything& value) {
  int room = 0;
  value->asciiSize(room);
  // One more byte than the text's size, for the terminator.
  std::vector<char> text(static_cast<size_t>(room) + 1);
  char* cursor = text.data();
  value->asciiWrite(cursor);
  return text.data();
}

// Reads a whole text through one of the C interface's buffer functions, measuring first.
std::string cText(const std::function<size_t(char*, size_t)>& write) {
  // Measures first with a NULL buffer of size 0, then writes into exactly the length plus a
  // terminator, and finally drops the terminator.
  size_t length = write(nullptr, 0);
  if (length == QZ_ERROR_SIZE) return "<failed: " + std::string(qz_last_error()) + ">";
  std::string text(length + 1, '\0');
  EXPECT_EQ(write(&text[0], text.size()), length);
  text.resize(length);
  return text;
}

TEST(CInterfaceSameBytes, FormsOfEachValueMatchTheCppApi) {
  for (const Case& row : cases()) {
    SCOPED_TRACE(row.name);
    Anything cpp = row.cpp();
    CValue c(row.c());
    ASSERT_NE(c.value, nullptr);
    EXPECT_EQ(cBinary(c.value), cppBinary(cpp));
    std::string cTextForm =
        cText([&](char* buffer, size_t size) { return qz_text_form(c.value, buffer, size); });
    // A memory block's text form names the address of its bytes, so only the lengths are compared.
    if (row.sameText) {
      EXPECT_EQ(cTextForm, cppTextForm(cpp));
    } else {
      EXPECT_EQ(cTextForm.size(), cppTextForm(cpp).size());
    }
    {
      for (auto layout : {qzutil::JsonLayout::kCompact, qzutil::JsonLayout::kIndented}) {
        // A flag value of 0 selects the indented layout.
        int flags = layout == qzutil::JsonLayout::kCompact ? QZ_JSON_COMPACT : 0;
        std::string cppJson = qzutil::jsonFromValue(cpp, layout);
        std::string cJson = cText([&](char* buffer, size_t size) {
          return qz_json_write(c.value, flags, buffer, size, nullptr);
        });
        EXPECT_EQ(cJson, cppJson);
        // Read back through each side, the values agree to the byte as well.
        CValue cBack(qz_json_read(cJson.data(), cJson.size(), 0, nullptr));
        ASSERT_NE(cBack.value, nullptr) << qz_last_error();
        // Compares the binary forms of the two read-back values instead of testing equality.
        EXPECT_EQ(cBinary(cBack.value), cppBinary(qzutil::valueFromJson(cppJson)));
      }
    }
    // C++ bytes decode through the C interface to a value with the same bytes (equality
    // would not do: a char compares as a truth value).
    std::string bytes = cppBinary(cpp);
    qz_decode_result result{};
    CValue decoded(qz_binary_decode(bytes.data(), bytes.size(), &result));
    ASSERT_NE(decoded.value, nullptr) << result.reason;
    EXPECT_EQ(result.used, bytes.size());
    EXPECT_EQ(cBinary(decoded.value), bytes);
  }
}

TEST(CInterfaceSameBytes, DecodingFaultsMatchTheCppApi) {
  // Row 11 of the table is "order", which has a map, a sequence, a comment and several scalar
  // types.
  Anything order = cases()[11].cpp();
  std::string bytes = cppBinary(order);
  std::string corrupted = bytes;
  // Overwrites the middle byte. The input may still decode; the test checks only that the two
  // interfaces agree.
  corrupted[corrupted.size() / 2] = '\x7f';
  for (const std::string& input :
       {bytes.substr(0, 3), bytes.substr(0, bytes.size() - 1), corrupted, std::string()}) {
    Anything cppValue;
    Anything::DecodeStatus cpp = Anything::decodeBounded(input.data(), input.size(), cppValue);
    qz_decode_result c{};
    CValue cValue(qz_binary_decode(input.data(), input.size(), &c));
    EXPECT_EQ(cValue.value != nullptr, cpp.ok);
    EXPECT_EQ(c.used, cpp.used);
    if (!cpp.ok) {
      EXPECT_EQ(c.error_offset, cpp.errorOffset);
      EXPECT_STREQ(c.reason, cpp.reason);
      EXPECT_STREQ(qz_last_error(), cpp.reason);
    }
  }
}

TEST(CInterfaceSameBytes, JsonFaultsMatchTheCppApi) {
  const char* texts[] = {"{\"Name\": 1, \"name\": 2}", "[1, 2", "{\"a\": [0123]}", "",
                         "[1,]", "\"\\u0000\""};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // An empty error to assign to; the catch below replaces it with the error the C++ API threw.
    qzutil::JsonError expected("", "", 0);
    try {
      qzutil::valueFromJson(text);
      FAIL() << "the C++ API accepted it";
    } catch (const qzutil::JsonError& error) {
      expected = error;
    }
    qz_json_error error;
    // Filling the struct with 'x' makes any field the failed read left unwritten show up as a
    // mismatch.
    std::memset(&error, 'x', sizeof error);
    EXPECT_EQ(qz_json_read(text, std::strlen(text), 0, &error), nullptr);
    EXPECT_EQ(error.offset, expected.offset());
    EXPECT_STREQ(error.path, expected.path().c_str());
    // error.text is a fixed array, so it holds the C++ message cut to its size less one byte.
    EXPECT_EQ(std::string(error.text), std::string(expected.what()).substr(0, sizeof error.text - 1));
    // The last-error text is expected to hold at most 511 characters of the message.
    EXPECT_STREQ(qz_last_error(), std::string(expected.what()).substr(0, 511).c_str());
  }
}

}  // namespace

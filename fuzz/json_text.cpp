// Any bytes as JSON text through the JSON component. Reading refuses them with a
// JsonError or gives values, and nlohmann's parser alone reads them the same way as the
// quick scanner in front of it does (the same values, or the same fault); what strict
// reading accepts, writing carries back, and
// the JSON written reads to the same values and writes again to the same text, compact
// or indented. Reading that merges keys may give a value writing refuses; what it
// writes must round-trip all the same.
#include <string>
#include <string_view>
#include <vector>

#include "FuzzTarget.h"
#include "json/JsonReading.h"
#include "qzutil/Json.h"

namespace {

// The values read, as their binary form, or the fault.
template <class Read>
std::vector<std::string> outcome(Read read) {
  std::vector<std::string> records;
  try {
    for (const Anything& value : read()) records.push_back(qzutil_fuzz::writtenBytes(value));
  } catch (const qzutil::JsonError& error) {
    records.assign(1, std::string("fault: ") + error.what() + " path: " + error.path());
  }
  return records;
}

}  // namespace

QZUTIL_FUZZ_TARGET(json_text) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool mergeKeys : {false, true}) {
    qzutil::JsonReadOptions options;
    options.mergeKeys = mergeKeys;
    QZUTIL_FUZZ_CHECK(outcome([&] { return qzutil::valuesFromJson(text, options); }) ==
                      outcome([&] { return qzutil::jsontext::valuesFromJsonByParser(text, options); }));
    std::vector<Anything> values;
    try {
      values = qzutil::valuesFromJson(text, options);
    } catch (const qzutil::JsonError&) {
      continue;
    }
    for (const Anything& value : values) {
      std::string record = qzutil_fuzz::writtenBytes(value);
      for (qzutil::JsonLayout layout : {qzutil::JsonLayout::kCompact, qzutil::JsonLayout::kIndented}) {
        std::string json;
        try {
          json = qzutil::jsonFromValue(value, layout);
        } catch (const qzutil::JsonError&) {
          QZUTIL_FUZZ_CHECK(mergeKeys);
          continue;
        }
        Anything again = qzutil::valueFromJson(json);
        QZUTIL_FUZZ_CHECK(qzutil_fuzz::writtenBytes(again) == record);
        QZUTIL_FUZZ_CHECK(qzutil::jsonFromValue(again, layout) == json);
      }
    }
  }
}

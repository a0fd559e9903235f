// JSON text read by nlohmann's parser alone, without the quick scanner in front of it.
// The two readings must agree on every text, values and faults alike; the fuzz targets
// check that they do.
#ifndef QZUTIL_JSON_JSONREADING_H
#define QZUTIL_JSON_JSONREADING_H

#include <string_view>
#include <vector>

#include "qzutil/Json.h"

namespace qzutil::jsontext {

std::vector<Anything> valuesFromJsonByParser(std::string_view text,
                                             const JsonReadOptions& options);

}  // namespace qzutil::jsontext

#endif  // QZUTIL_JSON_JSONREADING_H

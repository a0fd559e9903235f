// A linear walk over the entries of a map.
#ifndef QZUTIL_TOOLS_MAPENTRIES_H_
#define QZUTIL_TOOLS_MAPENTRIES_H_

#include <string>

#include "qzutil/Anything.h"

namespace qzutil {
namespace cli {

// Hands the key, element and comment of each entry of `map`, in key order, to `visit`,
// taking the entry off the map first. A map reaches its entries by position only,
// counting from the first each time, so a walk that left them in place would take time
// growing with the square of their number; walk a clone when the map is still needed.
template <class Visit>
void takeEntries(Anything& map, Visit visit) {
  while (map->getSize() > 0) {
    std::string key = map->keyAt(0);
    Anything element = map->byIndex(0);
    std::string comment = map->getComment(key.c_str());
    map->removeAt(0);
    visit(key, element, comment);
  }
}

}  // namespace cli
}  // namespace qzutil

#endif  // QZUTIL_TOOLS_MAPENTRIES_H_

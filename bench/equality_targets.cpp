// `==` of two equal trees beside nlohmann::json built by the same compiler, on the
// documents of the JSON corpus, on whichever target this is built for: scripts/bench.sh
// runs it on Linux and, built with mingw-w64, on the DLL under Wine. Our tree is the one
// the memory decoder makes of the document's binary form, compared with its clone;
// nlohmann's is its parser's, compared with its copy. Names given as arguments measure
// only those documents, so that each can be measured in a process of its own, on a
// fresh heap.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BuildConfig.h"
#include "TestFiles.h"
#include "bench/timing.h"
#include "qzutil/Anything.h"
#include "qzutil/Json.h"

namespace {

// The tree that decoding the value's binary form gives.
Anything decodedTree(const Anything& value) {
  int size = 0;
  value->binarySize(size);
  std::vector<char> bytes(static_cast<size_t>(size));
  char* end = bytes.data();
  value->binaryWrite(end);
  char* cursor = bytes.data();
  return Anything(&cursor, true);
}

}  // namespace

int main(int argc, char** argv) {
  using Json = nlohmann::json;
  std::vector<std::string> names(argv + 1, argv + argc);
  if (names.empty()) names = {"canada", "citm_catalog", "twitter"};
  std::printf("== on %s, best of 7 rounds, ms; the last column is nlohmann's time / ours\n\n",
              qzbench::targetName());
  std::printf("| document | qzutil | nlohmann::json | ratio |\n|---|---:|---:|---:|\n");
  for (const std::string& name : names) {
    std::string text = qztest::readFile(std::string(QZUTIL_CORPUS_DIR) + "/" + name + ".json");
    if (text.empty()) {
      std::fprintf(stderr, "bench_equality_targets: cannot read %s.json of the corpus\n",
                   name.c_str());
      return 1;
    }
    Anything tree = decodedTree(qzutil::valueFromJson(text));
    Anything copy = tree->clone();
    Json json = Json::parse(text);
    Json jsonCopy = json;
    if (!(tree == copy) || !(json == jsonCopy)) {
      std::fprintf(stderr, "bench_equality_targets: %s is not equal to its copy\n", name.c_str());
      return 1;
    }
    // Each result is kept, so that no comparison can be left out.
    volatile bool kept = false;
    auto times = qzbench::bestMilliseconds({
        [&] { kept = tree == copy; },
        [&] { kept = json == jsonCopy; },
    });
    qzbench::printComparison(name, times[0], times[1]);
  }
  return 0;
}

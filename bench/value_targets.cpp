// The value operations on whichever target this is built for, so that the DLL under
// Wine can be set beside the .so: scripts/bench.sh runs it on Linux and, built with
// mingw-w64, under Wine. For each document of the JSON corpus, on the tree that the
// memory decoder makes of its binary form: == with its clone, the binary form measured
// and written into memory, the text form written to a string stream, the memory decoder
// and clone. Before them, two loops over small values: the text of 10,000 ints, each
// asked on its own, and == of two sequences of 10,000 strings. Names given as arguments
// measure only those documents, or with "loops" those two loops, so that each can be
// measured in a process of its own.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "TestFiles.h"
#include "bench/timing.h"
#include "qzutil/Anything.h"
#include "qzutil/Json.h"

namespace {

std::vector<char> binaryForm(const Anything& value) {
  int size = 0;
  value->binarySize(size);
  std::vector<char> bytes(static_cast<size_t>(size));
  char* end = bytes.data();
  value->binaryWrite(end);
  return bytes;
}

Anything decoded(std::vector<char>& bytes) {
  char* cursor = bytes.data();
  return Anything(&cursor, true);
}

void printTime(const std::string& what, double milliseconds) {
  std::printf("| %s | %.3f |\n", what.c_str(), milliseconds);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names(argv + 1, argv + argc);
  if (names.empty()) names = {"loops", "canada", "citm_catalog", "twitter"};
  const auto loopsAt = std::find(names.begin(), names.end(), "loops");
  const bool loops = loopsAt != names.end();
  if (loops) names.erase(loopsAt);
  std::printf("Value operations on %s, best of 7 rounds, ms\n\n", qzbench::targetName());
  std::printf("| operation | ms |\n|---|---:|\n");
  // Each result is kept, so that no operation can be left out.
  volatile size_t kept = 0;

  if (loops) {
    std::vector<Anything> ints;
    AnySequence strings;
    for (int i = 0; i < 10000; ++i) {
      ints.push_back(Anything(i * 7919));
      strings->append(Anything(std::to_string(i).c_str()));
    }
    Anything sameStrings = strings->clone();
    auto times = qzbench::bestMilliseconds({
        [&] {
          size_t sum = 0;
          for (const Anything& value : ints) sum += static_cast<unsigned char>(value->asString()[1]);
          kept = sum;
        },
        [&] { kept = strings == sameStrings; },
    });
    printTime("10,000 ints to text, asString each", times[0]);
    printTime("== of two sequences of 10,000 strings", times[1]);
  }

  for (const std::string& name : names) {
    std::string text = qztest::readFile(std::string(QZUTIL_CORPUS_DIR) + "/" + name + ".json");
    if (text.empty()) {
      std::fprintf(stderr, "bench_value_targets: cannot read %s.json of the corpus\n",
                   name.c_str());
      return 1;
    }
    std::vector<char> bytes = binaryForm(qzutil::valueFromJson(text));
    Anything tree = decoded(bytes);
    Anything copy = tree->clone();
    std::vector<char> written(bytes.size());
    auto times = qzbench::bestMilliseconds({
        [&] { kept = tree == copy; },
        [&] {
          int size = 0;
          tree->binarySize(size);
          char* end = written.data();
          tree->binaryWrite(end);
          kept = static_cast<size_t>(end - written.data()) + static_cast<size_t>(size);
        },
        [&] {
          std::ostringstream out;
          out << tree;
          kept = out.str().size();
        },
        [&] { kept = decoded(bytes)->getSize(); },
        [&] { kept = tree->clone()->getSize(); },
    });
    const char* operations[] = {"==", "binary form: measure and write", "text form to a stream",
                                "memory decode", "clone"};
    for (size_t i = 0; i < times.size(); ++i) printTime(name + ", " + operations[i], times[i]);
  }
  return 0;
}

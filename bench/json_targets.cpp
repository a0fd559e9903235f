// JSON text to values and back beside nlohmann::json built by the same compiler, on the
// documents of the JSON corpus, on whichever target this is built for: scripts/bench.sh
// runs it on Linux and, built with mingw-w64, on the DLL under Wine, so that the two
// tables can be set side by side. Trees and texts made are destroyed within each call,
// and nothing changes how memory is allocated: it runs as a client runs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "BuildConfig.h"
#include "TestFiles.h"
#include "bench/timing.h"
#include "qzutil/Anything.h"
#include "qzutil/Json.h"

int main() {
  using Json = nlohmann::json;
  std::printf("JSON on %s, best of 7 rounds, ms; the last column is nlohmann's time / ours\n\n",
              qzbench::targetName());
  std::printf("| document, operation | qzutil | nlohmann::json | ratio |\n|---|---:|---:|---:|\n");
  for (const char* name : {"canada", "citm_catalog", "twitter"}) {
    std::string text = qztest::readFile(std::string(QZUTIL_CORPUS_DIR) + "/" + name + ".json");
    if (text.empty()) {
      std::fprintf(stderr, "bench_json_targets: cannot read %s.json of the corpus\n", name);
      return 1;
    }
    Anything value = qzutil::valueFromJson(text);
    Json json = Json::parse(text);
    // What each call made is measured and kept, so that no call can be left out.
    volatile size_t kept = 0;
    auto times = qzbench::bestMilliseconds({
        [&] { kept = static_cast<size_t>(qzutil::valueFromJson(text)->getSize()); },
        [&] { kept = Json::parse(text).size(); },
        [&] { kept = qzutil::jsonFromValue(value, qzutil::JsonLayout::kCompact).size(); },
        [&] { kept = json.dump().size(); },
        [&] { kept = qzutil::jsonFromValue(value, qzutil::JsonLayout::kIndented).size(); },
        [&] { kept = json.dump(2).size(); },
    });
    std::string document = name;
    qzbench::printComparison(document + ", read (valueFromJson / parse)", times[0], times[1]);
    qzbench::printComparison(document + ", write compact (jsonFromValue / dump())", times[2],
                             times[3]);
    qzbench::printComparison(document + ", write indented by 2 (jsonFromValue / dump(2))",
                             times[4], times[5]);
  }
  return 0;
}

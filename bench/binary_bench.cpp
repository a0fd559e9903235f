// Benchmarks of the binary form beside msgpack-cxx and nlohmann::json's MessagePack, on
// the documents of the JSON corpus.
//
// Set-up reads each document once with nlohmann::json and derives from it:
//  - a qzutil value built by hand, by this mapping: null -> null; true, false -> char 1,
//    0; integers that fit 32 bits -> int; every other number -> double; string ->
//    string; array -> sequence (AnySequence(n), then append); object -> map (keys that
//    differ only in letter case would merge; the set-up prints how many did);
//  - its binary form, and the tree that the memory decoder makes of it: the tree that
//    encode, clone and equality work on, as nlohmann::json's work on the tree its parser
//    made. The hand-built tree, where every sequence has room for at least 16 elements
//    (AnySequence(n) reserves (n / 16 + 1) * 16), is cloned and compared too ("-built");
//  - its MessagePack bytes (nlohmann::json::to_msgpack), which msgpack-cxx unpacks into
//    its own tree (msgpack::object in a zone).
// Every library then encodes its own tree and decodes its own bytes:
//  - encode: binarySize + binaryWrite; msgpack::pack of the msgpack::object tree;
//    nlohmann::json::to_msgpack. Each writes into a buffer kept across iterations.
//  - decode: the memory, bounded and stream decoders; msgpack::unpack (strings copied
//    into the zone, the default); nlohmann::json::from_msgpack. The decoded tree is
//    destroyed within the iteration, as it would be in use.
//  - clone, and beside it encode + memory decode, the round trip it replaces; the copy
//    constructor of nlohmann::json.
//  - equality of two equal trees made apart (each library's tree and a clone of it).
//  - the memory a decoded tree takes: the growth of the process's resident memory while
//    the tree lives, measured in a child process after four trees of the same document
//    and after malloc has given its free memory back (bench/resident_memory.h), once per
//    benchmark before the timed loop, which decodes as above; and the same per value of
//    the document (every scalar, string, array and object counts one).
// Every benchmark runs twice in the same process: first on the heap as set-up leaves it
// ("fresh/"), then after a warm-up that fragments it ("fragmented/"): the peers decode
// and copy every document a few times and make strings of many sizes, and a random half
// of all that is released while the rest stays alive, as in a client that has run for a
// while.
// Set-up checks that every decoder gives back the tree it started from.
//
// Nothing here changes how malloc behaves: the figures are what a client sees.
//
// Throughput (bytes/s) counts the JSON document's size in every benchmark, so that
// figures compare across libraries and operations; the encoded sizes are printed to
// stderr at start.
#include <benchmark/benchmark.h>
#include <msgpack.hpp>
#include <nlohmann/json.hpp>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <array>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "TestFiles.h"
#include "bench/resident_memory.h"
#include "encoding/RecordBytes.h"
#include "qzutil/Anything.h"

namespace {

using Json = nlohmann::json;

struct Document {
  std::string name;
  size_t jsonBytes = 0;
  Json json;
  Json jsonCopy;
  Anything built;      // by hand, from `json`
  Anything value;      // decoded from qzutilBytes
  Anything valueCopy;  // a clone of `value`
  std::vector<char> qzutilBytes;
  std::vector<std::uint8_t> msgpackBytes;
  msgpack::object_handle msgpackTree;
  int mergedKeys = 0;
  size_t valueCount = 0;  // scalars, strings, arrays and objects, each counting one
};

size_t countValues(const Json& json) {
  size_t count = 1;
  if (json.is_structured()) {
    for (const Json& element : json) count += countValues(element);
  }
  return count;
}

// The mapping described at the top of this file.
Anything toValue(const Json& json, int& mergedKeys) {
  switch (json.type()) {
    case Json::value_t::boolean:
      return Anything(json.get<bool>());
    case Json::value_t::number_unsigned:
      if (json.get<std::uint64_t>() <= INT_MAX) return Anything(json.get<int>());
      return Anything(json.get<double>());
    case Json::value_t::number_integer: {
      std::int64_t number = json.get<std::int64_t>();
      if (number >= INT_MIN && number <= INT_MAX) return Anything(static_cast<int>(number));
      return Anything(json.get<double>());
    }
    case Json::value_t::number_float:
      return Anything(json.get<double>());
    case Json::value_t::string:
      return Anything(json.get_ref<const std::string&>().c_str());
    case Json::value_t::array: {
      Anything sequence = AnySequence(static_cast<int>(json.size()));
      for (const Json& element : json) sequence->append(toValue(element, mergedKeys));
      return sequence;
    }
    case Json::value_t::object: {
      Anything map = AnyMap();
      for (const auto& entry : json.items()) {
        map[entry.key().c_str()] = toValue(entry.value(), mergedKeys);
      }
      mergedKeys += static_cast<int>(json.size()) - map->getSize();
      return map;
    }
    default:
      return Anything();
  }
}

// Measures and writes the value's binary form into `buffer`; returns the end written.
inline char* encodeInto(const Anything& value, std::vector<char>& buffer) {
  return qzutil::writeRecord(value, [&buffer](size_t size) {
    buffer.resize(size);
    return buffer.data();
  });
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_binary: %s\n", what.c_str());
  std::exit(1);
}

// Every decoder must give back the tree it started from, or its figures mean nothing.
void checkRoundTrips(const Document& document) {
  const std::string& name = document.name;
  const std::vector<char>& bytes = document.qzutilBytes;
  if (document.value != document.built) fail(name + ": memory decoder differs");

  Anything bounded;
  Anything::DecodeStatus status = Anything::decodeBounded(bytes.data(), bytes.size(), bounded);
  if (!status.ok || status.used != bytes.size() || bounded != document.built) {
    fail(name + ": bounded decoder differs");
  }

  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  if (Anything(in, true) != document.built) fail(name + ": stream decoder differs");

  if (document.built->clone() != document.built || document.valueCopy != document.built) {
    fail(name + ": clone differs");
  }

  if (Json::from_msgpack(document.msgpackBytes) != document.json) {
    fail(name + ": nlohmann::json MessagePack round trip differs");
  }
  msgpack::sbuffer repacked;
  msgpack::pack(repacked, document.msgpackTree.get());
  std::vector<std::uint8_t> repackedBytes(repacked.data(), repacked.data() + repacked.size());
  if (Json::from_msgpack(repackedBytes) != document.json) {
    fail(name + ": msgpack-cxx round trip differs");
  }
}

void load(const std::string& name, Document& document) {
  std::string path = std::string(QZUTIL_CORPUS_DIR) + "/" + name + ".json";
  std::string text = qztest::readFile(path);
  if (text.empty()) fail("cannot read " + path);

  document.name = name;
  document.jsonBytes = text.size();
  document.json = Json::parse(text);
  document.built = toValue(document.json, document.mergedKeys);
  document.jsonCopy = document.json;
  document.valueCount = countValues(document.json);
  encodeInto(document.built, document.qzutilBytes);
  char* cursor = document.qzutilBytes.data();  // the memory decoder only reads
  document.value = Anything(&cursor, true);
  document.valueCopy = document.value->clone();
  Json::to_msgpack(document.json, document.msgpackBytes);
  document.msgpackTree =
      msgpack::unpack(reinterpret_cast<const char*>(document.msgpackBytes.data()),
                      document.msgpackBytes.size());
  checkRoundTrips(document);
  std::fprintf(stderr, "%s: JSON %zu bytes, qzutil binary form %zu bytes, MessagePack %zu bytes, "
               "keys merged by case %d\n", name.c_str(), document.jsonBytes,
               document.qzutilBytes.size(), document.msgpackBytes.size(), document.mergedKeys);
}

// ---- The measured operations ------------------------------------------------------

void encodeQzutil(benchmark::State& state, const Document& document) {
  std::vector<char> buffer;
  for (auto _ : state) {
    char* cursor = encodeInto(document.value, buffer);
    benchmark::DoNotOptimize(cursor);
    benchmark::ClobberMemory();
  }
}

void encodeMsgpackCxx(benchmark::State& state, const Document& document) {
  msgpack::sbuffer buffer;
  for (auto _ : state) {
    buffer.clear();
    msgpack::pack(buffer, document.msgpackTree.get());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}

void encodeNlohmann(benchmark::State& state, const Document& document) {
  std::vector<std::uint8_t> buffer;
  for (auto _ : state) {
    buffer.clear();
    Json::to_msgpack(document.json, buffer);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}

void decodeQzutilMemory(benchmark::State& state, const Document& document) {
  char* start = const_cast<char*>(document.qzutilBytes.data());  // only read
  for (auto _ : state) {
    char* cursor = start;
    Anything value(&cursor, true);
    benchmark::DoNotOptimize(value.get());
  }
}

void decodeQzutilBounded(benchmark::State& state, const Document& document) {
  const std::vector<char>& bytes = document.qzutilBytes;
  for (auto _ : state) {
    Anything value;
    benchmark::DoNotOptimize(Anything::decodeBounded(bytes.data(), bytes.size(), value));
    benchmark::DoNotOptimize(value.get());
  }
}

void decodeQzutilStream(benchmark::State& state, const Document& document) {
  const std::vector<char>& bytes = document.qzutilBytes;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  for (auto _ : state) {
    in.clear();
    in.seekg(0);
    Anything value(in, true);
    benchmark::DoNotOptimize(value.get());
  }
}

void decodeMsgpackCxx(benchmark::State& state, const Document& document) {
  const auto* bytes = reinterpret_cast<const char*>(document.msgpackBytes.data());
  for (auto _ : state) {
    msgpack::object_handle tree = msgpack::unpack(bytes, document.msgpackBytes.size());
    benchmark::DoNotOptimize(tree.get().type);
  }
}

void decodeNlohmann(benchmark::State& state, const Document& document) {
  for (auto _ : state) {
    Json tree = Json::from_msgpack(document.msgpackBytes);
    benchmark::DoNotOptimize(&tree);
  }
}

void cloneQzutil(benchmark::State& state, const Anything& tree) {
  for (auto _ : state) {
    Anything copy = tree->clone();
    benchmark::DoNotOptimize(copy.get());
  }
}
void cloneQzutilDecoded(benchmark::State& state, const Document& document) {
  cloneQzutil(state, document.value);
}
void cloneQzutilBuilt(benchmark::State& state, const Document& document) {
  cloneQzutil(state, document.built);
}

// Takes a decoded tree down: the decode is not timed.
void destroyQzutil(benchmark::State& state, const Document& document) {
  char* start = const_cast<char*>(document.qzutilBytes.data());  // only read
  for (auto _ : state) {
    state.PauseTiming();
    char* cursor = start;
    Anything tree(&cursor, true);
    state.ResumeTiming();
    tree = Anything(static_cast<refc_Anything*>(nullptr));
    benchmark::DoNotOptimize(tree.get());
  }
}

void copyNlohmann(benchmark::State& state, const Document& document) {
  for (auto _ : state) {
    Json copy = document.json;
    benchmark::DoNotOptimize(&copy);
  }
}

void equalQzutil(benchmark::State& state, const Anything& tree, const Anything& copy) {
  for (auto _ : state) {
    bool equal = tree == copy;
    benchmark::DoNotOptimize(equal);
    if (!equal) state.SkipWithError("a tree differs from its clone");
  }
}
void equalQzutilDecoded(benchmark::State& state, const Document& document) {
  equalQzutil(state, document.value, document.valueCopy);
}
// The hand-built tree beside a clone (the clone's layout is the decoder's).
void equalQzutilBuilt(benchmark::State& state, const Document& document) {
  equalQzutil(state, document.built, document.valueCopy);
}

void equalNlohmann(benchmark::State& state, const Document& document) {
  for (auto _ : state) {
    bool equal = document.json == document.jsonCopy;
    benchmark::DoNotOptimize(equal);
    if (!equal) state.SkipWithError("a tree differs from its copy");
  }
}

// Reports the memory of the tree that `decode` returns, then times decoding as the
// decode benchmarks do.
template <class Decode>
void treeMemory(benchmark::State& state, const Document& document, Decode decode) {
  auto [treeBytes] = bench::measureInChild<1>([&decode] {
    // Memory that the parent freed and a library keeps for reuse (qzutil keeps some empty
    // pages of each object size) would count for nothing: a few trees use it up first.
    std::vector<decltype(decode())> warmUp;
    for (int i = 0; i < 4; ++i) warmUp.push_back(decode());
    bench::returnFreeHeap();
    double before = bench::statusBytes("VmRSS:");
    auto tree = decode();
    benchmark::DoNotOptimize(&tree);
    return std::array<double, 1>{bench::statusBytes("VmRSS:") - before};
  });
  state.counters["tree_MB"] = treeBytes / 1e6;
  state.counters["bytes_per_value"] = treeBytes / static_cast<double>(document.valueCount);
  for (auto _ : state) {
    auto tree = decode();
    benchmark::DoNotOptimize(&tree);
  }
}

void memoryQzutil(benchmark::State& state, const Document& document) {
  char* start = const_cast<char*>(document.qzutilBytes.data());  // only read
  treeMemory(state, document, [start] {
    char* cursor = start;
    return Anything(&cursor, true);
  });
}

void memoryNlohmann(benchmark::State& state, const Document& document) {
  treeMemory(state, document, [&document] { return Json::from_msgpack(document.msgpackBytes); });
}

void encodeDecodeQzutil(benchmark::State& state, const Document& document) {
  std::vector<char> buffer;
  for (auto _ : state) {
    char* cursor = encodeInto(document.value, buffer);
    cursor = buffer.data();
    Anything copy(&cursor, true);
    benchmark::DoNotOptimize(copy.get());
  }
}

struct Operation {
  const char* name;
  void (*body)(benchmark::State&, const Document&);
};

const Operation kOperations[] = {
    {"encode/qzutil", encodeQzutil},
    {"encode/msgpack-cxx", encodeMsgpackCxx},
    {"encode/nlohmann", encodeNlohmann},
    {"decode/qzutil-memory", decodeQzutilMemory},
    {"decode/qzutil-bounded", decodeQzutilBounded},
    {"decode/qzutil-stream", decodeQzutilStream},
    {"decode/msgpack-cxx", decodeMsgpackCxx},
    {"decode/nlohmann", decodeNlohmann},
    {"clone/qzutil", cloneQzutilDecoded},
    {"clone/qzutil-built", cloneQzutilBuilt},
    {"clone/qzutil-encode+decode", encodeDecodeQzutil},
    {"clone/nlohmann-copy", copyNlohmann},
    {"destroy/qzutil", destroyQzutil},
    {"equal/qzutil", equalQzutilDecoded},
    {"equal/qzutil-built", equalQzutilBuilt},
    {"equal/nlohmann", equalNlohmann},
    {"memory/qzutil", memoryQzutil},
    {"memory/nlohmann", memoryNlohmann},
};

// What the warm-up leaves alive: the fragmented heap's occupants, kept to the end.
struct HeapDebris {
  std::vector<Json> trees;
  std::vector<std::string> strings;
};

// The warm-up described at the top of this file, done once, before the first benchmark
// on the fragmented heap.
void fragmentHeapOnce(const std::deque<Document>& documents) {
  static HeapDebris* debris = nullptr;
  if (debris != nullptr) return;
  debris = new HeapDebris();
  std::mt19937 random(22);
  std::uniform_int_distribution<size_t> stringSize(1, 300);
  for (int round = 0; round < 4; ++round) {
    for (const Document& document : documents) {
      debris->trees.push_back(Json::from_msgpack(document.msgpackBytes));
      debris->trees.push_back(document.json);
      for (int i = 0; i < 50000; ++i) debris->strings.emplace_back(stringSize(random), 'x');
    }
  }
  std::shuffle(debris->trees.begin(), debris->trees.end(), random);
  std::shuffle(debris->strings.begin(), debris->strings.end(), random);
  debris->trees.resize(debris->trees.size() / 2);
  debris->strings.resize(debris->strings.size() / 2);
}

// Every operation on every document, on the fresh heap and then on the fragmented one.
void registerAll(const std::deque<Document>& documents) {
  for (bool fragmented : {false, true}) {
    for (const Document& document : documents) {
      for (const Operation& operation : kOperations) {
        std::string name = std::string(fragmented ? "fragmented/" : "fresh/") + document.name +
                           "/" + operation.name;
        benchmark::RegisterBenchmark(
            name.c_str(), [&documents, &document, operation, fragmented](benchmark::State& state) {
              if (fragmented) fragmentHeapOnce(documents);
              operation.body(state, document);
              state.SetBytesProcessed(state.iterations() *
                                      static_cast<int64_t>(document.jsonBytes));
            })->Unit(benchmark::kMillisecond);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::deque<Document> documents;  // a deque: registered benchmarks keep references
  for (const char* name : {"canada", "citm_catalog", "twitter"}) {
    load(name, documents.emplace_back());
  }
  registerAll(documents);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Choosing the configuration file and keeping its text.
#include "logging/ConfigurationFile.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "logging/FittedText.h"
#include "platform/platform.h"
#include "util/IniFile.h"
#include "util/QZUtilImpl.h"

namespace qzutil {
namespace {

constexpr std::size_t kFileNameCapacity = LogWrapper::kFileNameCapacity;
constexpr const char kConfigurationFile[] = "Log.qzi";
constexpr const char kConfigurationVariable[] = "QZUTIL_LOG_CONFIG";
constexpr const char kDataDirectory[] = "datauser";

// The configuration in force: the text of `configfilename` as last read whole and with
// something in it. It stays in force while the file is missing, empty (a rewrite in
// place has just truncated it) or cannot be read, and is replaced only by a version of
// the file that reads; another file chosen drops it. The file is read again only when
// its stamp differs from the one it had when `text` was read: a component set up later
// sees a changed file, and objects of the four-argument constructor read no file when
// nothing changed.
struct ConfigurationText {
  const char* file = nullptr;  // the configfilename block `text` was read from; null: none
  bool fromCode = false;       // `text` is the one setConfigText handed over
  bool current = false;        // the file still is what `stamp` says
  platform::FileStamp stamp;
  std::string text;
} configuration;

// What setConfigText handed over, kept apart until chooseConfigurationFile takes it.
struct TextFromCode {
  bool set = false;
  std::string text;
};
TextFromCode& textFromCode() {
  static auto* const kept = new TextFromCode;
  return *kept;
}

bool isReadableConfiguration(const char* path) {
  platform::FileStamp stamp;
  return platform::fileStamp(path, stamp) && platform::isReadableFile(path);
}

// Which place of the search `found` (the path it gave for Log.qzi) is.
LogWrapper::ConfigSource searchPlaceOf(const char* found) {
  const std::string directory = QZUtilImpl::instance().libraryDirectory();
  const std::string separator = platform::kPathSeparator;
  if (directory.empty()) return LogWrapper::kConfigPath;
  if (directory + separator + kConfigurationFile == found) return LogWrapper::kConfigBesideLibrary;
  if (directory + separator + kDataDirectory + separator + kConfigurationFile == found) {
    return LogWrapper::kConfigDatauser;
  }
  return LogWrapper::kConfigPath;
}

// The blocks that configfilename has pointed to, one per path. A thread may still read
// one that setConfigFile replaced, so none is freed, and a path chosen again takes its
// old block: switching between files costs no memory.
std::vector<std::unique_ptr<char[]>>& configurationNameBlocks() {
  static auto* const blocks = new std::vector<std::unique_ptr<char[]>>;
  return *blocks;
}

// The block holding `path`.
char* configurationNameBlock(const char* path) {
  auto& blocks = configurationNameBlocks();
  for (const auto& block : blocks) {
    if (std::strcmp(block.get(), path) == 0) return block.get();
  }
  blocks.reserve(blocks.size() + 1);
  blocks.emplace_back(new char[kFileNameCapacity]);
  copyFitted(blocks.back().get(), kFileNameCapacity, path);
  return blocks.back().get();
}

}  // namespace

void refreshConfiguration() {
  if (configuration.fromCode) return;
  platform::FileStamp now;
  if (!LogWrapper::configfilename || !platform::fileStamp(LogWrapper::configfilename, now)) {
    configuration.current = false;
    return;
  }
  if (configuration.current && now == configuration.stamp) return;
  configuration.current = false;
  // Found again, as when it was found first: the search tries an absolute name as it is.
  char path[QZUtilImpl::kResultCapacity];
  platform::FileStamp read;
  std::string text;
  // A file that changed while it was read is read again next time. So is one that a
  // program still has open for writing, where the system tells: what was read may be
  // the first part of it, and a configuration in force stays until the writer is done.
  if (QZUtilImpl::instance().findPathOfFile(LogWrapper::configfilename, nullptr, path) &&
      platform::readRegularFile(path, IniFile::kMaxFileSize, text, &read) ==
          platform::FileRead::kRead &&
      read == now && !text.empty() &&
      !(configurationReadable() && platform::isOpenForWriting(path))) {
    configuration.text.swap(text);
    configuration.file = LogWrapper::configfilename;
    configuration.stamp = now;
    configuration.current = true;
  }
}

bool configurationReadable() { return configuration.file != nullptr || configuration.fromCode; }

bool configurationChosen() { return LogWrapper::configfilename != nullptr || configuration.fromCode; }

void setTextFromCode(const char* text, std::size_t length) {
  TextFromCode& kept = textFromCode();
  kept.set = text != nullptr;
  kept.text.assign(text ? text : "", text ? length : 0);
}

ConfigurationSource currentConfiguration() { return {configuration.text, configurationChosen()}; }

std::string& fileSetFromCode() {
  static std::string* const name = new std::string;
  return *name;
}

bool fullPath(const char* name, char* path, std::size_t capacity) {
  std::error_code error;
  std::string full = std::filesystem::absolute(name, error).string();
  if (error) full = name;
  if (full.size() >= capacity) return false;
  copyFitted(path, capacity, full.c_str());
  return true;
}

LogWrapper::ConfigSource locate(char* path, std::size_t capacity, bool& readable) {
  readable = false;
  if (capacity == 0) return LogWrapper::kConfigNone;
  path[0] = '\0';
  if (textFromCode().set) {
    readable = true;
    return LogWrapper::kConfigTextFromCode;
  }
  const char* variable = std::getenv(kConfigurationVariable);
  const std::string& fromCodeName = fileSetFromCode();
  if (!fromCodeName.empty() || (variable && *variable)) {
    const bool fromCode = !fromCodeName.empty();
    readable = fullPath(fromCode ? fromCodeName.c_str() : variable, path, capacity) &&
               isReadableConfiguration(path);
    return fromCode ? LogWrapper::kConfigSetFromCode : LogWrapper::kConfigEnvironment;
  }
  char found[QZUtilImpl::kResultCapacity];
  if (!QZUtilImpl::instance().findPathOfFile(kConfigurationFile, nullptr, found)) {
    return LogWrapper::kConfigNone;
  }
  copyFitted(path, capacity, found);
  readable = std::strlen(found) < capacity;
  return searchPlaceOf(found);
}

void chooseConfigurationFile() {
  const TextFromCode& fromCode = textFromCode();
  if (fromCode.set) {
    LogWrapper::configfilename = nullptr;
    configuration.file = nullptr;
    configuration.fromCode = true;
    configuration.current = true;
    configuration.text = fromCode.text;
    return;
  }
  if (configuration.fromCode) {
    configuration.fromCode = false;
    configuration.text.clear();
  }
  char path[kFileNameCapacity];
  bool readable = false;
  locate(path, sizeof path, readable);
  LogWrapper::configfilename = readable ? configurationNameBlock(path) : nullptr;
  configuration.current = false;
  if (configuration.file != LogWrapper::configfilename) {
    configuration.file = nullptr;
    configuration.text.clear();
  }
}

}  // namespace qzutil

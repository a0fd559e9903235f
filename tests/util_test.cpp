// The QZUtil_ functions through the shared library: the file search and its order, the
// ini functions, files and directories, versions, ticks and the process exit.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "TestFiles.h"
#include "child_process.h"
#include "qzutil/QZUtil.h"

namespace {

namespace fs = std::filesystem;
using qztest::ScopedRemoval;
using qztest::TempDir;
using qztest::uniqueName;
using qztest::writeFile;

// What the tests know about each platform beforehand.
#ifdef _WIN32
constexpr char kSeparator[] = "\\";
// PATH entries are joined with the platform's own list separator, while the searchDirs lists in
// these tests use ";" on every platform.
constexpr char kPathListSeparator[] = ";";
// Builds the file name a module of this name has beside the library, so a test can put a plain
// file there under that name.
std::string moduleFileName(const std::string& name) { return name + ".dll"; }
void setPath(const std::optional<std::string>& value) {
  // With no old value, PATH is set to an empty value.
  _putenv_s("PATH", value ? value->c_str() : "");
}
#else
constexpr char kSeparator[] = "/";
constexpr char kPathListSeparator[] = ":";
std::string moduleFileName(const std::string& name) { return "lib" + name + ".so"; }
void setPath(const std::optional<std::string>& value) {
  if (value) {
    // Overwrites any current value, so a second ScopedPath inside a first one takes effect.
    setenv("PATH", value->c_str(), 1);
  } else {
    // An empty optional stands for a PATH that was not set before, so restoring it unsets PATH
    // again rather than leaving it empty.
    unsetenv("PATH");
  }
}
#endif

// Sets PATH for the life of the object and restores the old value after.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    // old_ stays empty when PATH was unset, and the destructor then unsets it rather than setting
    // it to an empty text.
    if (const char* old = std::getenv("PATH")) old_ = old;
    setPath(value);
  }
  ~ScopedPath() { setPath(old_); }

 private:
  std::optional<std::string> old_;
};

// Changes the working directory for the life of the object.
class ScopedWorkingDirectory {
 public:
  // The old directory is taken before the change, so the destructor can return to it even after
  // the test fails.
  explicit ScopedWorkingDirectory(const fs::path& path) : old_(fs::current_path()) {
    fs::current_path(path);
  }
  ~ScopedWorkingDirectory() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Copies the result into a std::string at once, because every call returns the same buffer. A null
// result becomes "(null)" so that EXPECT_EQ compares strings and prints a readable value.
std::string found(const char* fileName, const char* searchDirs = nullptr) {
  const char* result = QZUtil_findPathOfFile(fileName, searchDirs);
  return result ? result : "(null)";
}

// The directory of the library's module, where the search looks after searchDirs.
fs::path moduleDirectory() {
  // An empty path means the library itself was not found, and every caller asserts against that
  // before using the directory.
  const char* library = QZUtil_findPathOfFile(QZUTIL_TEST_LIBRARY_FILE, nullptr);
  return library ? fs::path(library).parent_path() : fs::path();
}

TEST(FileSearch, FindsTheLibraryInItsOwnDirectory) {
  fs::path directory = moduleDirectory();
  ASSERT_FALSE(directory.empty());
  // Compares with fs::equivalent, not as text, since the search may spell the same directory
  // differently from the build configuration.
  EXPECT_TRUE(fs::equivalent(directory, fs::path(QZUTIL_TEST_LIBRARY_DIR)))
      << directory.string() << " is not " << QZUTIL_TEST_LIBRARY_DIR;
}

TEST(FileSearch, NullOrEmptyNameIsNotFound) {
  EXPECT_EQ(QZUtil_findPathOfFile(nullptr, nullptr), nullptr);
  EXPECT_EQ(QZUtil_findPathOfFile("", nullptr), nullptr);
  // An empty name gives null even when a search directory is given.
  EXPECT_EQ(QZUtil_findPathOfFile("", "."), nullptr);
}

// A file of a unique name in several places at once, to see which one the search takes.
class SearchOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = moduleDirectory();
    ASSERT_FALSE(module_.empty());
    // The data subdirectory is made only when it is absent, and only a directory made here is
    // recorded for removal, so one that already exists survives the test.
    if (!fs::exists(module_ / "datauser")) {
      fs::create_directory(module_ / "datauser");
      datauserMade_.emplace(module_ / "datauser");
    }
  }

  // Puts the file into `directory`; it is removed when the test ends.
  std::string place(const fs::path& directory) {
    fs::path path = directory / name_;
    writeFile(path, "x");
    // Each removal object lives in placed_ until the fixture is destroyed, so every copy stays in
    // place for the whole test.
    placed_.emplace_back(std::make_unique<ScopedRemoval>(path));
    return path.string();
  }

  // A unique name keeps files left by other tests or runs from matching the search.
  const std::string name_ = uniqueName("qzutil-search") + ".txt";
  fs::path module_;
  TempDir first_;
  TempDir second_;
  std::vector<std::unique_ptr<ScopedRemoval>> placed_;
  std::optional<ScopedRemoval> datauserMade_;
};

TEST_F(SearchOrder, SearchDirsComeFirstInTheirOwnOrder) {
  place(module_);
  const std::string inFirst = place(first_.path());
  const std::string inSecond = place(second_.path());
  // A copy also sits in the module directory, so this shows searchDirs are tried before it.
  EXPECT_EQ(found(name_.c_str(), first_.text().c_str()), inFirst);
  // Leading, doubled and trailing ";" give empty entries, and the first real entry is a missing
  // directory; neither ends the search. second_ is listed before first_, so its copy is the one
  // expected.
  std::string list = ";" + (first_.path() / "missing").string() + ";;" + second_.text() + ";" +
                     first_.text() + ";";
  EXPECT_EQ(found(name_.c_str(), list.c_str()), inSecond);
}

TEST_F(SearchOrder, ModuleDirectoryBeforeItsDataSubdirectory) {
  const std::string inData = place(module_ / "datauser");
  // With the file only in the data subdirectory, the search without searchDirs finds it there.
  EXPECT_EQ(found(name_.c_str()), inData);
  const std::string inModule = place(module_);
  // Once a copy is also in the module directory, that copy wins.
  EXPECT_EQ(found(name_.c_str()), inModule);
  EXPECT_EQ(found(name_.c_str(), first_.text().c_str()), inModule);  // searchDirs without it
}

TEST_F(SearchOrder, PathComesLast) {
  const std::string inPath = place(second_.path());
  // The doubled separator gives PATH an empty entry between the missing directory and second_.
  std::string path = (first_.path() / "missing").string() + kPathListSeparator +
                     kPathListSeparator + second_.text();
  ScopedPath scoped(path);
  // Nothing but PATH holds the file here, so PATH is searched.
  EXPECT_EQ(found(name_.c_str()), inPath);
  const std::string inData = place(module_ / "datauser");
  // A copy in the data subdirectory is taken before the one reached through PATH.
  EXPECT_EQ(found(name_.c_str()), inData);
}

TEST_F(SearchOrder, WorkingDirectoryOnlyThroughARelativeEntry) {
  place(first_.path());
  ScopedWorkingDirectory cwd(first_.path());
  const std::string here = std::string(".") + kSeparator + name_;
  // The working directory holds the file, yet without searchDirs it is not found.
  EXPECT_EQ(found(name_.c_str()), "(null)");
  // The result is the entry joined to the name, "./" followed by the name on POSIX, and is not
  // made absolute.
  EXPECT_EQ(found(name_.c_str(), "."), here);
  ScopedPath scoped(".");
  // A "." entry in PATH reaches the working directory the same way.
  EXPECT_EQ(found(name_.c_str()), here);
}

TEST_F(SearchOrder, AbsoluteNameIsTakenAsItIs) {
  const std::string inFirst = place(first_.path());
  place(module_);
  const char* result = QZUtil_findPathOfFile(inFirst.c_str(), nullptr);
  ASSERT_NE(result, nullptr);
  // The name is copied into the shared result buffer, so the returned pointer differs from the
  // argument.
  EXPECT_NE(result, inFirst.c_str());  // a copy in the result buffer
  EXPECT_EQ(std::string(result), inFirst);
  // The result buffer may itself be searched for, though candidates overwrite it.
  EXPECT_EQ(found(result, second_.text().c_str()), inFirst);
  EXPECT_EQ(found(first_.text().c_str()), "(null)");  // a directory never passes
  // A copy of this name exists in the module directory, so the null result shows an absolute name
  // that does not exist is not searched for by its file name.
  EXPECT_EQ(found((second_.path() / name_).string().c_str()), "(null)");
}

TEST_F(SearchOrder, ResultIsOneSharedBuffer) {
  const std::string inFirst = place(first_.path());
  const std::string inSecond = place(second_.path());
  char* one = QZUtil_findPathOfFile(name_.c_str(), first_.text().c_str());
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(std::string(one), inFirst);
  char* two = QZUtil_findPathOfFile(name_.c_str(), second_.text().c_str());
  // Both calls return one buffer; the second result overwrites the first, so a caller must copy a
  // result before the next call.
  EXPECT_EQ(two, one);
  EXPECT_EQ(std::string(one), inSecond);
}

TEST_F(SearchOrder, CandidatesTooLongAreSkippedNotCut) {
  const std::string inFirst = place(first_.path());
  const std::string shortName = "abc";
  writeFile(first_.path() / shortName, "x");
  // An entry naming the first directory again, padded with "." components so that the
  // candidate cut to the 4095 characters of the buffer would name the file "abc" there.
  std::string entry = first_.text();
  while (entry.size() + 1 + shortName.size() < 4095) entry += std::string(kSeparator) + ".";
  // The while loop stops once the entry reaches 4091 characters or one more, and resize sets it to
  // exactly 4095 - 1 - 3 = 4091. Entry, separator and "abc" then make exactly 4095 characters, so
  // a cut candidate would name the file "abc".
  entry.resize(4095 - 1 - shortName.size(), kSeparator[0]);
  const std::string longName = shortName + std::string(100, 'x');
  // The candidate is 4095 + 100 characters; null shows it was skipped and not cut down to the
  // "abc" that exists.
  EXPECT_EQ(found(longName.c_str(), entry.c_str()), "(null)");
  // A candidate too long for the buffer does not end the search.
  std::string list = entry + std::string(10, 'y') + ";" + first_.text();
  EXPECT_EQ(found(name_.c_str(), list.c_str()), inFirst);
}

TEST(FileSearch, PathSeparatorIsOneStaticText) {
  const char* separator = QZUtil_getPathSeparator();
  EXPECT_STREQ(separator, kSeparator);
  // Repeated calls return the same pointer, so the separator is one static text and not a fresh
  // buffer.
  EXPECT_EQ(QZUtil_getPathSeparator(), separator);
}

class IniFunctions : public ::testing::Test {
 protected:
  // The key has spaces around "=", one key has an empty value, and one holds a number.
  void SetUp() override { writeFile(path_, "[Section]\nkey = value\nempty=\nnumber=42\n"); }

  TempDir dir_;
  const std::string path_ = (dir_.path() / "test.ini").string();
  const std::string missing_ = (dir_.path() / "missing.ini").string();
};

TEST_F(IniFunctions, ReadValuesFromTheFileFound) {
  char buffer[32];
  // The section and key match "[Section]" and "key" without regard to case, and the return value
  // is the caller's buffer.
  EXPECT_EQ(QZUtil_getIniFileValue("section", "KEY", "d", buffer, sizeof buffer, path_.c_str()),
            buffer);
  EXPECT_STREQ(buffer, "value");
  QZUtil_getIniFileValue("section", "empty", "d", buffer, sizeof buffer, path_.c_str());
  // An empty value is read as a single space, while the integer form of it is 0.
  EXPECT_STREQ(buffer, " ");
  QZUtil_getIniFileValue("section", "absent", "d", buffer, sizeof buffer, path_.c_str());
  EXPECT_STREQ(buffer, "d");
  EXPECT_EQ(QZUtil_getIniFileIntValue("Section", "number", -1, path_.c_str()), 42);
  EXPECT_EQ(QZUtil_getIniFileIntValue("Section", "empty", -1, path_.c_str()), 0);
  EXPECT_EQ(QZUtil_getIniFileIntValue("Section", "absent", -1, path_.c_str()), -1);
}

// Where the ini rules differ from GetPrivateProfileString's and GetPrivateProfileInt's,
// row by row as QZUtil.h and the README list them.
TEST_F(IniFunctions, RulesThatDifferFromTheWindowsProfileFunctions) {
  // Each row writes a new file text and reads one key both as text and as an integer.
  struct {
    const char* fileText;
    const char* section;  // may be null
    const char* key;      // may be null
    const char* text;     // the value read; the default is "d"
    int number;           // the value read as an integer; the default is -1
  } cases[] = {
      {"[a]\nk=\"a b\"\n", "a", "k", "\"a b\"", 0},
      {"[a]\nk='7'\n", "a", "k", "'7'", 0},
      {"[a]\nk= \t\n", "a", "k", " ", 0},
      {"[a]\nx=1\n[b] ; note\nk=7\n", "a", "k", "7", 7},
      {"[a]\nx=1\n[b] ; note\nk=7\n", "b", "k", "d", -1},
      {"\xEF\xBB\xBF[a]\nk=7\n", "a", "k", "d", -1},
      {"k=7\n[a]\nx=1\n", "a", "k", "d", -1},
      {"[a]\nk=7\n", nullptr, "k", "d", -1},
      {"[a]\nk=7\n", "a", nullptr, "d", -1},
      {"[a]\nk=0x1A\n", "a", "k", "0x1A", 0},
      {"[a]\nk=010\n", "a", "k", "010", 10},
      {"[a]\nk=1e3\n", "a", "k", "1e3", 1},
      {"[a]\nk=+12abc\n", "a", "k", "+12abc", 12},
      {"[a]\nk=99999999999\n", "a", "k", "99999999999", INT_MAX},
      {"[a]\nk=-99999999999\n", "a", "k", "-99999999999", INT_MIN},
  };
  // Quotes are kept, and a blank value reads as " ". A section header followed by a comment is not
  // taken as a header, so k stays in [a] and [b] is not found. A byte order mark hides the first
  // header, keys before any section are not found, and a null section or key gives the default.
  for (const auto& c : cases) {
    writeFile(path_, c.fileText);
    char buffer[32];
    QZUtil_getIniFileValue(c.section, c.key, "d", buffer, sizeof buffer, path_.c_str());
    EXPECT_STREQ(buffer, c.text) << c.fileText;
    // Integers are read as decimal prefixes: "0x1A" stops after the 0, "010" is ten, "1e3" is 1,
    // "+12abc" is 12, and values out of range clamp to INT_MAX or INT_MIN.
    EXPECT_EQ(QZUtil_getIniFileIntValue(c.section, c.key, -1, path_.c_str()), c.number)
        << c.fileText;
  }
}

TEST_F(IniFunctions, FindTheFileInTheModuleDirectory) {
  fs::path directory = moduleDirectory();
  ASSERT_FALSE(directory.empty());
  const std::string name = uniqueName("qzutil-ini") + ".ini";
  ScopedRemoval placed(directory / name);
  writeFile(placed.path(), "[s]\nk=beside the library\n");
  char buffer[32];
  // The ini name has no directory, so the file search finds the copy beside the library.
  QZUtil_getIniFileValue("s", "k", "d", buffer, sizeof buffer, name.c_str());
  EXPECT_STREQ(buffer, "beside the library");
}

TEST_F(IniFunctions, MissingFileGivesTheDefaultPaddedWithZeros) {
  char buffer[12];
  std::memset(buffer, '#', sizeof buffer);
  QZUtil_getIniFileValue("section", "key", "abc", buffer, 8, missing_.c_str());
  // The default "abc" is copied and the rest of the given size of 8 is filled with zeros, so five
  // zeros follow it and bytes 8 to 11 keep their '#'.
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("abc\0\0\0\0\0####", 12));
  EXPECT_EQ(QZUtil_getIniFileIntValue("section", "number", 7, missing_.c_str()), 7);
  // A null file name also gives the default.
  EXPECT_EQ(QZUtil_getIniFileIntValue("section", "number", 7, nullptr), 7);
}

TEST_F(IniFunctions, TextsLongerThanTheBufferAreCut) {
  struct {
    const char* file;  // nullptr: the missing file
    const char* key;
    int size;
    const char* expected;  // nullptr: buffer untouched
  } cases[] = {
      {"found", "key", 6, "value"},  {"found", "key", 5, "valu"},
      {"found", "absent", 3, "de"},  {nullptr, "key", 3, "de"},
      {"found", "key", 0, nullptr},  {nullptr, "key", -1, nullptr},
  };
  // Sizes 6 and 5 give "value" whole or cut to "valu", and size 3 cuts the default to "de" whether
  // the key or the file is missing. Sizes 0 and -1 leave every byte untouched, but the buffer is
  // still returned.
  for (const auto& c : cases) {
    char buffer[12];
    std::memset(buffer, '#', sizeof buffer);
    const std::string& file = c.file ? path_ : missing_;
    char* result = QZUtil_getIniFileValue("section", c.key, "default", buffer, c.size,
                                          file.c_str());
    EXPECT_EQ(result, buffer);
    if (c.expected) {
      EXPECT_STREQ(buffer, c.expected) << c.key << " " << c.size;
      // The byte at the given size must still be '#', so nothing is written past that size.
      EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer size " << c.size;
    } else {
      EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
    }
  }
}

// Reads key "k" of section "s" of the ini file arguments[0]; 0 when that gave the
// default.
int readIniScenario(const qztest::ChildArguments& arguments) {
  // Runs in a child process, so a read that blocks or never ends takes down only the child and not
  // the test run.
  char buffer[16];
  QZUtil_getIniFileValue("s", "k", "default", buffer, sizeof buffer, arguments.at(0).c_str());
  return std::strcmp(buffer, "default") == 0 &&
                 QZUtil_getIniFileIntValue("s", "k", 7, arguments.at(0).c_str()) == 7
             ? 0
             : 1;
}
// A namespace-scope initializer runs this registration before main, so the scenario exists when a
// child is started by the name "read-ini".
const bool readIniRegistered = qztest::registerChildScenario("read-ini", readIniScenario);

TEST_F(IniFunctions, FilesThatAreNotRegularCountAsMissing) {
  const std::string fifo = (dir_.path() / "fifo.ini").string();
  if (!qztest::makeFifo(fifo)) GTEST_SKIP() << "no FIFOs in this file system";
  // Opening a FIFO for reading blocks until a writer comes. The child must return the defaults
  // within the wait instead.
  EXPECT_EQ(qztest::Child("read-ini", {fifo}).waitAtMost(20000), 0) << "a FIFO";
  const std::string endless = (dir_.path() / "endless.ini").string();
  // A link to /dev/zero gives a file that can be read without end; it must also count as missing.
  fs::create_symlink("/dev/zero", endless);
  EXPECT_EQ(qztest::Child("read-ini", {endless}).waitAtMost(20000), 0) << "an endless device";
}

TEST(Files, ExistenceOfFilesAndDirectories) {
  TempDir dir;
  const std::string file = (dir.path() / "file.txt").string();
  writeFile(file, "x");
  const std::string directory = dir.text();
  const std::string missing = (dir.path() / "missing").string();
  struct {
    const char* path;
    bool fileExists;
    bool pathExists;
  } cases[] = {
      {file.c_str(), true, false},
      {directory.c_str(), false, true},
      {missing.c_str(), false, false},
      {"", false, false},
      {nullptr, false, false},
  };
  for (const auto& c : cases) {
    const char* shown = c.path ? c.path : "(null)";
    // fileExists holds only for the regular file and pathExists only for the directory. An empty
    // or null path gives false for both.
    EXPECT_EQ(QZUtil_fileExists(c.path), c.fileExists) << shown;
    EXPECT_EQ(QZUtil_pathExists(c.path), c.pathExists) << shown;
  }
}

TEST(Files, MakePathCreatesMissingLevels) {
  TempDir dir;
  const std::string file = (dir.path() / "file").string();
  writeFile(file, "x");
  const std::string sep = kSeparator;
  const std::string threeLevels = dir.text() + sep + "a" + sep + "b" + sep + "c";
  // All three missing levels below the temporary directory are made in one call.
  EXPECT_TRUE(QZUtil_makePath(threeLevels.c_str()));
  EXPECT_TRUE(fs::is_directory(threeLevels));
  EXPECT_TRUE(QZUtil_makePath(threeLevels.c_str()));  // already there
  EXPECT_TRUE(QZUtil_makePath(dir.text().c_str()));
  const std::string trailing = dir.text() + sep + "d" + sep + "e" + sep;
  // A trailing separator is accepted and makes both levels.
  EXPECT_TRUE(QZUtil_makePath(trailing.c_str()));
  EXPECT_TRUE(fs::is_directory(dir.path() / "d" / "e"));

  EXPECT_FALSE(QZUtil_makePath(file.c_str()));
  // Fails when the path or one of its parents is a regular file, and the file is left as it was.
  EXPECT_FALSE(QZUtil_makePath((file + sep + "below").c_str()));
  EXPECT_FALSE(QZUtil_makePath(""));
  EXPECT_FALSE(QZUtil_makePath(nullptr));
  EXPECT_TRUE(fs::is_regular_file(file));
}

// The public folder is machine-wide: each test works in a directory of its own there.
class PublicFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char buffer[260];
    // On failure the buffer is set to empty text and creation under the folder returns -1, and the
    // test is skipped.
    if (QZUtil_getPublicUserDirectory(buffer) != 0) {
      EXPECT_STREQ(buffer, "");
      EXPECT_EQ(QZUtil_createDirectoryUnderPublicUser("x"), -1);
      GTEST_SKIP() << "this user cannot reach the public folder";
    }
    folder_ = buffer;
    // The removal of the test's own directory is registered before anything is made there, so it
    // covers whatever the test creates.
    mine_.emplace(folder_ / own_);
  }

  std::string relative(std::initializer_list<const char*> parts) const {
    // Gives a path relative to the public folder that starts with the test's own directory.
    std::string text = own_;
    for (const char* part : parts) text += std::string(kSeparator) + part;
    return text;
  }

  const std::string own_ = uniqueName("qzutil-public");
  fs::path folder_;
  std::optional<ScopedRemoval> mine_;
};

TEST_F(PublicFolder, IsAnAbsoluteDirectoryWithinTheLimit) {
  char buffer[300];
  std::memset(buffer, '#', sizeof buffer);
  ASSERT_EQ(QZUtil_getPublicUserDirectory(buffer), 0);
  EXPECT_LT(std::strlen(buffer), 260u);
  // The buffer is 300 bytes of '#'; bytes from 260 on stay untouched, so the function writes at
  // most 260 bytes.
  EXPECT_EQ(std::string(buffer + 260, 40), std::string(40, '#'));
  EXPECT_TRUE(QZUtil_pathExists(buffer));
  EXPECT_TRUE(fs::path(buffer).is_absolute());
}

TEST_F(PublicFolder, CreatesOnlyTheMissingComponents) {
  EXPECT_EQ(QZUtil_createDirectoryUnderPublicUser(relative({"a", "b"}).c_str()), 0);
  EXPECT_TRUE(fs::is_directory(folder_ / own_ / "a" / "b"));
  writeFile(folder_ / own_ / "a" / "keep.txt", "kept");
  EXPECT_EQ(QZUtil_createDirectoryUnderPublicUser(relative({"a", "c"}).c_str()), 0);
  EXPECT_TRUE(fs::is_directory(folder_ / own_ / "a" / "c"));
  EXPECT_TRUE(fs::is_regular_file(folder_ / own_ / "a" / "keep.txt"));
  // A path that runs through a regular file is refused with -1.
  EXPECT_EQ(QZUtil_createDirectoryUnderPublicUser(relative({"a", "keep.txt", "d"}).c_str()), -1);
}

TEST_F(PublicFolder, RefusesPathsLeadingOutside) {
  TempDir outside;
  const std::string escaped = uniqueName("qzutil-escaped");
  // An absolute path, a leading "..", ".." that climbs out of own_, and the same with "/"
  // separators.
  const std::string cases[] = {
      outside.text() + kSeparator + "x",
      std::string("..") + kSeparator + escaped,
      relative({"a", "..", "..", escaped.c_str()}),
      own_ + "/../../" + escaped,  // the system splits at "/" on every platform
  };
  for (const std::string& path : cases) {
    EXPECT_EQ(QZUtil_createDirectoryUnderPublicUser(path.c_str()), -1) << path;
  }
  EXPECT_EQ(QZUtil_createDirectoryUnderPublicUser(nullptr), -1);
  EXPECT_FALSE(fs::exists(outside.path() / "x"));
  EXPECT_FALSE(fs::exists(folder_.parent_path() / escaped));
  // Not even own_ exists afterwards, so a refused path creates none of its components, including
  // the leading ones that were valid.
  EXPECT_FALSE(fs::exists(folder_ / own_));
}

// Links made for a test, removed before what they lead to goes.
struct PlantedLinks {
  ~PlantedLinks() {
    // Removes each link without going into the directory it leads to.
    for (const std::string& link : links) qztest::removeDirectoryLink(link);
  }
  std::vector<std::string> links;
};

TEST_F(PublicFolder, NeverFollowsALinkInThePath) {
  TempDir outside;
  // Declared after outside, so its destructor runs first and the links go before the directory
  // they lead to.
  PlantedLinks planted;
  ASSERT_EQ(QZUtil_createDirectoryUnderPublicUser(relative({"a"}).c_str()), 0);
  // Anyone may plant a link in the shared folder.
  for (const fs::path& link : {folder_ / own_ / "lnk", folder_ / own_ / "a" / "lnk"}) {
    if (!qztest::makeDirectoryLink(link.string(), outside.text())) {
      // Skipping ends the test body; planted still removes any link made by then.
      GTEST_SKIP() << "links cannot be made here";
    }
    planted.links.push_back(link.string());
  }
  const std::string cases[] = {relative({"lnk", "x"}), relative({"a", "lnk", "x", "y"}),
                               relative({"lnk"})};
  for (const std::string& path : cases) {
    EXPECT_EQ(QZUtil_createDirectoryUnderPublicUser(path.c_str()), -1) << path;
  }
  // The link target stays empty, so nothing was created through either link.
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(Version, OfTheLibraryItself) {
  // 18 bytes hold the longest version text of 17 characters and its terminator.
  char text[18];
  EXPECT_EQ(QZUtil_getDLLVersion(QZUTIL_TEST_MODULE_NAME, text), 0);
  EXPECT_STREQ(text, QZUTIL_VERSION_TEXT);
}

TEST(Version, NotAvailable) {
  fs::path directory = moduleDirectory();
  ASSERT_FALSE(directory.empty());
  // A module file beside the library that carries no version.
  const std::string bare = uniqueName("qzutil-bare");
  // The module file name is built from the bare name, so the function takes the module name
  // without prefix or suffix.
  ScopedRemoval placed(directory / moduleFileName(bare));
  writeFile(placed.path(), "not a module");
  const std::string absent = uniqueName("qzutil-absent");
  const std::string tooLong(3000, 'm');
  const char* names[] = {bare.c_str(), absent.c_str(), tooLong.c_str(), "", nullptr};
  for (const char* name : names) {
    char text[18];
    std::memset(text, '#', sizeof text);
    // Every name still returns 0, with "n/a" as the text.
    EXPECT_EQ(QZUtil_getDLLVersion(name, text), 0);
    EXPECT_STREQ(text, "n/a") << (name ? std::string(name).substr(0, 40) : "(null)");
  }
}

#ifndef _WIN32
// The Linux port reads a version from the name of the file behind the symbolic links.
TEST(Version, FromTheNameBehindTheLinks) {
  fs::path directory = moduleDirectory();
  ASSERT_FALSE(directory.empty());
  struct {
    const char* suffix;
    const char* expected;
  } cases[] = {
      {".4.5.6", "4.5.6"},
      {".7", "7.0.0"},
      {".1.2.3.4", "1.2.3"},
      {".123456789.123456789.123456789", "123456789.1234567"},  // cut to 17 characters
      {".1.x", "n/a"},
      {".", "n/a"},
      {"-1.2.3", "n/a"},
  };
  for (const auto& c : cases) {
    const std::string name = uniqueName("qzutil-linked");
    const std::string linkName = moduleFileName(name);
    // The real file is the module file name with the suffix appended, and the link of the plain
    // module file name points to it by a relative name.
    ScopedRemoval real(directory / (linkName + c.suffix));
    writeFile(real.path(), "module");
    ScopedRemoval link(directory / linkName);
    fs::create_symlink(real.path().filename(), link.path());
    char text[24];
    std::memset(text, '#', sizeof text);
    QZUtil_getDLLVersion(name.c_str(), text);
    EXPECT_STREQ(text, c.expected) << c.suffix;
    // The byte at index 18 must stay '#', so at most 17 characters and the terminator are written.
    EXPECT_EQ(text[18], '#') << c.suffix;
  }
}
#endif

TEST(Time, SleepLetsTheTickCountAdvance) {
  // Lower bounds only: a busy machine makes the sleep longer, never shorter. One tick of
  // slack covers the coarse Windows tick.
  const uint32_t before = QZUtil_getTickCount();
  QZUtil_sleep(100);
  // The unsigned subtraction gives the right elapsed time even if the tick count wraps between the
  // two reads.
  const uint32_t elapsed = QZUtil_getTickCount() - before;
  // 84 leaves 16 below the 100 requested as the one tick of slack.
  EXPECT_GE(elapsed, 84u);
}

// Writes to stderr, the stream that EXPECT_EXIT matches against the given text.
void announceExitHandler() { std::fputs("exit handlers ran\n", stderr); }

TEST(ExitDeathTest, EndsTheProcessThroughExit) {
  // The handler is registered in the death-test child, so its message on stderr shows QZUtil_exit
  // ran the exit handlers, and the status must be 3.
  EXPECT_EXIT(
      {
        std::atexit(announceExitHandler);
        QZUtil_exit(3);
      },
      ::testing::ExitedWithCode(3), "exit handlers ran");
}

}  // namespace

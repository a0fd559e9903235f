// The command-line frame of the qzutil tool: the streams a command works with, its
// parsed arguments, how a command fails, and the table of subcommands.
#ifndef QZUTIL_TOOLS_CLI_H_
#define QZUTIL_TOOLS_CLI_H_

#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace qzutil {
namespace cli {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // the input is bad, a lookup failed, a code was refused
constexpr int kExitUsage = 2;    // the command line itself is wrong

// The process's streams, passed in so that tests can run commands in-process.
// The terminal flags decide whether a command may prompt and show progress.
struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool inIsTerminal = false;
  bool errIsTerminal = false;
  // Turns the terminal's echo of typed input off and on again; null where there is no
  // terminal to change.
  void (*setInputEcho)(bool on) = nullptr;
};

// Ends a command: the dispatcher prints the message on standard error after the
// command's name and exits with the code.
class Failure : public std::runtime_error {
 public:
  Failure(int exitCode, const std::string& message)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

struct Option {
  const char* name;       // without the leading dashes
  const char* valueName;  // null for a flag
  const char* description;
};

// Operands in order, and the options given (a flag maps to the empty text).
struct Arguments {
  std::vector<std::string> operands;
  std::map<std::string, std::string> options;

  bool has(const std::string& name) const { return options.count(name) != 0; }
  const std::string* value(const std::string& name) const {
    auto found = options.find(name);
    return found == options.end() ? nullptr : &found->second;
  }
};

struct Command {
  const char* name;
  const char* operands;     // as the usage line shows them, e.g. "IN OUT"
  const char* summary;      // one line for the command list
  const char* description;  // the rest of the help text
  std::vector<Option> options;
  size_t minOperands;
  size_t maxOperands;
  int (*run)(const Arguments& arguments, Console& console);
};

// Runs the tool with the arguments after the program name; returns the exit code.
int runTool(const std::vector<std::string>& arguments, Console& console);

// The subcommands, in the order the help lists them.
extern const Command kDumpCommand;
extern const Command kCheckCommand;
extern const Command kFromJsonCommand;
extern const Command kToJsonCommand;
extern const Command kIniCommand;
extern const Command kFindCommand;
extern const Command kExportReadCommand;
extern const Command kLogConfigCommand;
extern const Command kVersionCommand;

}  // namespace cli
}  // namespace qzutil

#endif  // QZUTIL_TOOLS_CLI_H_

/*
 * Runs the qzutil command line: runTool picks a subcommand from kCommands by its first word,
 * answers help requests, checks the remaining words against that command's option table and
 * operand counts, then calls the command's run function. Every exception thrown while parsing or
 * running is caught in runTool and printed on standard error after the command's name. A Failure
 * supplies its own exit code; anything else exits with 1. The help list, the per-command help and
 * the usage lines in error messages are all built from the same Command fields.
 */
#include "tools/Cli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <new>
#include <ostream>

#include "tools/InputOutput.h"

namespace qzutil {
namespace cli {
namespace {

// printToolHelp lists commands in this order, and findCommand returns the first entry whose name
// matches.
const Command* const kCommands[] = {
    &kDumpCommand, &kCheckCommand,      &kFromJsonCommand,  &kToJsonCommand, &kIniCommand,
    &kFindCommand, &kExportReadCommand, &kLogConfigCommand, &kVersionCommand,
};

const Command* findCommand(const std::string& name) {
  for (const Command* command : kCommands) {
    if (name == command->name) return command;
  }
  return nullptr;
}

bool isHelpRequest(const std::string& argument) { return argument == "--help" || argument == "-h"; }

void printToolHelp(std::ostream& out) {
  out << "usage: qzutil COMMAND [OPTIONS] [OPERANDS]\n\n"
         "Reads, checks and converts qzutil value files and reads the library's\n"
         "configuration and export files.\n\ncommands:\n";
  for (const Command* command : kCommands) {
    std::string name = command->name;
    // Pads each name to at least 14 columns, or two spaces past a longer name, so the summaries
    // line up: "export-read" (11 characters) becomes 14.
    name.resize(std::max<size_t>(name.size() + 2, 14), ' ');
    out << "  " << name << command->summary << "\n";
  }
  out << "\n'qzutil COMMAND --help' describes a command. A FILE, IN or OUT of '-' means\n"
         "standard input or output. Exit codes: 0 success, 1 failure, 2 wrong usage.\n";
}

std::string usageLine(const Command& command) {
  std::string line = std::string("usage: qzutil ") + command.name;
  if (!command.options.empty()) line += " [OPTIONS]";
  // A command with no operands has an empty operands text, and then nothing is appended.
  if (*command.operands) line += std::string(" ") + command.operands;
  return line;
}

void printCommandHelp(const Command& command, std::ostream& out) {
  std::string summary = command.summary;
  // Capitalizes only the first byte of the summary, so "print a binary value file as indented
  // text" reads "Print a binary value file as indented text." in the help.
  summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
  out << usageLine(command) << "\n\n" << summary << ".\n\n" << command.description;
  out << "\noptions:\n";
  for (const Option& option : command.options) {
    std::string left = std::string("--") + option.name;
    if (option.valueName) left += std::string(" ") + option.valueName;
    // Pads to at least 16 columns: "--merge-keys" (12 characters) and "--code CODE" (11
    // characters) both become 16, matching the "--help" line printed below.
    left.resize(std::max<size_t>(left.size() + 2, 16), ' ');
    out << "  " << left << option.description << "\n";
  }
  out << "  --help          show this help\n";
}

Failure usageError(const Command& command, const std::string& message) {
  return Failure(kExitUsage, message + "\n" + usageLine(command) + "\nTry 'qzutil " + command.name +
                                 " --help'.");
}

const Option* findOption(const Command& command, const std::string& name) {
  for (const Option& option : command.options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

Arguments parseArguments(const Command& command, const std::vector<std::string>& words) {
  Arguments arguments;
  bool optionsEnded = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // The word "-" (standard input or output), empty words and words not starting with '-' are
    // operands. After "--", every word is an operand, even one like "--code".
    if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
      arguments.operands.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    // Only long options are looked up, so any word with a single leading dash ends up as an
    // unknown option.
    bool isLong = word.compare(0, 2, "--") == 0;
    size_t equals = word.find('=');
    // For "--code=abc", equals is 6 and the name is word.substr(2, 4), "code". Without '=', the
    // name is everything after the dashes.
    std::string name =
        isLong ? word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2)
               : word;
    const Option* option = isLong ? findOption(command, name) : nullptr;
    if (!option) throw usageError(command, "unknown option '" + word + "'");
    if (!option->valueName) {
      if (equals != std::string::npos) {
        throw usageError(command, "option '--" + name + "' takes no value");
      }
      // A flag maps to the empty text; giving an option twice keeps the later value.
      arguments.options[name] = "";
    } else if (equals != std::string::npos) {
      arguments.options[name] = word.substr(equals + 1);
    } else if (i + 1 < words.size()) {
      // The next word is taken as the value even if it starts with '-', so "--code -x" sets the
      // code to "-x".
      arguments.options[name] = words[++i];
    } else {
      throw usageError(command, "option '--" + name + "' needs a value");
    }
  }
  size_t count = arguments.operands.size();
  // The operand count is checked only after every option has been consumed, so a value taken from
  // the next word never counts as an operand.
  if (count < command.minOperands || count > command.maxOperands) {
    throw usageError(command,
                     count < command.minOperands ? "missing operand" : "too many operands");
  }
  return arguments;
}

// Whether the first operand names the file the command reads (FILE, IN).
bool readsAFileFirst(const Command& command) {
  std::string operands = command.operands;
  // rfind with position 0 is a prefix test: "FILE" and "IN OUT" match, while an operand text
  // starting with other names does not.
  return operands.rfind("FILE", 0) == 0 || operands.rfind("IN ", 0) == 0;
}

}  // namespace

int runTool(const std::vector<std::string>& arguments, Console& console) {
  // No arguments at all is wrong usage: the tool help goes to standard error with exit 2. An
  // explicit help request prints it on standard output with exit 0.
  if (arguments.empty() || isHelpRequest(arguments[0])) {
    printToolHelp(arguments.empty() ? console.err : console.out);
    return arguments.empty() ? kExitUsage : kExitSuccess;
  }
  const Command* command = findCommand(arguments[0]);
  if (!command) {
    console.err << "qzutil: unknown command '" << arguments[0] << "'\nTry 'qzutil --help'.\n";
    return kExitUsage;
  }
  // A help word before "--" wins over everything else, even an unknown option or a wrong operand
  // count, because it is checked before parsing. After "--" it is just an operand.
  auto endOfOptions = std::find(arguments.begin() + 1, arguments.end(), "--");
  if (std::any_of(arguments.begin() + 1, endOfOptions, isHelpRequest)) {
    printCommandHelp(*command, console.out);
    return kExitSuccess;
  }
  // The file that a failure naming no place of its own is about.
  std::string subject;
  try {
    std::vector<std::string> words(arguments.begin() + 1, arguments.end());
    Arguments parsed = parseArguments(*command, words);
    // Prefixes messages from failures that carry no file name, e.g. "'data.bin': not enough memory
    // to process it".
    if (readsAFileFirst(*command)) subject = displayName(parsed.operands[0]) + ": ";
    // systemReason reads errno, so clearing it here means a write failure reports its own cause,
    // or "input/output error" when nothing set errno.
    errno = 0;  // what a failed write to standard output sets is its reason
    int exitCode = command->run(parsed, console);
    // Flushing before the check makes buffered write errors show up. A failed write overrides the
    // command's exit code with 1.
    console.out.flush();
    if (!console.out) throw Failure(kExitFailure, "cannot write to standard output: " + systemReason());
    return exitCode;
  } catch (const std::exception& error) {
    // A Failure carries its exit code and its whole message; whatever else is thrown
    // (a failed allocation, the library's length errors) fails on the input.
    const auto* failure = dynamic_cast<const Failure*>(&error);
    // Output the command already produced is flushed before the error message, so on a shared
    // terminal the message comes after it.
    console.out.flush();
    console.err << "qzutil " << command->name << ": ";
    if (failure) {
      console.err << error.what();
    } else if (dynamic_cast<const std::bad_alloc*>(&error)) {
      console.err << subject << "not enough memory to process it";
    } else {
      console.err << subject << error.what();
    }
    console.err << "\n";
    // Only a Failure chooses its exit code; every other exception exits with 1.
    return failure ? failure->exitCode() : kExitFailure;
  }
}

}  // namespace cli
}  // namespace qzutil

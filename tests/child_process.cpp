// The platform-independent half of the child processes: the scenario table and main.
#include "child_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace qztest {
namespace {

std::map<std::string, ChildScenario>& scenarios() {
  // A function-local table exists from its first use, so registrations from other files' static
  // initialisers find it whatever the order of initialisation.
  static std::map<std::string, ChildScenario> table;
  return table;
}

}  // namespace

bool registerChildScenario(const char* name, ChildScenario scenario) {
  scenarios()[name] = scenario;
  // Returns true so a registration can be used to initialise a static variable.
  return true;
}

int runChildScenario(const std::string& name, const ChildArguments& arguments) {
  auto found = scenarios().find(name);
  // 125 means the scenario name is not registered.
  return found == scenarios().end() ? 125 : found->second(arguments);
}

int runChild(const std::string& name, const ChildArguments& arguments) {
  return Child(name, arguments).wait();
}

}  // namespace qztest

int main(int argc, char** argv) {
  // "--child NAME ARGS..." runs the named scenario with the remaining arguments in place of the
  // tests.
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
    return qztest::runChildScenario(argv[2], qztest::ChildArguments(argv + 3, argv + argc));
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

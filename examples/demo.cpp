// A small client of the library: logs through LogWrapper as configured by Log.qzi,
// builds, shares and compares values, and sends one through the binary form and back.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "qzutil/Anything.h"
#include "qzutil/LogWrapper.h"
#include "qzutil/QZUtil.h"

namespace {

void placeOrder(const Anything& order) {
  LogWrapper log("Demo", "Orders", "placeOrder");  // writes an "enter" line at level 5
  log.info("checking the order");
  if (static_cast<double>(order["total"]) > 10.0) log.warn("a large order");
  double prices[] = {3.5, 2.25, 6.75};
  log.dataexport("prices", prices, 3);  // a record of the export file, scrambled
}  // writes a "leave" line

// Prints a file that the logging wrote, named by a key of the Demo section of Log.qzi.
void showLogFile(const char* key) {
  char name[260];
  QZUtil_getIniFileValue("Demo", key, "", name, sizeof name, "Log.qzi");
  std::cout << "-- " << name << " (" << key << " in Log.qzi at "
            << QZUtil_findPathOfFile("Log.qzi", nullptr) << ")\n";
  std::ifstream file(name, std::ios::binary);
  std::cout << file.rdbuf();
}

}  // namespace

int main() {
  std::cout << "== Dynamic values ==\n";
  Anything order;
  order["customer"] = Anything("Ada");
  order->setComment("customer", "placed by phone");
  order["items"][0] = Anything("tea");
  order["items"][1] = Anything("scones");
  order["total"] = Anything(12.5);
  order["paid"] = Anything(true);
  std::cout << order;  // the indented text form, ending in a zero byte on a stream
  std::cout << "\n";

  Anything shared = order;  // a second handle to the same value
  shared["items"]->append(Anything("jam"));
  std::cout << "items seen through the first handle: " << order["items"]->getSize() << "\n";
  std::cout << "key lookup ignores case: " << static_cast<const char*>(order["CUSTOMER"]) << "\n";

  Anything text("42 apples");
  std::cout << "\"42 apples\" as int: " << static_cast<int>(text)
            << ", 2.9 as int: " << static_cast<int>(Anything(2.9))
            << ", 'A' as truth value: " << static_cast<int>(static_cast<char>(Anything('A')))
            << "\n";
  std::cout << "1 == 1: " << (Anything(1) == Anything(1))
            << ", 1 == 1.0: " << (Anything(1) == Anything(1.0)) << "\n";

  Anything copy = order->clone();
  copy["customer"] = Anything("Grace");
  std::cout << "a clone is independent: " << static_cast<const char*>(order["customer"]) << " vs "
            << static_cast<const char*>(copy["customer"]) << "\n";

  std::cout << "\n== Binary form ==\n";
  int size = 0;
  order->binarySize(size);
  std::vector<char> bytes(static_cast<size_t>(size));
  char* cursor = bytes.data();
  order->binaryWrite(cursor);
  Anything decoded;
  Anything::DecodeStatus status = Anything::decodeBounded(bytes.data(), bytes.size(), decoded);
  std::cout << "the order takes " << size << " bytes; decoded " << (status.ok ? "" : "not ")
            << "intact, " << (decoded == order ? "equal" : "different") << " to the original\n";

  std::cout << "\n== Logging ==\n";
  placeOrder(order);
  showLogFile("logFileName");
  showLogFile("logFileNameExport");
  return 0;
}

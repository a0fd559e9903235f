// A small client of the library: builds values, shares, converts and compares them,
// and prints what it did.
#include <iostream>

#include "qzutil/Anything.h"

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
  std::cout << "a clone is independent: " << static_cast<const char*>(order["customer"])
            << " vs " << static_cast<const char*>(copy["customer"]) << "\n";
  return 0;
}

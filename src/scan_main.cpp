#include <iostream>

int main() {
  std::cerr << "ostrak-scan: not built yet\n";
  return 1;
}

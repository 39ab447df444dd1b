// Entry point of the renamer; the main window takes over once it exists.
#include <cstdio>

int main() {
  std::puts("VEP Picture Renamer: the main window is not built yet.");
  return 0;
}

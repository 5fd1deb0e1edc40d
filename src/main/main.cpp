/*
 * Passes the arguments to run_shell and makes its result the exit status.
 */
#include "src/main/entry.hpp"

int main(int argc, char** argv) {
  return velto::run_shell(argc, argv);
}

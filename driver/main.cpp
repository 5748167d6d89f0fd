/*
 * Runs the plain simulator between console_begin and console_end, flushing pending output before
 * the latter.
 */
#include "console.h"
#include "driver.h"
#include "host.h"

int main(int argc, char** argv) {
  basic::console_begin();
  basic::console.flush_each = basic::output_is_terminal() != 0;
  const int status = basic::run_basic(argc, argv);
  basic::out_flush();
  basic::console_end();
  return status;
}

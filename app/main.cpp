// basic FILE [mm/dd/yyyy] [hh:mm:ss] [--OPTION...]: the plain simulator
// (banner, load, syntax pass, run, the pause at the end), or the test
// bench when any word is an option.
#include "state/console.h"
#include "driver/driver.h"
#include "host/host.h"
#include "mutate/mutate.h"
#include "testbench/panel/panel.h"
#include "testbench/report/run_report.h"
#include "testbench/testbench.h"
#include "lsp/tools.h"

int main(int argc, char** argv) {
  basic::flush_on_signal = basic::out_flush_on_signal;
  basic::console_begin();
  basic::panel_view = basic::panel();
  basic::mutation_campaign = basic::run_mutation_campaign;
  basic::report_view = basic::report();
  basic::editor_tools = basic::lsp::tools();
  basic::console.flush_each = basic::output_is_terminal() != 0;
  basic::console.caret_escape = basic::console.flush_each;
  const int status = basic::has_options(argc, argv) ? basic::run_testbench(argc, argv) : basic::run_basic(argc, argv);
  basic::out_flush();
  basic::console_end();
  return status;
}

// The test bench's entry: whether a command line asks for it, the run it
// makes, and the options it reads (with the checker, the suite runner and
// the JUnit report that the options lead to). The parts of a run have
// headers of their own: clock_words.h, scenario/, virtual_time.h,
// trace.h, line_numbers.h, names.h, records/, lint/, panel/. The test
// bench takes part in a run only through the driver's hooks, the run
// loop's watch and step, and the console tap; without options nothing
// here changes what the simulator does.
#pragma once

#include "testbench/checker.h"
#include "driver/driver.h"
#include "testbench/entry.h"
#include "testbench/options.h"
#include "driver/run_loop.h"
#include "testbench/suite.h"

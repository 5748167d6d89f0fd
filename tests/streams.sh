#!/bin/sh
# Stream and hostile-file tests of the built basic: what it does with the
# standard streams it is given and with program files that no author meant
# to write. Written for a POSIX sh and run by dash.
#
#   sh streams.sh BASIC_BINARY GROUP
#
# GROUP is one of
#   input   standard input at /dev/null, closed, not readable, a pipe that
#           reaches its end, a file of keys: keys echoed in order, ESC
#           ends the run, the pause returns at once at the end of input,
#           and no read or poll of standard input once its end was seen
#           (with strace, when it is there and may trace)
#   output  standard output into a pipe that the reader closes early, with
#           SIGPIPE at its default and ignored, into /dev/full, closed;
#           standard error closed too; a run ended by a signal keeps every
#           byte it printed, in a file and in a pipe; under --ci and
#           --check a failed write is told and gives status 5
#   files   hostile program files: empty, a directory, NULs, lone CRs,
#           mixed line ends, the size limits up to a 10 MB file, a file
#           larger than the memory it may use, a line of 5000 characters,
#           bytes 0x80 to 0xFF, words of 19, 20 and 21 characters; FIFOs
#           and pipes as the program and the scenario, devices and
#           directories refused, scenario lines too long and too many bad
#           lines
#
# Every run is guarded by "timeout 60", so a hang fails instead of hanging.
# Big files are made at test time in a scratch directory. Prints one line
# per case and exits 1 when any case failed.
#
# Exit statuses accepted: 0 on every way out when no option asks for
# another; under --ci 2 for a file or usage error and 3 for a run-time
# error. The one death by a signal that is accepted is SIGPIPE (status
# 141) when the reader of standard output has gone: that is how a writer
# to a closed pipe ends (like `yes | head`); it leaves no core and prints
# nothing. Any other signal (SIGSEGV, SIGABRT from a sanitizer, ...) is a
# crash and fails. A full disk (/dev/full) gives write errors, not a
# signal: the run goes on to its end and exits 0, with nothing on standard
# error; under --ci and --check it gives "basic: write error: ..." and
# status 5.

# Programs and expected outputs are printf formats on purpose: they are
# written with the escapes \n, \r, \033 and \NNN.
# shellcheck disable=SC2059
set -u
LC_ALL=C
export LC_ALL

if [ $# -ne 2 ]; then
  echo "usage: sh streams.sh BASIC_BINARY input|output|files" >&2
  exit 2
fi
basic=$1
group=$2
case $basic in
  /*) ;;
  *) basic=$(pwd)/$basic ;;
esac
if [ ! -x "$basic" ]; then
  echo "streams.sh: $basic is not an executable" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/streams.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM
work=$scratch/work
mkdir "$work" || exit 2
out=$scratch/out
err=$scratch/err
expected=$scratch/expected

passed=0
failed=0
problems=

# ---- Cases and checks ----

case_begin() {
  case_name=$1
  problems=
}
problem() {
  problems="$problems
    $1"
}
case_end() {
  if [ -z "$problems" ]; then
    passed=$((passed + 1))
    echo "ok $case_name"
  else
    failed=$((failed + 1))
    printf '%s\n' "FAIL $case_name:$problems"
    if [ -s "$err" ]; then
      echo "    standard error of basic (first lines):"
      head -c 2000 "$err" | sed 's/^/      /'
    fi
  fi
}

# Runs basic inside $work with the given words. Standard input is the file
# $input, or closed when $input is "closed"; standard output goes to $out,
# standard error to $err. Sets status.
input=/dev/null
run() {
  if [ "$input" = closed ]; then
    (cd "$work" && exec timeout 60 "$basic" "$@" 0<&- >"$out" 2>"$err")
  else
    (cd "$work" && exec timeout 60 "$basic" "$@" <"$input" >"$out" 2>"$err")
  fi
  status=$?
}

check_status() {
  if [ "$status" -eq 124 ]; then
    problem "basic did not end within 60 seconds"
  elif [ "$status" -ne "$1" ]; then
    problem "exit status $status, expected $1"
  fi
}
check_no_stderr() {
  [ ! -s "$err" ] || problem "basic wrote to standard error"
}
# Standard error is exactly the printf format.
check_stderr_is() {
  printf "$1" >"$scratch/expected_err"
  cmp -s "$scratch/expected_err" "$err" || problem "standard error is not as expected: $(head -c 300 "$err")"
}
# The console output equals $expected byte for byte.
check_output() {
  if ! cmp -s "$expected" "$out"; then
    problem "the console output differs from the expected one (od -c, expected then actual):"
    od -c "$expected" >"$scratch/expected.od"
    od -c "$out" >"$scratch/actual.od"
    problems="$problems
$(diff "$scratch/expected.od" "$scratch/actual.od" | head -n 20)"
  fi
}
# The console output holds the text (a fixed string, searched line-wise).
check_holds() {
  grep -q -F -e "$1" "$out" || problem "the console output lacks: $1"
}
check_lacks() {
  ! grep -q -F -e "$1" "$out" || problem "the console output holds: $1"
}

# ---- Expected console output, as the driver prints it ----

banner() { printf '\n\nVelk Basic Interpreter V1.3\n\nLoading file %s\n' "$1"; }
init() { printf 'Init Basic Interpreter.\n'; }
warning() { printf 'Warning: the program has %d characters; the device holds at most 2048.\n' "$1"; }
running() { printf 'Checking syntax...\nSyntax check passed. Running program:\nPress ESC to quit.\n\n\n\n'; }
pause() { printf 'Press any key to continue . . . \n'; }
closing() { printf '\n\n'; pause; }
# A run of FILE that passes the check, prints BODY (a printf format) and
# ends, with the closing pause.
expect_run() {
  { banner "$1"; init; running; printf "$2"; closing; } >"$expected"
}
# The same under --ci: no pause.
expect_ci_run() {
  { banner "$1"; init; running; printf "$2"; printf '\n\n'; } >"$expected"
}

# Writes the printf format to a file of $work.
program() {
  printf "$2" >"$work/$1"
}

# The bytes 0x80 to 0xFF from FROM to TO (decimal), as printf escapes.
high_bytes() {
  i=$1
  escapes=
  while [ "$i" -le "$2" ]; do
    escapes="$escapes\\$(printf '%o' "$i")"
    i=$((i + 1))
  done
  printf '%s' "$escapes"
}

# Whether strace is there and may trace here.
can_trace() {
  command -v strace >/dev/null 2>&1 && strace -f -o /dev/null true >/dev/null 2>&1
}

# After the first read of standard input that gave its end, no further
# read or poll of it: never a spin on a readable end of input. The trace is
# strace's output; exactly one read must have seen the end.
check_no_reads_after_end() {
  ends=$(grep -c 'read(0, "", 1) *= 0' "$1")
  if [ "$ends" -ne 1 ]; then
    problem "standard input's end was read $ends times, expected once"
    return
  fi
  later=$(awk '/read\(0, "", 1\) *= 0/ { seen = 1; next }
               seen && (/read\(0,/ || /poll\(\[\{fd=0,/) { n++ }
               END { print n + 0 }' "$1")
  [ "$later" -eq 0 ] || problem "$later reads or polls of standard input after its end"
}

# ---- input ----

group_input() {
  program loop.bas 'do\nloop\nend\n'
  program five.bas 'let a = 5\nprint a\nend\n'

  case_begin "endless program, input /dev/null: ends by --for, the pause returns at once"
  input=/dev/null
  run --fast --for=2s loop.bas
  expect_run loop.bas ''
  check_status 0
  check_output
  check_no_stderr
  case_end

  case_begin "END with input /dev/null, real time: the pause returns at once"
  input=/dev/null
  run five.bas
  expect_run five.bas '5.000000'
  check_status 0
  check_output
  check_no_stderr
  case_end

  case_begin "input closed: the run and the pause as at the end of input"
  input=closed
  run --fast --for=2s loop.bas
  expect_run loop.bas ''
  check_status 0
  check_output
  check_no_stderr
  run five.bas
  expect_run five.bas '5.000000'
  check_status 0
  check_output
  check_no_stderr
  case_end

  case_begin "input that cannot be read (a directory, open for writing only): as at the end of input"
  input=/
  run --fast --for=2s loop.bas
  expect_run loop.bas ''
  check_status 0
  check_output
  check_no_stderr
  (cd "$work" && exec timeout 60 "$basic" --fast --for=2s loop.bas 0>"$scratch/write_only" >"$out" 2>"$err")
  status=$?
  check_status 0
  check_output
  check_no_stderr
  case_end

  # The run waits for the ESC, however late the writer is.
  case_begin "pipe with keys and ESC, then its end: echoed in order, ESC ends the run, the pause returns at once"
  printf 'ab\033' | (cd "$work" && exec timeout 60 "$basic" loop.bas >"$out" 2>"$err")
  status=$?
  expect_run loop.bas 'ab\033'
  check_status 0
  check_output
  check_no_stderr
  case_end

  # Under dash a here-document is a pipe filled before the command starts,
  # so its end comes during the run.
  case_begin "pipe that ends during the run: its keys echoed, then --for ends the run, the pause returns at once"
  (cd "$work" && exec timeout 60 "$basic" --fast --for=5s loop.bas >"$out" 2>"$err") <<EOF
xy
EOF
  status=$?
  expect_run loop.bas 'xy\n'
  check_status 0
  check_output
  check_no_stderr
  case_end

  case_begin "file of keys with ESC, real time: keys echoed in order, ESC ends an endless run, the pause takes the next key"
  printf 'q1 Z\011\001\377\033p' >"$scratch/keys"
  input=$scratch/keys
  run loop.bas
  expect_run loop.bas 'q1 Z\011\001\377\033'
  check_status 0
  check_output
  check_no_stderr
  case_end

  case_begin "file of keys with ESC under --fast: the same"
  input=$scratch/keys
  run --fast loop.bas
  expect_run loop.bas 'q1 Z\011\001\377\033'
  check_status 0
  check_output
  check_no_stderr
  case_end

  case_begin "file of keys without ESC: echoed in order, the end of input ends nothing, --for does"
  printf 'hello' >"$scratch/keys"
  input=$scratch/keys
  run --fast --for=3s loop.bas
  expect_run loop.bas 'hello'
  check_status 0
  check_output
  check_no_stderr
  case_end

  if can_trace; then
    # LeakSanitizer cannot work under ptrace; the other runs look for leaks.
    leak_options="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    case_begin "input /dev/null, real time: standard input is not read or polled again after its end"
    (cd "$work" && ASAN_OPTIONS=$leak_options && export ASAN_OPTIONS && exec timeout 60 strace -f -e trace=read,poll,ppoll -o "$scratch/trace" \
      "$basic" --for=1s loop.bas </dev/null >"$out" 2>"$err")
    status=$?
    check_status 0
    check_no_reads_after_end "$scratch/trace"
    case_end

    case_begin "pipe that ends during a --fast run: standard input is not read or polled again after its end"
    (cd "$work" && ASAN_OPTIONS=$leak_options && export ASAN_OPTIONS && exec timeout 60 strace -f -e trace=read,poll,ppoll -o "$scratch/trace" \
      "$basic" --fast --for=20s loop.bas >"$out" 2>"$err") <<EOF
keys
EOF
    status=$?
    expect_run loop.bas 'keys\n'
    check_status 0
    check_output
    check_no_reads_after_end "$scratch/trace"
    case_end
  else
    echo "skip: the end-of-input traces (strace is not there or may not trace)"
  fi
}

# ---- output ----

group_output() {
  program print_loop.bas 'do\nprint "x"\nloop\nend\n'

  # 100 hours of simulated time would take minutes even at full speed: only
  # the closed pipe can end the run in time.
  case_begin "stdout into a pipe closed early: ends promptly, by SIGPIPE or by itself, without a report"
  { (cd "$work" && exec timeout 60 "$basic" --fast --for=100h print_loop.bas </dev/null 2>"$err")
    echo $? >"$scratch/status"; } | head -c 10 >"$out"
  status=$(cat "$scratch/status")
  if [ "$status" -ne 141 ]; then check_status 0; fi
  printf '\n\nVelk Bas' >"$expected"
  check_output
  check_no_stderr
  case_end

  case_begin "stdout into a pipe closed early, SIGPIPE ignored: the write errors end nothing, no crash, no report"
  ( trap '' PIPE
    { (cd "$work" && exec timeout 60 "$basic" --fast --for=30s print_loop.bas </dev/null 2>"$err")
      echo $? >"$scratch/status"; } | head -c 10 >"$out" )
  status=$(cat "$scratch/status")
  check_status 0
  check_no_stderr
  case_end

  case_begin "stdout to /dev/full: no crash, no report, status 0"
  (cd "$work" && exec timeout 60 "$basic" --fast --for=30s print_loop.bas </dev/null >/dev/full 2>"$err")
  status=$?
  check_status 0
  check_no_stderr
  case_end

  case_begin "stdout to /dev/full with a run-time error report and --ci: the write error, status 5"
  program bad_end_sub.bas 'end sub\nend\n'
  (cd "$work" && exec timeout 60 "$basic" --ci bad_end_sub.bas </dev/null >/dev/full 2>"$err")
  status=$?
  check_status 5
  grep -q -F -e 'bad_end_sub.bas:1:1: error: the statement failed; the device shows an empty message (run time ' "$err" ||
    problem "standard error does not tell the run-time error"
  grep -q -F -e 'basic: write error: standard output: No space left on device' "$err" ||
    problem "standard error does not tell the write error"
  case_end

  case_begin "stdout to /dev/full under --ci, a run that passes: the write error, status 5"
  (cd "$work" && exec timeout 60 "$basic" --fast --ci --for=1s print_loop.bas </dev/null >/dev/full 2>"$err")
  status=$?
  check_status 5
  check_stderr_is 'basic: write error: standard output: No space left on device\n'
  case_end

  case_begin "the trace to a full stderr under --ci: the write error on stdout, status 5"
  (cd "$work" && exec timeout 60 "$basic" --fast --ci --trace --for=1s print_loop.bas </dev/null >"$out" 2>/dev/full)
  status=$?
  : >"$err"
  check_status 5
  check_holds 'basic: write error: standard error: No space left on device'
  case_end

  case_begin "--check with a full stderr: the write error on stdout, status 5"
  program bad_line.bas 'let a = \nend\n'
  (cd "$work" && exec timeout 60 "$basic" --check bad_line.bas </dev/null >"$out" 2>/dev/full)
  status=$?
  : >"$err"
  check_status 5
  printf 'basic: write error: standard error: No space left on device\n' >"$expected"
  check_output
  case_end

  # A run ended by a signal: every byte printed before it is in the file
  # or the pipe, the banner and the messages as well as what PRINT wrote,
  # in real time and in virtual time. The signal is sent once the run has
  # used 0.1 s of processor time (it spins, and prints within its first
  # millisecond), so a busy machine only makes the case slower. A job in
  # the background starts with SIGINT ignored; env puts it back to its
  # default where env can.
  program hello_loop.bas 'print "hello"\ndo\nloop\nend\n'
  { banner hello_loop.bas; init; running; printf 'hello'; } >"$scratch/hello_expected"
  signals="TERM HUP"
  if env --default-signal=INT true 2>/dev/null; then signals="INT $signals"; fi
  mkfifo "$scratch/pipe"
  for signal in $signals; do
    for way in "file --ci" "file --fast --ci" "file" "pipe"; do
      set -- $way
      target=$1
      shift
      case_begin "SIG$signal once the run is under way, output to a $target, options '$*': all of it kept"
      if [ "$target" = pipe ]; then
        cat <"$scratch/pipe" >"$out" &
        reader=$!
        (cd "$work" && exec env --default-signal=INT "$basic" "$@" hello_loop.bas </dev/null >"$scratch/pipe" 2>"$err") &
      else
        (cd "$work" && exec env --default-signal=INT "$basic" "$@" hello_loop.bas </dev/null >"$out" 2>"$err") &
      fi
      pid=$!
      tries=0
      while [ "$tries" -lt 1200 ] && [ -r "/proc/$pid/stat" ] &&
        [ "$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)" -lt 10 ]; do
        sleep 0.05
        tries=$((tries + 1))
      done
      kill -s "$signal" "$pid"
      wait "$pid" 2>/dev/null
      status=$?
      if [ "$target" = pipe ]; then wait "$reader"; fi
      case $signal in INT) number=2 ;; HUP) number=1 ;; *) number=15 ;; esac
      [ "$status" -eq $((128 + number)) ] || problem "exit status $status, expected the end by SIG$signal"
      cp "$scratch/hello_expected" "$expected"
      check_output
      check_no_stderr
      case_end
    done
  done

  if can_trace; then
    leak_options="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    case_begin "virtual time, output to a file: no write per PRINT"
    (cd "$work" && ASAN_OPTIONS=$leak_options && export ASAN_OPTIONS && exec timeout 60 strace -f -e trace=write -o "$scratch/trace" \
      "$basic" --fast --ci --for=2s print_loop.bas </dev/null >"$out" 2>"$err")
    status=$?
    check_status 0
    writes=$(grep -c '^[0-9]* *write(1,' "$scratch/trace")
    # 12500 PRINTs of one character, in buffers of 8192 bytes.
    [ "$writes" -le 10 ] || problem "$writes writes of standard output for 12500 PRINTs"
    case_end
  fi

  case_begin "stdout closed: no crash, status 0"
  (cd "$work" && exec timeout 60 "$basic" --fast --for=2s print_loop.bas </dev/null >&- 2>"$err")
  status=$?
  check_status 0
  check_no_stderr
  case_end

  case_begin "stdout and stderr closed, a bad option with --ci: status 2, no crash"
  (cd "$work" && exec timeout 60 "$basic" --ci --no-such-option print_loop.bas </dev/null >&- 2>&-)
  status=$?
  : >"$err"
  check_status 2
  case_end
}

# ---- files ----

# A text of exactly SIZE characters that runs «let a = 5», «print a», «end»
# and then holds REM lines (the subroutine area) up to its size; the part
# after its last line feed is never run.
sized_program() {
  { printf 'let a = 5\nprint a\nend\n'
    yes 'rem filler of the subroutine area, never run' | head -c $(($2 - 22)); } >"$work/$1"
}

group_files() {
  case_begin "empty file: MISSING END STATEMENT"
  : >"$work/empty.bas"
  input=/dev/null
  run empty.bas
  { banner empty.bas; init; printf 'Checking syntax...\n\n\nERROR: MISSING END STATEMENT\n'; closing; } >"$expected"
  check_status 0
  check_output
  check_no_stderr
  case_end

  case_begin "a directory: File not found. (status 2 under --ci)"
  mkdir "$work/folder.bas"
  run folder.bas
  { banner folder.bas; printf 'File not found.\n'; pause; } >"$expected"
  check_status 0
  check_output
  run --ci folder.bas
  check_status 2
  check_holds "File not found."
  case_end

  case_begin "NUL at byte 0: the text is empty"
  program nul0.bas '\000let a = 5\nprint a\nend\n'
  run nul0.bas
  { banner nul0.bas; init; printf 'Checking syntax...\n\n\nERROR: MISSING END STATEMENT\n'; closing; } >"$expected"
  check_status 0
  check_output
  case_end

  case_begin "NUL in the middle: the text ends there"
  program nul_after_end.bas 'let a = 5\nprint a\nend\n\000this is not a statement\n'
  run nul_after_end.bas
  expect_run nul_after_end.bas '5.000000'
  check_status 0
  check_output
  program nul_before_end.bas 'let a = 5\nprint a\n\000end\n'
  run nul_before_end.bas
  check_status 0
  check_holds "ERROR: MISSING END STATEMENT"
  check_lacks "Running program"
  case_end

  case_begin "lone CRs end lines"
  program cr.bas 'let a = 5\rprint a\rprint newline\rprint "cr"\rend\r'
  run cr.bas
  expect_run cr.bas '5.000000\ncr'
  check_status 0
  check_output
  case_end

  case_begin "mixed CR, LF and CRLF line ends"
  program mixed.bas 'let a = 5\r\nprint a\nprint newline\rprint "x"\r\nif a = 5\n\rprint "y"\r\rendif\r\nend\n'
  run mixed.bas
  expect_run mixed.bas '5.000000\nxy'
  check_status 0
  check_output
  case_end

  case_begin "2048 characters: no warning; 2049: the warning, and the program runs"
  sized_program s2048.bas 2048
  run s2048.bas
  expect_run s2048.bas '5.000000'
  check_status 0
  check_output
  sized_program s2049.bas 2049
  run s2049.bas
  { banner s2049.bas; init; warning 2049; running; printf '5.000000'; closing; } >"$expected"
  check_status 0
  check_output
  case_end

  case_begin "32767 characters: the warning, and the program runs"
  sized_program s32767.bas 32767
  [ "$(wc -c <"$work/s32767.bas")" -eq 32767 ] || problem "the file is not 32767 characters long"
  run s32767.bas
  { banner s32767.bas; init; warning 32767; running; printf '5.000000'; closing; } >"$expected"
  check_status 0
  check_output
  check_no_stderr
  case_end

  case_begin "32768 characters: Program too large, nothing runs (status 2 under --ci)"
  sized_program s32768.bas 32768
  run s32768.bas
  { banner s32768.bas; printf 'Program too large: 32768 characters; at most 32767.\n'; pause; } >"$expected"
  check_status 0
  check_output
  run --ci s32768.bas
  check_status 2
  case_end

  case_begin "10 MB file: Program too large"
  yes 'let a = 5 ' | head -c 10485760 >"$work/big.bas"
  run big.bas
  { banner big.bas; printf 'Program too large: 10485760 characters; at most 32767.\n'; pause; } >"$expected"
  check_status 0
  check_output
  check_no_stderr
  case_end

  case_begin "10 MB file whose first NUL follows a short program: the program runs"
  { printf 'let a = 5\nprint a\nend\n\000'; yes 'junk junk' | head -c 10485760; } >"$work/big_nul.bas"
  run big_nul.bas
  expect_run big_nul.bas '5.000000'
  check_status 0
  check_output
  case_end

  # Memory bounded by the limit, not by the file: under a limit of 64 MB of
  # address space (where the build allows one: not a sanitizer build) a
  # 100 MB file is measured and refused like a small one.
  printf 'let a = 5\nprint a\nend\n' >"$work/five_small.bas"
  if (cd "$work" && ulimit -v 65536 && exec "$basic" --ci five_small.bas) >/dev/null 2>&1 </dev/null; then
    case_begin "100 MB file under a 64 MB memory limit: Program too large, with its length"
    yes 'let a = 5 ' | head -c 104857600 >"$work/huge.bas"
    (cd "$work" && ulimit -v 65536 && exec timeout 60 "$basic" huge.bas </dev/null >"$out" 2>"$err")
    status=$?
    { banner huge.bas; printf 'Program too large: 104857600 characters; at most 32767.\n'; pause; } >"$expected"
    check_status 0
    check_output
    check_no_stderr
    rm -f "$work/huge.bas"
    case_end
  else
    echo "skip: the memory bound of loading (no address-space limit in this build)"
  fi

  case_begin "a FIFO without a writer as the program: no hang, read as an empty text"
  mkfifo "$work/nowriter.bas"
  run nowriter.bas
  { banner nowriter.bas; init; printf 'Checking syntax...\n\n\nERROR: MISSING END STATEMENT\n'; closing; } >"$expected"
  check_status 0
  check_output
  check_no_stderr
  case_end

  case_begin "the program from a pipe as /dev/stdin, and from a FIFO with a writer: it runs"
  printf 'let a = 5\nprint a\nend\n' | (cd "$work" && exec timeout 60 "$basic" --ci /dev/stdin >"$out" 2>"$err")
  status=$?
  expect_ci_run /dev/stdin '5.000000'
  check_status 0
  check_output
  check_no_stderr
  mkfifo "$work/written.bas"
  (printf 'let a = 5\nprint a\nend\n' >"$work/written.bas" &)
  run --ci written.bas
  expect_ci_run written.bas '5.000000'
  check_status 0
  check_output
  case_end

  case_begin "a device as the program: refused with a message (status 2 under --ci)"
  run /dev/zero
  { banner /dev/zero; printf 'Not a regular file or a pipe: it cannot be loaded.\n'; pause; } >"$expected"
  check_status 0
  check_output
  run --ci /dev/zero
  check_status 2
  case_end

  printf 'let a = 5\nend\n' >"$work/five_scenario.bas"
  case_begin "a directory as the scenario: refused, status 2"
  mkdir -p "$work/scenarios"
  run --ci --scenario=scenarios five_scenario.bas
  check_status 2
  grep -q -F 'scenarios: error: the scenario is a directory, not a file' "$err" || problem "no message about the directory"
  grep -q -F 'expectations' "$err" && problem "a summary as if the scenario were empty"
  case_end

  for device in /dev/zero /dev/urandom; do
    case_begin "$device as the scenario: refused at once, status 2"
    run --ci --scenario=$device five_scenario.bas
    check_status 2
    grep -q -F "$device: error: the scenario is not a regular file or a pipe" "$err" || problem "no message about the device"
    case_end
  done

  case_begin "a FIFO without a writer as the scenario: waited for, no hang: --timeout ends the wait (status 4)"
  mkfifo "$work/nowriter.scenario"
  run --ci --timeout=1s --scenario=nowriter.scenario five_scenario.bas
  check_status 4
  grep -q -F 'basic: timed out: a wait outside the run' "$err" || problem "no message about the wait"
  case_end

  case_begin "a FIFO scenario whose writer comes late: its lines are read and checked"
  mkfifo "$work/late.scenario"
  (sleep 1; printf 'at end expect a = 6\n' >"$work/late.scenario") &
  run --ci --scenario=late.scenario five_scenario.bas
  wait
  check_status 1
  grep -q -F 'late.scenario:1: expectation failed: a = 6 (was 5)' "$err" || problem "the late writer's line was not read"
  case_end

  case_begin "the scenario from a pipe as /dev/stdin: read to its end and checked"
  printf 'at end expect a = 6\n' | (cd "$work" && exec timeout 60 "$basic" --ci --scenario=/dev/stdin five_scenario.bas >"$out" 2>"$err")
  status=$?
  check_status 1
  grep -q -F '/dev/stdin:1: expectation failed: a = 6 (was 5)' "$err" || problem "the expectation was not checked"
  case_end

  case_begin "a scenario line of 100000 characters: one error, the line not kept, status 2"
  { printf 'at 0s set a = 1 # '; yes x | head -c 100000 | tr -d '\n'; printf '\nat end expect a = 5\n'; } >"$work/long.scenario"
  run --ci --scenario=long.scenario five_scenario.bas
  check_status 2
  [ "$(wc -l <"$err")" -eq 1 ] || problem "not one line on standard error: $(head -c 300 "$err")"
  grep -q -F 'long.scenario:1: error: the line is longer than 4096 characters' "$err" || problem "no message about the long line"
  case_end

  case_begin "a scenario of 1000 bad lines (random bytes from a pipe): 20 errors reported, then it stops"
  head -c 200000 /dev/urandom | tr -d '\000' | (cd "$work" && exec timeout 60 "$basic" --ci --scenario=/dev/stdin five_scenario.bas >"$out" 2>"$err")
  status=$?
  check_status 2
  [ "$(grep -c ': error: ' "$err")" -eq 21 ] || problem "$(grep -c ': error: ' "$err") error lines, expected 20 and the stop"
  grep -q -F '/dev/stdin: error: 20 errors; the rest of the file is not read' "$err" || problem "no message about stopping"
  case_end

  long_x=$(awk 'BEGIN { for (i = 0; i < 4990; i++) printf "x" }')
  case_begin "line of 5000 characters: a PRINT string, a comment, a REM"
  program long_print.bas "print \"$long_x\"\nlet a = 1 '$long_x\nrem $long_x\nprint a\nend\n"
  run long_print.bas
  size=$(wc -c <"$work/long_print.bas")
  { banner long_print.bas; init; warning "$size"; running; printf '%s1.000000' "$long_x"; closing; } >"$expected"
  check_status 0
  check_output
  case_end

  case_begin "line of 5000 characters holding one word: MISSING VARIABLE, the whole line reported"
  program long_word.bas "let a$long_x = 1\nend\n"
  run long_word.bas
  check_status 0
  check_holds "ERROR: MISSING VARIABLE"
  check_holds "   let a$long_x = 1"
  check_lacks "Running program"
  case_end

  all_high=$(high_bytes 128 255)
  name_high=$(high_bytes 200 219)
  # A PRINT of an unknown name prints a line break, an EMAIL about one
  # prints nothing.
  case_begin "bytes 0x80 to 0xFF in REM, comments, strings, names and SUB names: run, printed unchanged"
  program high.bas "rem $all_high\nlet a = 1 '$all_high\nprint \"$all_high\"\nprint $name_high\nemail $name_high\ncall $name_high\nend\nsub $name_high\nprint \"$name_high\"\nend sub\n"
  run high.bas
  expect_run high.bas "$all_high\n$name_high"
  check_status 0
  check_output
  case_end

  case_begin "bytes 0x80 to 0xFF as statements and names: reported, no crash"
  program high_words.bas "$all_high\nlet $name_high = 1\nif a = $name_high\nendif\nend\n"
  run high_words.bas
  check_status 0
  check_holds "ERROR: MISSING STATEMENT"
  check_holds "ERROR: MISSING VARIABLE"
  check_holds "ERROR: BAD OPERAND"
  check_lacks "Running program"
  case_end

  w19=abcdefghijklmnopqrs
  w20=abcdefghijklmnopqrst
  w21=abcdefghijklmnopqrstu
  case_begin "statement words of 19, 20 and 21 characters"
  program words19.bas "remxxxxxxxxxxxxxxxx\nprintxxxxxxxxxxxxxx\nend\n"
  run words19.bas
  expect_run words19.bas '\n'
  check_status 0
  check_output
  program words20.bas "remxxxxxxxxxxxxxxxxx\nend\n"
  run words20.bas
  check_holds "ERROR: MISSING STATEMENT"
  check_holds "   remxxxxxxxxxxxxxxxxx"
  check_lacks "Running program"
  program words21.bas "printxxxxxxxxxxxxxxxx\nend\n"
  run words21.bas
  check_holds "ERROR: MISSING STATEMENT"
  check_lacks "Running program"
  case_end

  case_begin "target names of 19, 20 and 21 characters"
  program target19.bas "let $w19 = 1\nend\n"
  run --ci target19.bas
  check_status 3
  check_holds "Running program"
  check_holds "   let $w19 = 1"
  program target20.bas "let $w20 = 1\nend\n"
  run --ci target20.bas
  check_status 2
  check_holds "ERROR: MISSING VARIABLE"
  program target21.bas "let $w21 = 1\nend\n"
  run --ci target21.bas
  check_status 2
  check_holds "ERROR: MISSING VARIABLE"
  case_end

  case_begin "CALL and SUB names of 19 and 20 characters match; of 21 never"
  program call19.bas "call $w19\nprint \"back\"\nend\nsub $w19\nprint \"in \"\nend sub\n"
  run call19.bas
  expect_run call19.bas 'in back'
  check_status 0
  check_output
  program call20.bas "call $w20\nprint \"back\"\nend\nsub $w20\nprint \"in \"\nend sub\n"
  run call20.bas
  expect_run call20.bas 'in back'
  check_status 0
  check_output
  program call21.bas "call $w21\nprint \"back\"\nend\nsub $w21\nprint \"in \"\nend sub\n"
  run --ci call21.bas
  check_status 3
  check_holds "ERROR: SUBROUTINE NOT FOUND"
  check_lacks "back"
  case_end
}

case $group in
  input) group_input ;;
  output) group_output ;;
  files) group_files ;;
  *)
    echo "streams.sh: unknown group '$group' (input, output or files)" >&2
    exit 2
    ;;
esac

echo "$group: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

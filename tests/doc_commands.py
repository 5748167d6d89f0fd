#!/usr/bin/env python3
"""Every command that README.md and doc/*.md show as `$ COMMAND` in a code
block runs as shown, in a scratch copy of the source with basic on the
PATH (and as build/basic), and gives what the page shows: the status 0,
or the status a following `$ echo $?` shows, and the lines of output shown
under it, in order (a `...` line stands for lines left out, a line that
ends in ` ...` for the rest of that line; timings are not compared).
A block under a line `<!-- commands -->` is a block of commands without
the `$ `: each of its lines is one, which must exit 0.
Each page runs its blocks in order in a copy of its own, so that a later
block sees what an earlier one wrote; each block starts at the top of the
copy. A command that cannot run here is listed in NOT_RUN with the reason.
  doc_commands.py SOURCE_DIR BASIC
"""
import concurrent.futures, glob, os, re, shutil, signal, subprocess, sys, tempfile

# The longest a command may take (a sanitizer build runs the examples'
# hours of simulated time many times slower).
COMMAND_LIMIT = 400

# Commands a test cannot run as shown, each with why (an `echo $?` after
# one is not run either).
NOT_RUN = {
    "bash scripts/deps && cmake -S . -B build -G Ninja && cmake --build build && build/basic examples/counting.bas":
        "installs packages as root, and the plain run waits for a key at its end",
    "bash scripts/test": "builds the project twice and runs every test, this one too",
    "cmake --install build                      # into /usr/local": "installs into the machine",
    "cmake --install build --prefix ~/.local    # or into a prefix of your own": "installs into the user's home",
    "build/basic --panel --set=temp1=18.5 --break=9 examples/heater.bas":
        "the panel is driven by keys in a terminal (tests/doc_images.sh drives it in tmux)",
    "build/basic --test --junit=build/tests.xml tests/":
        "a CI job's line for a project whose tests/ holds its scenarios; this one's tests/ holds tests made to fail",
    "build/basic --fast --ci --junit=build/pump.xml --scenario=tests/pump.scenario":
        "a CI job's line for a project that has tests/pump.scenario",
    "build/perf/bench_panel 10": "a benchmark: real-time figures of this machine",
    "build/perf/bench_lsp 20": "a benchmark: timings of this machine",
    "build/basic --mutate examples/tank.bas --test examples/tank_weak --since=HEAD --mutation-threshold=80":
        "needs the source's git history, which the scratch copy does not hold",
    "basic --check pumps_broken.bas filler_broken.bas": "the page shows only part of the programs it checks",
    "lcov --summary --rc lcov_branch_coverage=1 heater.info": "reads a tracefile the page does not make",
    "genhtml --branch-coverage -o coverage-html heater.info   # then open coverage-html/index.html":
        "reads a tracefile the page does not make",
    "chmod 444 pump.bas; basic --fmt -w pump.bas; echo $?":
        "it stands after pump.bas is formatted, and asks for pump.bas as it was before",
    "build/basic --mutate examples/tank.bas --test examples/tank_weak --report=tank.html":
        "the lines under it are the page's listing, not what the command prints",
}


MARK = "<!-- commands -->"


# Files that a page names but does not show whole, made in its copy before
# its commands run: the least that each command needs.
FIXTURES = {
    # The record refused before the run, whatever the program and scenario.
    "doc/records.md": {
        "p.bas": "end\n",
        "s.scenario": "",
        "suite/prog.bas": "end\n",
        "suite/prog.scenario": "at 1s expect relay1 = 0\n",
    },
    # pump.bas as the old side of the diff the page shows.
    "doc/editors.md": {
        "pump.bas": "do\nIF input1 = 1\n   LET relay1 = 1\n      CALL alarm\nENDIF\nloop\nend\n\n"
                    "SUB alarm\n      PRINT \"alarm\"\nEND SUB\n",
    },
}


def blocks(path):
    """The code blocks of a Markdown page: lists of lines, indentation
    removed; the lines of a block under MARK are given the `$ `."""
    out, current, fenced = [], None, False
    prev_blank, marked, mark_next = True, [], False
    for line in open(path, encoding="utf-8").read().split("\n"):
        if line.strip() == MARK:
            mark_next = True
            continue
        if line.startswith("```"):
            if fenced:
                out.append(current)
                current, fenced = None, False
            else:
                if current is not None:
                    out.append(current)
                current, fenced = [], True
                marked.append(mark_next)
                mark_next = False
            continue
        if fenced:
            current.append(line)
            continue
        if line.startswith("    ") and (current is not None or prev_blank):
            if current is None:
                current = []
                marked.append(mark_next)
                mark_next = False
            current.append(line[4:])
        elif line.strip() == "" and current is not None:
            current.append("")
        else:
            if current is not None:
                out.append(current)
            current = None
            if line.strip():
                mark_next = False  # a mark stands right above its block
        prev_blank = line.strip() == ""
    if current is not None:
        out.append(current)
    return [["$ " + l for l in b if l.strip()] if m else b for b, m in zip(out, marked)]


def commands(block):
    """[(command, [shown output lines])] of a block."""
    out = []
    for line in block:
        if line.startswith("$ "):
            out.append((line[2:], []))
        elif out:
            out[-1][1].append(line)
    return out


TIMING = re.compile(r"\d+(\.\d+)? ?(s|ms)\b(?!\w)|\d+ runs/s")


def normal(line):
    return TIMING.sub("T", line.rstrip())


def shown_in(shown, actual):
    """The first shown line (in order) that the actual output lacks, or None."""
    lines = [normal(l) for l in actual.split("\n")]
    at = 0
    for want in shown:
        if want.strip() in ("", "..."):
            continue
        w = normal(want)
        prefix = w.endswith(" ...")
        if prefix:
            w = w[:-4]
        while at < len(lines) and not (lines[at].startswith(w) if prefix else lines[at] == w):
            at += 1
        if at == len(lines):
            return want
        at += 1
    return None


def indent(text):
    return "".join("    | " + l + "\n" for l in text.rstrip("\n").split("\n"))


def run_page(source, basic, work, page):
    """Runs the commands of one page in a copy of the source of its own:
    (failures, commands run, commands seen)."""
    failures, ran, seen = [], 0, set()
    name = os.path.relpath(page, source)
    todo = [c for b in blocks(page) for c in [commands(b)] if c]
    if not todo:
        return failures, ran, seen
    copy = os.path.join(work, name.replace("/", "_"))
    shutil.copytree(source, copy, symlinks=True,
                    ignore=shutil.ignore_patterns("build*", ".git", "records", "node_modules"))
    os.makedirs(os.path.join(copy, "build"), exist_ok=True)
    os.symlink(basic, os.path.join(copy, "build", "basic"))
    for path, text in FIXTURES.get(name, {}).items():
        os.makedirs(os.path.dirname(os.path.join(copy, path)), exist_ok=True)
        with open(os.path.join(copy, path), "w", encoding="utf-8") as f:
            f.write(text)
    env = dict(os.environ, PATH=os.path.join(copy, "build") + os.pathsep + os.environ["PATH"])
    for block in todo:
        cwd, status = copy, 0
        for n, (command, shown) in enumerate(block):
            if command.startswith("#"):
                continue
            seen.add(command)
            if command in NOT_RUN:
                status = None
                continue
            if command.startswith("echo $?") and status is None:
                continue  # the status of a command not run
            # `echo $?` shows the status of the command before it; the
            # folder the command ends in is where the next one starts.
            rfd, wfd = os.pipe()
            proc = subprocess.Popen(
                ["bash", "-c", f"(exit {status}); {command}\nrc=$?; pwd >&{wfd}; exit $rc"],
                cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, pass_fds=(wfd,), text=True, errors="replace",
                start_new_session=True)
            os.close(wfd)
            try:
                output, _ = proc.communicate(timeout=COMMAND_LIMIT)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                output, _ = proc.communicate()
                os.close(rfd)
                failures.append(f"{name}: `{command}` had not ended after {COMMAND_LIMIT} s:\n{indent(output[-1500:])}")
                status = None
                continue
            where = os.read(rfd, 4096).decode().strip()
            os.close(rfd)
            ran += 1
            if where:
                cwd = where
            status = proc.returncode
            following = block[n + 1][0] if n + 1 < len(block) else ""
            if status != 0 and not following.startswith("echo $?") and not command.startswith("echo $?"):
                failures.append(f"{name}: `{command}` exits {status}:\n{indent(output[-1500:])}")
            missing = shown_in(shown, output)
            if missing is not None:
                failures.append(f"{name}: `{command}` does not print, in this order, what the page shows;"
                                f" first missing: {missing!r}\nit printed:\n{indent(output[-2500:])}")
    return failures, ran, seen


def main():
    source, basic = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    pages = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "doc", "*.md")))
    failures, ran, seen = [], 0, set()
    work = tempfile.mkdtemp(prefix="basic-doc-commands.")
    try:
        # The pages run at once, each in its own copy; their reports in page order.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            for page_failures, page_ran, page_seen in pool.map(lambda p: run_page(source, basic, work, p), pages):
                failures += page_failures
                ran += page_ran
                seen |= page_seen
        for command in NOT_RUN:
            if command not in seen:
                failures.append(f"NOT_RUN names `{command}`, which no page shows any more")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print(f"{ran} commands run, {len(NOT_RUN)} listed as not run, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The formatter against the device: many generated programs, written with
every kind of line end (LF, CR LF, a lone CR, blanks or a tab between a
lone CR and an LF), blanks and tabs everywhere, keywords in any case, are
formatted with `basic --fmt`, and the formatted text must be the same
program to every tool:

  - the same line ends in the same order, so that every line keeps its
    number (the editor's lines: CR, LF and CR LF each end one);
  - every line the checker warns of byte for byte as written;
  - the checker's report (`--check --warn=all`) and status the same;
  - the device's run (`--fast --ci --for=3s --trace=changes`, with
    --coverage) the same: output, trace, status and coverage file (but
    for the positions in memory of a run-time error's dump);
  - formatting the formatted text changes nothing.

    tests/robustness/fmt_differential.py [--long] [--seed=N] [BASIC_BINARY]

BASIC_BINARY is build/basic by default. The short form (what CTest runs)
tries 1000 programs; --long tries 20000 and then storms `--fmt -w` for
20 s with an edit saved every 3 ms while it runs (in place, and as a new
file renamed over it, in turn): an edit may be left unformatted, but one
that the file does not hold 3 ms later (a formatted older text written
over it) is lost. The seed is fixed (1 unless given), so that a
finding can be had again; each program found at fault is kept in the
folder the last line names.

A finding is one line "FINDING: ..." with the program's number; the
script exits 1 when there was any.
"""

import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def arguments():
    long_form = False
    seed = 1
    basic = os.path.join(ROOT, "build", "basic")
    for word in sys.argv[1:]:
        if word == "--long":
            long_form = True
        elif word.startswith("--seed="):
            seed = int(word[len("--seed="):])
        else:
            basic = os.path.abspath(word)
    if not os.access(basic, os.X_OK):
        sys.stderr.write("fmt_differential.py: %s is not an executable (build first, or name it)\n" % basic)
        sys.exit(2)
    return long_form, seed, basic


# ---- The programs ----

GAPS = ["", " ", "  ", "\t", " \t", "\t "]


def spelled(rng, word):
    """A keyword in one of the cases a person writes."""
    return rng.choice([word, word.upper(), word.capitalize()])


def gap(rng, at_least_one=True):
    g = rng.choice(GAPS)
    return g if g or not at_least_one else " "


def statement(rng, kind):
    """One line's words (no indentation, no line end)."""
    var = rng.choice(["a", "b", "count1", "relay1", "relay2"])
    value = rng.choice(["0", "1", "2", "a", "b + 1", "input1", "a - 1"])
    if kind == "let":
        return spelled(rng, "let") + gap(rng) + var + gap(rng) + "=" + gap(rng) + value
    if kind == "print":
        return spelled(rng, "print") + rng.choice([' "x  y"', "\t a", " a", "", ' "a "; b'])
    if kind == "rem":
        return spelled(rng, "rem") + rng.choice(["", " note  here", "\tx"])
    if kind == "comment":
        return "'" + rng.choice([" a comment", "  two  blanks ", ""])
    if kind == "if":
        return spelled(rng, "if") + gap(rng) + var + gap(rng) + rng.choice([">", "=", "<="]) + gap(rng) + value
    if kind == "else":
        return spelled(rng, "else")
    if kind == "endif":
        return rng.choice([spelled(rng, "endif"), spelled(rng, "end") + gap(rng) + spelled(rng, "if")])
    if kind == "do":
        return spelled(rng, "do")
    if kind == "dowhile":
        return spelled(rng, "do") + gap(rng) + spelled(rng, "while") + gap(rng) + "t0 > 0"
    if kind == "loop":
        return spelled(rng, "loop")
    if kind == "for":
        return spelled(rng, "for") + gap(rng) + "b = 1" + gap(rng) + spelled(rng, "to") + gap(rng) + "3"
    if kind == "next":
        return spelled(rng, "next") + gap(rng) + "b"
    if kind == "call":
        return spelled(rng, "call") + gap(rng) + "tick"
    raise ValueError(kind)


def body(rng, depth, lines, budget):
    """Statements and blocks, appended to lines as (words, depth)."""
    while budget[0] > 0:
        budget[0] -= 1
        roll = rng.random()
        if roll < 0.45 or depth >= 3:
            lines.append((statement(rng, rng.choice(["let", "let", "print", "rem", "comment"])), depth))
        elif roll < 0.6:
            lines.append((statement(rng, "if"), depth))
            body(rng, depth + 1, lines, [rng.randint(1, 3)])
            if rng.random() < 0.5:
                lines.append((statement(rng, "else"), depth))
                body(rng, depth + 1, lines, [rng.randint(1, 2)])
            lines.append((statement(rng, "endif"), depth))
        elif roll < 0.7:
            lines.append((statement(rng, "for"), depth))
            body(rng, depth + 1, lines, [rng.randint(1, 2)])
            lines.append((statement(rng, "next"), depth))
        elif roll < 0.8:
            lines.append(("let t0 = 2", depth))
            lines.append((statement(rng, "dowhile"), depth))
            body(rng, depth + 1, lines, [rng.randint(0, 2)])
            lines.append((statement(rng, "loop"), depth))
        elif roll < 0.9:
            lines.append((statement(rng, "call"), depth))
        else:
            return


def program(rng):
    """A program's text: a main part in a DO loop that a counter ends, END,
    and a subroutine, with line ends and gaps of every kind."""
    lines = [("let count1 = 0", 0), (statement(rng, "do"), 0)]
    body(rng, 1, lines, [rng.randint(2, 12)])
    lines += [("let count1 = count1 + 1", 1), ("if count1 > 3", 1), ("end", 2), ("endif", 1),
              (statement(rng, "loop"), 0), (spelled(rng, "end"), 0), (spelled(rng, "sub") + " tick", 0),
              (statement(rng, "let"), 1), (spelled(rng, "end") + " " + spelled(rng, "sub"), 0)]
    main_end = rng.choice(["\n", "\n", "\r\n", "\r"])
    out = []
    for words, depth in lines:
        indent = rng.choice(["", " " * (2 * depth), "\t" * depth, "   ", " \t"])
        trail = rng.choice(["", "", " ", "\t", "  "])
        end = main_end if rng.random() < 0.8 else rng.choice(["\n", "\r\n", "\r", "\r \n", "\r\t\n", "\r  \r\n"])
        out.append(indent + words + trail + end)
        if rng.random() < 0.15:
            # A line of blanks, after any line end.
            out.append(rng.choice(GAPS) + rng.choice(["\n", "\r\n", "\r", "\r \n", "\r\t\n"]))
    return "".join(out)


# ---- The checks ----

def run(basic, folder, words, stdin=None):
    done = subprocess.run([basic] + words, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    return done.returncode, done.stdout, done.stderr


def line_ends(text):
    return re.findall(b"\r\n|\r|\n", text)


def editor_lines(text):
    """The editor's lines without their ends."""
    return re.split(b"\r\n|\r|\n", text)


def warned_lines(check_output):
    return {int(m.group(1)) for m in re.finditer(rb"^p\.bas:(\d+):\d+: warning:", check_output, re.M)}


def positionless(output):
    """A run's output without what indentation moves in a run-time error's
    report: where the text lies in memory, positions in it, the failed
    line's blanks, case and column (the formatter leaves a text whole only
    when the checker foresees the error; the line numbers stay)."""
    if not isinstance(output, bytes):
        return output
    output = re.sub(rb"(code pointer = )\S+ (code size = )\d+", rb"\1X \2X", output)
    output = re.sub(rb"(code_index = )\d+", rb"\1X", output)
    output = re.sub(rb"(ERROR: \n)[ \t]*([^\n]*)", lambda m: m.group(1) + b" ".join(m.group(2).split()).lower(), output)
    return re.sub(rb"^(p\.bas:\d+:)\d+(: error:)", rb"\1X\2", output, flags=re.M)


def behaviour(basic, folder):
    """What the tools make of p.bas in folder."""
    check = run(basic, folder, ["--check", "--warn=all", "p.bas"])
    coverage = os.path.join(folder, "p.info")
    device = run(basic, folder, ["--fast", "--ci", "--for=3s", "--trace=changes", "--coverage=p.info", "p.bas"])
    with open(coverage, "rb") as f:
        covered = re.sub(rb"^SF:.*$", b"SF:p.bas", f.read(), flags=re.M)
    return {"the checker's report": check, "the run": tuple(positionless(x) for x in device),
            "the coverage": covered}


def differ(basic, scratch, number, text):
    """The findings of one program (a list of lines)."""
    before = os.path.join(scratch, "%d.before" % number)
    after = os.path.join(scratch, "%d.after" % number)
    os.mkdir(before)
    os.mkdir(after)
    with open(os.path.join(before, "p.bas"), "wb") as f:
        f.write(text)
    status, formatted, _ = run(basic, before, ["--fmt", "p.bas"])
    findings = []
    if status != 0:
        findings.append("--fmt exits with %d" % status)
    with open(os.path.join(after, "p.bas"), "wb") as f:
        f.write(formatted)
    if line_ends(formatted) != line_ends(text):
        findings.append("the line ends differ: %d before, %d after" % (len(line_ends(text)), len(line_ends(formatted))))
    was = behaviour(basic, before)
    now = behaviour(basic, after)
    for what in was:
        if was[what] != now[what]:
            findings.append(what + " differs")
    old_lines = editor_lines(text)
    new_lines = editor_lines(formatted)
    for line in sorted(warned_lines(was["the checker's report"][1])):
        if line <= len(old_lines) and (line > len(new_lines) or old_lines[line - 1] != new_lines[line - 1]):
            findings.append("line %d, which the checker warns of, is rewritten" % line)
    _, again, _ = run(basic, after, ["--fmt", "p.bas"])
    if again != formatted:
        findings.append("formatting the formatted text changes it again")
    if not findings:
        shutil.rmtree(before)
        shutil.rmtree(after)
    return findings, formatted != text


# ---- -w with edits saved while it runs ----

def storm(basic, scratch, rng, seconds):
    """Saves an edit every 3 ms while `--fmt -w` runs again and again; the
    findings (lost edits) and the counts."""
    folder = os.path.join(scratch, "storm")
    os.mkdir(folder)
    path = os.path.join(folder, "p.bas")
    texts = []
    for i in range(64):
        texts.append(b"DO\nLET a = %d\nIF a > 0\nLET b = 1\nENDIF\nLOOP\nEND\nREM save %d\n" % (i, i))
    formatted = []
    for t in texts:
        with open(path, "wb") as f:
            f.write(t)
        formatted.append(run(basic, folder, ["--fmt", "p.bas"])[1])
    stop = threading.Event()
    runs = [0, 0]

    def rewrite():
        while not stop.is_set():
            status, _, _ = run(basic, folder, ["--fmt", "-w", "p.bas"])
            runs[0] += 1
            runs[1] += status != 0

    worker = threading.Thread(target=rewrite)
    worker.start()
    lost = []
    saves = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        i = saves % len(texts)
        if saves % 2 == 0:
            # Saved as an editor saves in place: truncated and written.
            with open(path, "wb") as f:
                f.write(texts[i])
        else:
            # Saved as an editor saves whole: a new file renamed over it.
            with open(path + ".new", "wb") as f:
                f.write(texts[i])
            os.rename(path + ".new", path)
        saves += 1
        time.sleep(0.003)
        with open(path, "rb") as f:
            held = f.read()
        if held not in (texts[i], formatted[i]):
            lost.append("save %d (text %d) is lost: the file holds %r" % (saves, i, held[:60]))
    stop.set()
    worker.join()
    return lost, saves, runs


def main():
    long_form, seed, basic = arguments()
    count = 20000 if long_form else 1000
    rng = random.Random(seed)
    texts = [program(rng).encode() for _ in range(count)]
    scratch = tempfile.mkdtemp(prefix="basic-fmt-diff-", dir=os.environ.get("TMPDIR"))
    found = 0
    changed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = pool.map(lambda job: differ(basic, scratch, job[0], job[1]), enumerate(texts))
        for number, (findings, was_changed) in enumerate(results):
            changed += was_changed
            for finding in findings:
                print("FINDING: program %d (seed %d): %s" % (number, seed, finding))
                found += 1
    print("%d programs formatted, %d of them changed by it; %d findings" % (count, changed, found))
    if long_form:
        lost, saves, runs = storm(basic, scratch, rng, 20)
        for finding in lost:
            print("FINDING: --fmt -w: " + finding)
        found += len(lost)
        print("--fmt -w ran %d times (%d left the file, changed since it was read) while %d edits were saved; %d lost"
              % (runs[0], runs[1], saves, len(lost)))
    if found:
        print("the programs at fault are in " + scratch)
    else:
        shutil.rmtree(scratch)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())

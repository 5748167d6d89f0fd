#!/usr/bin/env python3
"""The explorer's results on the reports, read as people's tools read them.

usage: report_explore.py BASIC CHROMIUM CMARK_GFM EXAMPLES

Explores EXAMPLES (examples/explore/: the interlock with its planted
fault, and the mended version) with --report, --summary and --wavedrom,
then replays the counterexample it saved with --vcd (and with --report:
a property that fails in a plain run is on the page too). In headless
Chromium: the page holds the exploration as a failed test with the
property's FILE:LINE, the counterexample's stimulus lines, the program's
line that made the property false marked on the listing, the seed and the
figures the explorer printed, and one SVG whose polylines follow the
replay's value change dump at every change and between changes. With
--against, both programs' diagrams, each against the dump of its own
replay. The summary has a row for the property, the WaveDrom file a
group. An exploration that finds nothing gives a passed test.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_page  # noqa: E402  (the DOM, the dump and the screenshot readers)
from report_page import check, dom_of, failures, png_is_not_blank, read_vcd, run, vcd_value  # noqa: E402

BASIC, CHROMIUM, CMARK, EXAMPLES = sys.argv[1:5]


def drawn_at(points, x):
    """The value drawn at x: the last vertex at or left of it, the
    coordinates being written to two decimals."""
    y = None
    for px, py in points:
        if px <= x + 0.0051:
            y = py
    return y


def check_trace(svg, vcd, where):
    """Every lane of svg against the dump: at each change the dump has in
    the drawn window, and halfway between two, the drawn value is the
    dump's."""
    t0, t1 = int(svg.attrs["data-t0"]), int(svg.attrs["data-t1"])
    x0, x1 = float(svg.attrs["data-x0"]), float(svg.attrs["data-x1"])
    signals = svg.find_all(lambda n: n.tag == "g" and "signal" in n.classes())
    check(len(signals) >= 2, where + ": fewer than two signals drawn")
    compared, changes_seen = 0, 0
    for signal in signals:
        name = signal.attrs["data-name"]
        lo, hi = float(signal.attrs["data-lo"]), float(signal.attrs["data-hi"])
        top, bottom = float(signal.attrs["data-top"]), float(signal.attrs["data-bottom"])
        line = signal.find_all(lambda n: n.tag == "polyline")
        if not check(len(line) == 1 and name in vcd, where + ": " + name + " has no polyline or is not in the dump"):
            continue
        points = [tuple(map(float, p.split(","))) for p in line[0].attrs["points"].split()]
        moments = sorted({t0, t1} | {at for at, _ in vcd[name] if t0 < at <= t1})
        changes_seen += len(moments) - 2
        moments += [(a + b) // 2 for a, b in zip(moments, moments[1:])]
        for ns in moments:
            x = x0 + (ns - t0) / max(t1 - t0, 1) * (x1 - x0)
            drawn = lo + (bottom - drawn_at(points, x)) / (bottom - top) * (hi - lo)
            expected = vcd_value(vcd[name], ns)
            compared += 1
            check(expected is not None and abs(drawn - expected) <= 1e-6,
                  "%s: %s at %d ns is drawn as %.4g, the dump says %s" % (where, name, ns, drawn, expected))
    check(changes_seen >= 2, where + ": the window holds fewer than two changes of the dump")
    return compared


def sections_by_name(root):
    shown = {}
    for section in root.find_all(lambda n: n.tag == "section" and "test" in n.classes()):
        title = section.find_all(lambda n: "test-name" in n.classes())
        if title:
            shown[title[0].all_text()] = section
    return shown


def by_id(root, ident):
    found = root.find_all(lambda n: n.attrs.get("id") == ident)
    return found[0] if found else None


def text_of(root, cls):
    found = root.find_all(lambda n: cls in n.classes())
    return found[0].all_text() if found else None


def stimulus_lines(text):
    return [line for line in text.splitlines() if re.match(r"^at \S+ set ", line)]


def explore_page(folder, work):
    page = os.path.join(work, "explore.html")
    summary = os.path.join(work, "explore.md")
    wavedrom = os.path.join(work, "explore.json")
    explored = run([BASIC, "--explore", "interlock.scenario", "-j", "2", "--report=" + page, "--summary=" + summary,
                    "--wavedrom=" + wavedrom], folder)
    check(explored.returncode == 1, "the exploration's status is %d, not 1:\n%s" % (explored.returncode, explored.stderr))
    places = re.findall(r"^(\S+:\d+): property failed: ", explored.stderr, re.M)
    saved = re.findall(r"^counterexample: (\S+)$", explored.stderr, re.M)
    made_false = re.findall(r"^  made false by (\S+?):(\d+): ", explored.stderr, re.M)
    figures = re.findall(r"^explore: (\d+) runs, \d+ runs/s, (\d+) of (\d+) lines covered, (\d+) failed", explored.stderr, re.M)
    seed = re.findall(r", seed (\d+), ", explored.stderr)
    if not check(len(places) == 1 and len(saved) == 1 and len(made_false) == 1 and figures and seed,
                 "the exploration did not tell one property, a counterexample, its line, the figures and the seed:\n" +
                 explored.stderr):
        return
    place, counterexample = places[0], saved[0]
    with open(os.path.join(folder, counterexample)) as file:
        counterexample_text = file.read()
    stimulus = stimulus_lines(counterexample_text)
    check(1 <= len(stimulus) <= 5, "the counterexample has %d stimulus lines" % len(stimulus))

    # The counterexample replayed, with its dump and a page of its own.
    dump = os.path.join(work, "replay.vcd")
    replay_page = os.path.join(work, "replay.html")
    replay = run([BASIC, "--fast", "--ci", "--scenario=" + counterexample, "--vcd=" + dump, "--report=" + replay_page],
                 folder)
    check(replay.returncode == 1, "the replay's status is %d, not 1" % replay.returncode)
    replay_places = re.findall(r"^(\S+:\d+): property failed: ", replay.stderr, re.M)
    vcd = read_vcd(dump)

    root, _ = dom_of(page, work)
    tests = sections_by_name(root)
    section = tests.get("explore interlock.scenario")
    if check(section is not None, "the page has no section for the exploration: %s" % list(tests)):
        check("failed" in section.classes(), "the exploration's section is not marked failed")
        shown = [n.all_text() for n in section.find_all(lambda n: n.tag == "code" and "place" in n.classes())]
        check(shown == [place], "the exploration's failures are %s, the explorer told %s" % (shown, place))
        svgs = section.find_all(lambda n: n.tag == "svg")
        if check(len(svgs) == 1, "the exploration's section has %d diagrams, not one" % len(svgs)):
            report_page.check_svg(svgs[0], vcd, "the exploration's diagram")
            check_trace(svgs[0], vcd, "the exploration's diagram")
            lanes = [g.attrs["data-name"] for g in svgs[0].find_all(lambda n: n.tag == "g" and "signal" in n.classes())]
            check(lanes[:2] == ["relay1", "relay2"] and "input1" in lanes,
                  "the diagram's lanes %s are not the property's points, then the stimulus" % lanes)
        scenario_blocks = section.find_all(lambda n: n.tag == "pre" and "scenario" in n.classes())
        marked = [n.all_text() for b in scenario_blocks for n in b.children if "failing" in n.classes()]
        check(any(line.startswith(place.split(":")[-1]) for line in marked),
              "the scenario's property line %s is not marked: %s" % (place, marked))
        all_lines = [n.all_text() for b in scenario_blocks for n in b.children]
        for line in stimulus:
            check(any(text.endswith(line) for text in all_lines), "the counterexample's line '%s' is not shown" % line)
    explore = by_id(root, "explore")
    if check(explore is not None, "the page has no exploration section"):
        shown_stimulus = [n.all_text() for n in explore.find_all(lambda n: n.tag == "span" and n.parent.tag == "pre")]
        check(shown_stimulus == stimulus, "the section's stimulus %s is not the counterexample's %s" % (shown_stimulus, stimulus))
        check(text_of(explore, "counterexample-path") == counterexample, "the section does not name " + counterexample)
        runs, covered, _, failed = figures[0]
        check(text_of(explore, "seed") == seed[0], "the section's seed is not " + seed[0])
        check(text_of(explore, "runs") == runs, "the section's runs are not " + runs)
        check(text_of(explore, "covered") == covered, "the section's lines covered are not " + covered)
        check(text_of(explore, "failed-runs") == failed, "the section's failed runs are not " + failed)
        check(place in explore.all_text(), "the section does not name " + place)
    row = by_id(root, "program-1-line-" + made_false[0][1])
    if check(row is not None, "the listing has no line " + made_false[0][1]):
        siblings = row.parent.children
        after = siblings[siblings.index(row) + 1] if siblings.index(row) + 1 < len(siblings) else None
        check(after is not None and "mark" in after.classes() and "explore" in after.classes() and place in after.all_text(),
              "the line that made the property false is not marked on the listing")
    rows = root.find_all(lambda n: n.tag == "tr" and "mark" in n.classes())
    check(len(rows) == 1, "the listing has %d marks, not one" % len(rows))

    # The plain replay's page: the property's failure, as a failed expectation's.
    replay_root, _ = dom_of(replay_page, work)
    replayed = sections_by_name(replay_root).get(counterexample)
    if check(replayed is not None and len(replay_places) == 1, "the replay's page has no section, or no property failed"):
        shown = [n.all_text() for n in replayed.find_all(lambda n: n.tag == "code" and "place" in n.classes())]
        check(shown == replay_places, "the replay's page shows %s, the run told %s" % (shown, replay_places))
        blocks = replayed.find_all(lambda n: n.tag == "div" and "failure" in n.classes())
        svgs = [svg for block in blocks for svg in block.find_all(lambda n: n.tag == "svg")]
        if check(len(svgs) == 1, "the replay's failure has %d diagrams, not one" % len(svgs)):
            report_page.check_svg(svgs[0], vcd, "the replay's diagram")
            check_trace(svgs[0], vcd, "the replay's diagram")
        states = [n.attrs.get("class") for n in replayed.find_all(lambda n: n.tag == "li" and n.parent.tag == "ul")]
        check("failed" in states, "the replay's expectations list no failed property")

    with open(page) as file:
        text = file.read()
    outside = re.findall(r"(?:src|href)\s*=\s*[\"'](?!#)[^\"']*|url\(|@import|<link|<script(?! type=\"application/json\")", text)
    check(not outside, "the page refers outside itself: %s" % outside[:5])
    shot = os.path.join(work, "explore.png")
    profile = tempfile.mkdtemp(dir=work)
    taken = run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile, "--hide-scrollbars",
                 "--window-size=1100,1800", "--screenshot=" + shot, "file://" + page], work)
    check(taken.returncode == 0 and os.path.exists(shot) and png_is_not_blank(shot), "no screenshot, or a blank one")

    read = run([CMARK, "-e", "table", summary], work)
    tables = re.findall(r"<table>.*?</table>", read.stdout, re.S)
    check(len(tables) == 3 and "<code>%s</code>" % place in tables[1],
          "the summary's failed tests' table has no row for %s:\n%s" % (place, read.stdout))
    with open(wavedrom) as file:
        groups = json.load(file)["signal"]
    check([g[0].split(" ")[0] for g in groups] == [place], "the WaveDrom groups are not the property: %s" % groups)


def against_page(folder, work):
    shutil.rmtree(os.path.join(folder, "counterexamples"), ignore_errors=True)
    page = os.path.join(work, "against.html")
    explored = run([BASIC, "--explore", "interlock.scenario", "interlock.bas", "--against=interlock_mended.bas", "-j", "2",
                    "--report=" + page], folder)
    check(explored.returncode == 1, "--against's status is %d, not 1" % explored.returncode)
    saved = re.findall(r"^counterexample: (\S+)$", explored.stderr, re.M)
    if not check(len(saved) == 1, "--against saved no counterexample:\n" + explored.stderr):
        return
    root, _ = dom_of(page, work)
    explore = by_id(root, "explore")
    if not check(explore is not None, "--against's page has no exploration section"):
        return
    figures = explore.find_all(lambda n: n.tag == "figure" and "trace" in n.classes())
    check(len(figures) == 2, "--against's section has %d traces, not two" % len(figures))
    for figure, program in zip(figures, ["interlock.bas", "interlock_mended.bas"]):
        check(program in figure.all_text(), "a trace is not named " + program)
        dump = os.path.join(work, program + ".vcd")
        run([BASIC, "--fast", "--ci", "--scenario=" + saved[0], "--vcd=" + dump, program], folder)
        svgs = figure.find_all(lambda n: n.tag == "svg")
        if check(len(svgs) == 1, program + ": not one diagram"):
            check_trace(svgs[0], read_vcd(dump), "--against, " + program)


def mended_page(folder, work):
    page = os.path.join(work, "mended.html")
    summary = os.path.join(work, "mended.md")
    explored = run([BASIC, "--explore", "interlock_mended.scenario", "--runs=200", "-j", "2", "--report=" + page,
                    "--summary=" + summary], folder)
    check(explored.returncode == 0, "the mended program's exploration gave status %d" % explored.returncode)
    root, _ = dom_of(page, work)
    section = sections_by_name(root).get("explore interlock_mended.scenario")
    check(section is not None and "passed" in section.classes() and not section.find_all(lambda n: n.tag == "svg"),
          "the mended exploration is not a passed test without diagrams")
    explore = by_id(root, "explore")
    check(explore is not None and text_of(explore, "runs") == "200", "the mended exploration's section has not 200 runs")


def main():
    work = tempfile.mkdtemp(prefix="report_explore.")
    try:
        folder = os.path.join(work, "explore")
        shutil.copytree(EXAMPLES, folder, ignore=shutil.ignore_patterns("counterexamples"))
        explore_page(folder, work)
        against_page(folder, work)
        mended_page(folder, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("ok the exploration's page against the replay's dump, --against's two traces, the summary and WaveDrom")
    return 1 if failures else 0


sys.exit(main())

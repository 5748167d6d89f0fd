#!/usr/bin/env python3
"""The report's drawings and its summary, read as people's tools read them.

usage: report_drawing.py BASIC CHROMIUM CMARK_GFM FIXTURES

Runs the suite under FIXTURES (tests/report_drawing/) with --report, and
explores its explore.scenario with --report. In headless Chromium, with
a script added to a copy of each page that measures every text of the
diagrams: the failed tests come before the passed ones; a noisy point is
drawn over the whole of its window, not a part of it; the stimulus
points of a failed window (the ramped level, the switch) have lanes of
their own beside the point expected; the explorer's analog points are
analog lanes with their own range, its relay a digital one; and no text
of a diagram (the failure's label with the values of many points above
all) reaches past the drawing's edges. Then the Markdown summary of
tests whose file names, expectations and output look like Markdown and
HTML, read by cmark-gfm with raw HTML let through: no tag, link or image
comes from them and every code span holds the name whole.
"""
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_page  # noqa: E402  (the DOM reader)
from report_page import check, dom_of, failures, run  # noqa: E402

BASIC, CHROMIUM, CMARK, FIXTURES = sys.argv[1:5]
report_page.CHROMIUM = CHROMIUM

# Added to a copy of a page: every text of a diagram gets the left and
# right ends of its box, as Chromium lays it out, in the SVG's units.
MEASURE = """<script>
for (const text of document.querySelectorAll("svg.timing text")) {
  const box = text.getBBox();
  text.setAttribute("data-box", box.x + "," + (box.x + box.width));
}
</script>"""


def measured_dom(page, work):
    with open(page) as file:
        text = file.read()
    copy = page + ".measured.html"
    with open(copy, "w") as file:
        file.write(text.replace("</body>", MEASURE + "</body>"))
    return dom_of(copy, work)[0]


def sections_by_name(root):
    shown = {}
    for section in root.find_all(lambda n: n.tag == "section" and "test" in n.classes()):
        title = section.find_all(lambda n: "test-name" in n.classes())
        if title:
            shown[title[0].all_text()] = section
    return shown


def diagrams(section):
    return section.find_all(lambda n: n.tag == "svg" and "timing" in n.classes())


def lanes(svg):
    """{name: (kind, lo, hi, [(x, y)])} of the lanes of a diagram."""
    out = {}
    for signal in svg.find_all(lambda n: n.tag == "g" and "signal" in n.classes()):
        line = signal.find_all(lambda n: n.tag == "polyline")
        points = [tuple(map(float, p.split(","))) for p in line[0].attrs["points"].split()] if line else []
        kind = "analog" if "analog" in signal.classes() else "digital" if "digital" in signal.classes() else "?"
        out[signal.attrs["data-name"]] = (kind, float(signal.attrs["data-lo"]), float(signal.attrs["data-hi"]), points)
    return out


def check_texts_inside(svg, where):
    width = float(svg.attrs["viewbox"].split()[2])
    texts = svg.find_all(lambda n: n.tag == "text")
    check(texts and all("data-box" in t.attrs for t in texts), where + ": the texts were not measured")
    for text in texts:
        if "data-box" not in text.attrs:
            continue
        left, right = map(float, text.attrs["data-box"].split(","))
        check(left >= -0.5 and right <= width + 0.5,
              "%s: the text %r runs from x %.1f to %.1f, outside the drawing's 0 to %.1f" %
              (where, text.all_text()[:60], left, right, width))


def check_suite(work):
    folder = os.path.join(work, "tests")
    shutil.copytree(FIXTURES, folder)
    page = os.path.join(work, "suite.html")
    suite = run([BASIC, "--test", "-j", "2", "--report=" + page, "."], folder)
    check(suite.returncode == 1, "the suite's status is %d, not 1:\n%s%s" % (suite.returncode, suite.stdout, suite.stderr))
    root = measured_dom(page, work)

    # The failed tests first, on the page and in its table of contents.
    outcomes = [("passed" if "passed" in s.classes() else "failed")
                for s in root.find_all(lambda n: n.tag == "section" and "test" in n.classes())]
    check("passed" in outcomes and "failed" in outcomes, "the suite has not both passed and failed tests: %s" % outcomes)
    check(outcomes == sorted(outcomes, key=lambda o: o == "passed"),
          "the page does not put the failed tests first: %s" % outcomes)
    badges = [("passed" if "passed" in b.classes() else "failed")
              for nav in root.find_all(lambda n: n.tag == "nav") for b in nav.find_all(lambda n: "badge" in n.classes())]
    check(badges == sorted(badges, key=lambda o: o == "passed"),
          "the table of contents does not put the failed tests first: %s" % badges)

    shown = sections_by_name(root)
    for name in ("noisy.scenario", "ramp.scenario", "crowded.scenario", "a_passes.scenario"):
        check(name in shown, "the page has no section for " + name)
    for name, section in shown.items():
        for number, svg in enumerate(diagrams(section), 1):
            check_texts_inside(svg, "%s diagram %d" % (name, number))

    # The noisy point over the whole window: in each tenth of the drawing
    # its line moves (the noise is drawn), never a flat stretch.
    if "noisy.scenario" in shown and check(diagrams(shown["noisy.scenario"]), "noisy.scenario: no diagram"):
        svg = diagrams(shown["noisy.scenario"])[0]
        x0, x1 = float(svg.attrs["data-x0"]), float(svg.attrs["data-x1"])
        drawn = lanes(svg)
        if check("temp1" in drawn, "noisy.scenario: no lane for temp1"):
            points = drawn["temp1"][3]
            for tenth in range(10):
                a, b = x0 + (x1 - x0) * tenth / 10, x0 + (x1 - x0) * (tenth + 1) / 10
                ys = {round(y, 2) for x, y in points if a <= x <= b}
                check(len(ys) >= 3, "noisy.scenario: temp1 is drawn flat from x %.0f to %.0f (%d heights)" % (a, b, len(ys)))

    # The failed interval of relay1, with the stimulus that explains it.
    if "ramp.scenario" in shown and check(diagrams(shown["ramp.scenario"]), "ramp.scenario: no diagram"):
        drawn = lanes(diagrams(shown["ramp.scenario"])[0])
        check(list(drawn)[:1] == ["relay1"], "ramp.scenario: the lanes %s do not begin with relay1" % list(drawn))
        for name, kind in (("relay1", "digital"), ("temp1", "analog"), ("input1", "digital")):
            if check(name in drawn, "ramp.scenario: no lane for %s (lanes %s)" % (name, list(drawn))):
                check(drawn[name][0] == kind, "ramp.scenario: %s is drawn %s, not %s" % (name, drawn[name][0], kind))
        if "temp1" in drawn:
            kind, lo, hi, points = drawn["temp1"]
            check(lo < 50 and hi > 80, "ramp.scenario: temp1's axis %g to %g does not hold the ramp" % (lo, hi))
            check(len({round(y, 1) for _, y in points}) > 20, "ramp.scenario: temp1 is not drawn as a ramp")


def check_explore(work):
    folder = os.path.join(work, "explore")
    shutil.copytree(FIXTURES, folder)
    page = os.path.join(work, "explore.html")
    explored = run([BASIC, "--explore", "explore.scenario", "--report=" + page], folder)
    check(explored.returncode == 1, "the exploration's status is %d, not 1: %s" % (explored.returncode, explored.stderr))
    root = measured_dom(page, work)
    svgs = [svg for section in sections_by_name(root).values() for svg in diagrams(section)]
    if not check(svgs, "the exploration's page has no diagram"):
        return
    check_texts_inside(svgs[0], "the exploration's diagram")
    drawn = lanes(svgs[0])
    for name, kind in (("relay2", "digital"), ("ana2", "analog"), ("ana1", "analog")):
        if check(name in drawn, "the exploration's diagram has no lane for %s (lanes %s)" % (name, list(drawn))):
            check(drawn[name][0] == kind, "the exploration draws %s %s, not %s" % (name, drawn[name][0], kind))
    if "ana2" in drawn:
        check(drawn["ana2"][2] > 100, "the exploration's ana2 is drawn on an axis up to %g" % drawn["ana2"][2])


# File names, texts and output that read as Markdown or HTML.
HOSTILE_NAME = "a`b <img src=x.png> [l](http:x) <b>b.scenario"
HOSTILE_SCENARIO = """description "<b>bold</b> *em* [link](https://example.com/) ![i](x.png)"
program p.bas
for 1s
at 0s expect output "<b>hi</b> [l](https://example.com/) <img src=y.png> `tick` *x*"
"""


def check_summary(work):
    folder = os.path.join(work, "hostile")
    os.mkdir(folder)
    with open(os.path.join(folder, "p.bas"), "w") as file:
        file.write("print \"nothing to see\"\nend\n")
    with open(os.path.join(folder, HOSTILE_NAME), "w") as file:
        file.write(HOSTILE_SCENARIO)
    summaries = []
    for words in (["--test", "."], ["--fast", "--ci", "--scenario=" + HOSTILE_NAME]):
        summary = os.path.join(work, "summary-%d.md" % len(summaries))
        result = run([BASIC] + words + ["--summary=" + summary], folder)
        check(result.returncode == 1, "%s gave status %d: %s" % (words, result.returncode, result.stderr))
        summaries.append(summary)
    for summary in summaries:
        if not check(os.path.exists(summary), "no summary written: " + summary):
            continue
        read = run([CMARK, "--unsafe", "-e", "table", "-e", "autolink", "-e", "strikethrough", summary], work)
        out = read.stdout
        where = os.path.basename(summary)
        check(out.count("<table>") == 3, "%s: cmark-gfm reads %d tables, not 3" % (where, out.count("<table>")))
        for tag in ("<b>", "<img", "<a ", "<em>", "<strong>", "<del>"):
            check(tag not in out, "%s: cmark-gfm renders %s from the names and texts" % (where, tag))
        codes = [html.unescape(c) for c in re.findall(r"<code>(.*?)</code>", out, re.S)]
        check(HOSTILE_NAME in codes, "%s: no code span holds the name %r whole: %s" % (where, HOSTILE_NAME, codes))
        text = html.unescape(re.sub(r"<[^>]+>", "", out))
        check("<b>hi</b> [l](https://example.com/) <img src=y.png> `tick` *x*" in text,
              "%s: the expectation's text does not read as written" % where)


def main():
    work = tempfile.mkdtemp(prefix="report_drawing.")
    try:
        check_suite(work)
        check_explore(work)
        check_summary(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("ok the drawings' lanes, spans and labels, the order of the tests and the summary's escapes")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

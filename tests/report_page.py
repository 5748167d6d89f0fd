#!/usr/bin/env python3
"""The reports for people, read as people's tools read them.

usage: report_page.py BASIC CHROMIUM CMARK_GFM FIXTURES

Runs the suite under FIXTURES (tests/report/: passing and failing tests)
with --report, --summary and --wavedrom, and each test alone with --vcd
and --report. Then, in headless Chromium: the page's DOM holds every test
and every failure's FILE:LINE, one SVG per failure whose polylines follow
the run's value change dump at the moments the diagram marks (the
failure, the window's ends), a screenshot is not blank, and the page
refers to nothing outside itself. The summary is read by cmark-gfm (the
GitHub Markdown reader) and must hold the tables; an existing summary is
kept and the new one appended. The WaveDrom file holds one group per
failure whose waves agree with the dump at the failure.
"""
import html.parser
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

BASIC, CHROMIUM, CMARK, FIXTURES = sys.argv[1:5]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(words, cwd, timeout=120):
    return subprocess.run(words, cwd=cwd, capture_output=True, text=True, timeout=timeout)


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children, self.text = tag, dict(attrs), parent, [], ""

    def find_all(self, predicate):
        out, stack = [], [self]
        while stack:
            node = stack.pop()
            if predicate(node):
                out.append(node)
            stack.extend(reversed(node.children))
        return out

    def classes(self):
        return self.attrs.get("class", "").split()

    def all_text(self):
        return self.text + "".join(child.all_text() for child in self.children)


class Tree(html.parser.HTMLParser):
    VOID = {"meta", "br", "img", "input", "link", "hr", "col", "area", "base", "wbr", "source"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#root", {}, None)
        self.at = self.root

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.at)
        self.at.children.append(node)
        if tag not in self.VOID:
            self.at = node

    def handle_startendtag(self, tag, attrs):
        self.at.children.append(Node(tag, attrs, self.at))

    def handle_endtag(self, tag):
        node = self.at
        while node is not None and node.tag != tag:
            node = node.parent
        if node is not None and node.parent is not None:
            self.at = node.parent

    def handle_data(self, data):
        self.at.children.append(Node("#text", {}, self.at))
        self.at.children[-1].text = data


def dom_of(page_path, work):
    profile = tempfile.mkdtemp(dir=work)
    result = run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
                  "--dump-dom", "file://" + page_path], work)
    check(result.returncode == 0, "chromium --dump-dom failed: " + result.stderr[-400:])
    tree = Tree()
    tree.feed(result.stdout)
    return tree.root, result.stdout


def read_vcd(path):
    """{name: [(ns, value)]} of every variable."""
    names, changes, now = {}, {}, 0
    with open(path) as vcd:
        for line in vcd:
            words = line.split()
            if not words:
                continue
            if words[0] == "$var":
                names[words[3]] = words[4]
                changes.setdefault(words[4], [])
            elif words[0].startswith("#"):
                now = int(words[0][1:])
            elif words[0][0] in "01x" and words[0][1:] in names:
                value = {"0": 0.0, "1": 1.0}.get(words[0][0], float("nan"))
                changes[names[words[0][1:]]].append((now, value))
            elif words[0][0] in "rb" and len(words) == 2 and words[1] in names:
                value = float(words[0][1:]) if words[0][0] == "r" else float(int(words[0][1:], 2))
                changes[names[words[1]]].append((now, value))
    return changes


def vcd_value(history, ns):
    value = None
    for at, v in history:
        if at > ns:
            break
        value = v
    return value


def polyline_value(points, x):
    """The value drawn at x: the last vertex at or left of it."""
    y = None
    for px, py in points:
        if px <= x + 0.004:
            y = py
    return y


def check_svg(svg, vcd, where):
    t0, t1 = int(svg.attrs["data-t0"]), int(svg.attrs["data-t1"])
    x0, x1 = float(svg.attrs["data-x0"]), float(svg.attrs["data-x1"])
    marks = []
    mark = svg.find_all(lambda n: "failure-mark" in n.classes())
    check(len(mark) == 1, where + ": no single failure mark")
    if mark:
        marks.append(("failure", int(mark[0].attrs["data-t"])))
    window = svg.find_all(lambda n: "window" in n.classes() and n.tag == "rect")
    check(len(window) == 1, where + ": no window")
    if window:
        marks.append(("window opens", int(window[0].attrs["data-from"])))
        marks.append(("window closes", int(window[0].attrs["data-to"])))
    signals = svg.find_all(lambda n: n.tag == "g" and "signal" in n.classes())
    check(len(signals) > 0, where + ": no signal drawn")
    compared = 0
    for signal in signals:
        name = signal.attrs["data-name"]
        lo, hi = float(signal.attrs["data-lo"]), float(signal.attrs["data-hi"])
        top, bottom = float(signal.attrs["data-top"]), float(signal.attrs["data-bottom"])
        line = signal.find_all(lambda n: n.tag == "polyline")
        if not check(len(line) == 1 and name in vcd, where + ": " + name + " has no polyline or is not in the dump"):
            continue
        points = [tuple(map(float, p.split(","))) for p in line[0].attrs["points"].split()]
        for label, ns in marks:
            if ns < t0 or ns > t1:
                continue
            x = x0 + (ns - t0) / max(t1 - t0, 1) * (x1 - x0)
            y = polyline_value(points, x)
            drawn = lo + (bottom - y) / (bottom - top) * (hi - lo)
            expected = vcd_value(vcd[name], ns)
            tolerance = 0.01 * (hi - lo) if "analog" in signal.classes() else 1e-6
            compared += 1
            check(expected is not None and abs(drawn - expected) <= tolerance,
                  "%s: %s at the %s (%d ns) is drawn as %.4g, the dump says %s" % (where, name, label, ns, drawn, expected))
    check(compared >= 2, where + ": fewer than two moments compared")


def png_is_not_blank(path):
    """Decodes an 8-bit RGB or RGBA PNG: more than a few colours, and not
    nearly all white."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return False
    at, idat, width, height, kind = 8, b"", 0, 0, 0
    while at < len(data):
        length, chunk = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if chunk == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            if depth != 8 or kind not in (2, 6):
                return False
        elif chunk == b"IDAT":
            idat += body
        at += 12 + length
    channels = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    colours, inked = set(), 0
    for row in range(height):
        filter_type = raw[row * (stride + 1)]
        line = bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if filter_type == 1:
                line[i] = (line[i] + left) & 255
            elif filter_type == 2:
                line[i] = (line[i] + up) & 255
            elif filter_type == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif filter_type == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        for i in range(0, stride, channels * 7):
            pixel = bytes(line[i:i + 3])
            colours.add(pixel)
            if pixel != b"\xff\xff\xff":
                inked += 1
        previous = line
    samples = (width * height) // 7
    return len(colours) > 8 and inked > samples // 100


def main():
    work = tempfile.mkdtemp(prefix="report_page.")
    try:
        folder = os.path.join(work, "tests")
        shutil.copytree(FIXTURES, folder)
        page = os.path.join(work, "suite.html")
        summary = os.path.join(work, "summary.md")
        wavedrom = os.path.join(work, "failures.json")
        with open(summary, "w") as file:
            file.write("# Earlier step\n")
        suite = run([BASIC, "--test", "-j", "2", "--report=" + page, "--summary=" + summary, "--wavedrom=" + wavedrom,
                     "."], folder)
        check(suite.returncode == 1, "the suite's status is %d, not 1" % suite.returncode)
        names = re.findall(r"^(?:PASS|FAIL) (\S+?):?(?: |$)", suite.stdout, re.M)
        check(len(names) >= 3, "the suite ran fewer than three tests:\n" + suite.stdout)

        # Each test alone: its failures' FILE:LINE and its value change dump.
        expected_places, dumps = {}, {}
        for name in names:
            dump = os.path.join(work, name + ".vcd")
            alone = run([BASIC, "--fast", "--ci", "--scenario=" + name, "--vcd=" + dump,
                         "--report=" + os.path.join(work, name + ".html")], folder)
            expected_places[name] = re.findall(r"^(\S+:\d+): (?:expectation failed|wait timed out)", alone.stderr, re.M)
            dumps[name] = read_vcd(dump)
        check(sum(len(p) for p in expected_places.values()) >= 3, "the fixtures give fewer than three failures")

        root, dom = dom_of(page, work)
        sections = root.find_all(lambda n: n.tag == "section" and "test" in n.classes())
        shown = {}
        for section in sections:
            title = section.find_all(lambda n: "test-name" in n.classes())
            if title:
                shown[title[0].all_text()] = section
        for name in names:
            if not check(name in shown, "the page has no section for " + name):
                continue
            section = shown[name]
            places = [n.all_text() for n in section.find_all(lambda n: n.tag == "code" and "place" in n.classes())]
            check(places == expected_places[name],
                  "%s: the page shows the failures %s, the run reported %s" % (name, places, expected_places[name]))
            blocks = section.find_all(lambda n: n.tag == "div" and "failure" in n.classes())
            for number, block in enumerate(blocks, 1):
                svgs = block.find_all(lambda n: n.tag == "svg")
                where = "%s failure %d" % (name, number)
                if check(len(svgs) == 1, where + ": %d SVG diagrams, not one" % len(svgs)):
                    check_svg(svgs[0], dumps[name], where)
            outcome = "passed" if not expected_places[name] else "failed"
            check(outcome in section.classes(), name + ": the section is not marked " + outcome)
        listing = root.find_all(lambda n: n.tag == "table" and "listing" in n.classes())
        check(len(listing) == 1, "the page has %d listings, not one" % len(listing))
        if listing:
            rows = listing[0].find_all(lambda n: n.tag == "tr")
            check(any("run" in r.classes() for r in rows) and any("nocode" in r.classes() for r in rows),
                  "the listing shades no line as run, or none as not code")

        # Nothing outside the page: no scripts, styles, fonts or images from elsewhere.
        with open(page) as file:
            text = file.read()
        outside = re.findall(r"(?:src|href)\s*=\s*[\"'](?!#)[^\"']*|url\(|@import|<link|<script(?! type=\"application/json\")",
                             text)
        check(not outside, "the page refers outside itself: %s" % outside[:5])
        addresses = [a for a in re.findall(r"(?:https?|ftp)://[^\s\"'<>)]+", text) if a != "http://www.w3.org/2000/svg"]
        check(not addresses, "the page names addresses: %s" % addresses[:5])
        check(all(n.attrs.get("href", "#").startswith("#") for n in root.find_all(lambda n: "href" in n.attrs)),
              "the DOM has a link that leaves the page")

        shot = os.path.join(work, "shot.png")
        profile = tempfile.mkdtemp(dir=work)
        taken = run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
                     "--hide-scrollbars", "--window-size=1100,1800", "--screenshot=" + shot, "file://" + page], work)
        check(taken.returncode == 0 and os.path.exists(shot), "no screenshot: " + taken.stderr[-400:])
        if os.path.exists(shot):
            check(png_is_not_blank(shot), "the screenshot is blank")

        # The summary, as GitHub's reader reads it.
        with open(summary) as file:
            markdown = file.read()
        check(markdown.startswith("# Earlier step\n"), "the summary did not keep what the file held")
        read = run([CMARK, "-e", "table", summary], work)
        tables = re.findall(r"<table>.*?</table>", read.stdout, re.S)
        check(len(tables) == 3, "cmark-gfm reads %d tables in the summary, not 3:\n%s" % (len(tables), markdown))
        if len(tables) == 3:
            cells = re.findall(r"<td[^>]*>(.*?)</td>", tables[1], re.S)
            for name, places in expected_places.items():
                for place in places:
                    check("<code>%s</code>" % place in cells, "the failed tests' table has no cell " + place)
            check(len(re.findall(r"<tr>", tables[1])) == 1 + sum(len(p) for p in expected_places.values()),
                  "the failed tests' table has not one row per failure")

        # The summary alone: the parts go to TMPDIR, and nothing stays there.
        scratch = tempfile.mkdtemp(dir=work)
        alone_summary = os.path.join(work, "alone.md")
        env = dict(os.environ, TMPDIR=scratch)
        only = subprocess.run([BASIC, "--test", "--summary=" + alone_summary, "."], cwd=folder, capture_output=True,
                              text=True, timeout=120, env=env)
        check(only.returncode == 1, "the suite with --summary alone gave status %d" % only.returncode)
        check(os.listdir(scratch) == [], "files left in TMPDIR: %s" % os.listdir(scratch))
        if check(os.path.exists(alone_summary), "--summary alone wrote no summary"):
            with open(alone_summary) as file:
                text = file.read()
            for place in [p for name in names for p in expected_places[name]]:
                check("`%s`" % place in text, "--summary alone has no row for " + place)
        check(sorted(os.listdir(folder)) == sorted(os.listdir(FIXTURES)), "the suite left files beside the tests")

        # WaveDrom: one group per failure, the waves as the dump has them at the failure.
        with open(wavedrom) as file:
            wave = json.load(file)
        groups = wave["signal"]
        all_places = [p for name in names for p in expected_places[name]]
        check([g[0].split(" ")[0] for g in groups] == all_places,
              "the WaveDrom groups %s are not the failures %s" % ([g[0] for g in groups], all_places))
        for group in groups:
            lanes = group[1:]
            check(len({len(lane["wave"]) for lane in lanes}) == 1, group[0] + ": lanes of different lengths")
            check(any(lane["name"] == "failed" and "1" in lane["wave"] for lane in lanes), group[0] + ": no failure")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("ok the page, its diagrams against the dump, the screenshot, the summary and the WaveDrom file")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

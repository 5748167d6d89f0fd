#!/usr/bin/env python3
"""The mutation campaign's HTML page, read in headless Chromium.

usage: mutation_page.py BASIC CHROMIUM SOURCE_DIR

Runs the campaign on the tank-filling example with its weak suite and
with its strong one, each with --report. In the DOM Chromium builds of
each page: the page's title and heading are the score the campaign
printed, with the counts of killed, timed-out, surviving and uncovered
mutants under it (not the suite's test counts); the mutation section
gives that score; it
holds one row per surviving or uncovered mutant the campaign printed,
with its FILE:LINE:COL, its number and its change 'OLD' -> 'NEW', and the
program's listing marks that mutant right after its line; the suite's
tests are all there, passed; the page refers to nothing outside itself.
The strong suite's page has no row and no mark.
"""
import html.parser
import os
import re
import subprocess
import sys
import tempfile

BASIC, CHROMIUM, SOURCE = sys.argv[1:4]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children, self.text = tag, dict(attrs), parent, [], ""

    def walk(self):
        stack = [self]
        while stack:
            node = stack.pop()
            yield node
            stack.extend(reversed(node.children))

    def classes(self):
        return (self.attrs.get("class") or "").split()

    def all_text(self):
        return self.text + "".join(child.all_text() for child in self.children)

    def elements(self):
        return [child for child in self.children if child.tag != "#text"]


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

    def handle_endtag(self, tag):
        node = self.at
        while node is not None and node.tag != tag:
            node = node.parent
        if node is not None and node.parent is not None:
            self.at = node.parent

    def handle_data(self, data):
        self.at.children.append(Node("#text", {}, self.at))
        self.at.children[-1].text = data


FINDING = re.compile(r"^(\S+):(\d+):(\d+): warning: (survived|not covered): '(.*)' -> '(.*)'; .* \[mutant (\d+)\]$")


def campaign(suite, work):
    page = os.path.join(work, suite + ".html")
    result = subprocess.run([BASIC, "--mutate", "examples/tank.bas", "--test", "examples/" + suite, "-j", "2",
                             "--report=" + page], cwd=SOURCE, capture_output=True, text=True, timeout=240)
    check(result.returncode == 0, "%s: the campaign exits %d: %s" % (suite, result.returncode, result.stderr[-300:]))
    findings = [m.groups() for m in map(FINDING.match, result.stdout.splitlines()) if m]
    score = re.search(r"^mutation score: .*$", result.stdout, re.M)
    check(score is not None, suite + ": no score printed")
    return page, findings, score.group(0) if score else ""


def dom_of(page, work):
    profile = tempfile.mkdtemp(dir=work)
    result = subprocess.run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
                             "--dump-dom", "file://" + page], cwd=work, capture_output=True, text=True, timeout=120)
    check(result.returncode == 0, "chromium --dump-dom failed: " + result.stderr[-400:])
    tree = Tree()
    tree.feed(result.stdout)
    return tree.root


def read_page(suite, work):
    page, findings, score = campaign(suite, work)
    root = dom_of(page, work)
    by_id = {node.attrs["id"]: node for node in root.walk() if "id" in node.attrs}
    section = by_id.get("mutation")
    if not check(section is not None, suite + ": no mutation section"):
        return
    shown = section.all_text()
    check(score in shown, "%s: the section does not say %r" % (suite, score))
    # The page's headline is the score, not the suite's test counts.
    wanted_title = "basic: " + score
    heads = [" ".join(node.all_text().split()) for node in root.walk() if node.tag == "h1"]
    check(heads == [wanted_title], "%s: the page's heading is %s, not %r" % (suite, heads, wanted_title))
    titles = [node.all_text() for node in root.walk() if node.tag == "title"]
    check(titles == [wanted_title], "%s: the page's title is %s" % (suite, titles))
    counts = {}
    for node in root.walk():
        if "count" in node.classes():
            value = [child.all_text() for child in node.elements() if child.tag == "b"]
            counts[node.all_text()[len(value[0]) if value else 0:].strip()] = value[0] if value else ""
    killed = re.search(r"(\d+) killed, (\d+) timed out, (\d+) survived, (\d+) not covered", shown)
    if check(killed is not None, suite + ": the section gives no counts"):
        for label, value in zip(["killed", "timed out", "survived", "not covered"], killed.groups()):
            check(counts.get(label) == value, "%s: the headline's %s is %r, not %s" % (suite, label, counts.get(label), value))
    check("passed" not in counts, "%s: the headline counts tests: %s" % (suite, counts))
    rows = [node for node in section.walk() if node.tag == "tr" and node.attrs.get("id", "").startswith("mutant-")]
    check(len(rows) == len(findings), "%s: %d rows for %d findings" % (suite, len(rows), len(findings)))
    listing = by_id.get("program-1-line-1")
    listing_rows = listing.parent.elements() if listing is not None else []
    for path, line, column, said, before, after, number in findings:
        row = by_id.get("mutant-" + number)
        if not check(row is not None, "%s: no row of mutant %s" % (suite, number)):
            continue
        text = " ".join(row.all_text().split())
        places = [node.all_text() for node in row.walk() if "place" in node.classes()]
        check(places == ["%s:%s:%s" % (path, line, column)], "%s: mutant %s is at %s" % (suite, number, places))
        check(said in text and before in text and after in text, "%s: mutant %s's row reads %r" % (suite, number, text))
        # The listing: the mark stands among the rows right after its line.
        line_row = by_id.get("program-1-line-" + line)
        if not check(line_row is not None, "%s: no listing line %s" % (suite, line)):
            continue
        marks = []
        for following in listing_rows[listing_rows.index(line_row) + 1:]:
            if "mark" not in following.classes():
                break
            marks.append(" ".join(following.all_text().split()))
        wanted = "mutant %s %s: '%s' -> '%s'" % (number, said, before, after)
        check(wanted in marks, "%s: line %s of the listing lacks %r (has %s)" % (suite, line, wanted, marks))
    tests = [node for node in root.walk() if node.tag == "section" and "test" in node.classes()]
    wanted_tests = len([name for name in os.listdir(os.path.join(SOURCE, "examples", suite)) if name.endswith(".scenario")])
    check(len(tests) == wanted_tests and all("passed" in node.classes() for node in tests),
          "%s: %d test sections for %d tests" % (suite, len(tests), wanted_tests))
    text = open(page, encoding="utf-8").read()
    outside = re.findall(r"(?:src|href)\s*=\s*[\"'](?!#)[^\"']*|url\(|@import|<link|<script(?! type=\"application/json\")",
                         text)
    check(not outside, "%s: the page refers outside itself: %s" % (suite, outside[:5]))
    return findings


def main():
    with tempfile.TemporaryDirectory() as work:
        weak = read_page("tank_weak", work) or []
        check(any(f[3] == "survived" and f[1] == "18" for f in weak), "the weak suite's page lacks line 18's survivors")
        check(any(f[3] == "not covered" for f in weak), "the weak suite's page lacks an uncovered mutant")
        strong = read_page("tank_strong", work)
        check(strong == [], "the strong suite leaves findings: %s" % strong)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


sys.exit(main())

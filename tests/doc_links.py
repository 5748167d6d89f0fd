#!/usr/bin/env python3
"""The links of README.md and doc/*.md lead somewhere: every relative link
names a file or folder of the source, and every `#anchor` names a heading
of its page, as GitHub makes anchors of headings (lower case, punctuation
dropped, blanks to `-`). Links inside code are not links.
  doc_links.py SOURCE_DIR
"""
import glob, os, re, sys

LINK = re.compile(r"\]\(([^)\s]+)\)")


def prose(path):
    """The lines of a page outside its code blocks and code spans."""
    lines, fenced, prev_blank, in_block = [], False, True, False
    for line in open(path, encoding="utf-8").read().split("\n"):
        if line.startswith("```"):
            fenced = not fenced
            continue
        in_block = line.startswith("    ") and (in_block or prev_blank) and not line.lstrip().startswith(("-", "|"))
        if not fenced and not in_block:
            lines.append(re.sub(r"`[^`]*`", lambda m: m.group(0) if "](" not in m.group(0) else "``", line))
        prev_blank = line.strip() == ""
    return lines


def anchors(path):
    found = set()
    for line in prose(path):
        m = re.match(r"^#+ (.*)", line)
        if m:
            found.add(re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-"))
    return found


def main():
    source = os.path.abspath(sys.argv[1])
    pages = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "doc", "*.md")))
    failures, count = [], 0
    for page in pages:
        name = os.path.relpath(page, source)
        for n, line in enumerate(prose(page), 1):
            for target in LINK.findall(line):
                if re.match(r"[a-z]+:", target):
                    continue
                count += 1
                path, _, anchor = target.partition("#")
                file = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                if not os.path.exists(file):
                    failures.append(f"{name}: ({target}) names {os.path.relpath(file, source)}, which is not there")
                elif anchor and file.endswith(".md") and anchor not in anchors(file):
                    failures.append(f"{name}: ({target}): {os.path.relpath(file, source)} has no heading #{anchor}")
    for f in failures:
        print("FAIL " + f)
    print(f"{count} links, {len(failures)} that lead nowhere")
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The CI snippets of the manual (doc/records.md, doc/suites.md) are whole: the GitHub Actions workflow
parses as YAML, has its trigger, a runner and a checkout, and builds
basic before it runs it; the GitLab job builds before it tests.

    tests/readme_ci.py SOURCE_DIR
"""
import sys

import yaml


def blocks(text):
    """The indented code blocks of a Markdown text, without their indent."""
    out, current = [], None
    for line in text.split("\n"):
        if line.startswith("    ") or (current is not None and line == ""):
            current = (current or []) + [line[4:]]
        else:
            if current:
                out.append("\n".join(current).strip("\n") + "\n")
            current = None
    return out


def builds_before_running(commands, what):
    """Whether a command that builds comes before the first that runs build/basic."""
    built = False
    for command in commands:
        if "build/basic" in command and not built:
            return False, f"{what}: build/basic runs before anything builds it"
        if "cmake --build build" in command:
            built = True
    return built, f"{what}: nothing builds basic"


def main():
    # The workflow stands with the reports, the GitLab job with the suites.
    readme = "".join(open(sys.argv[1] + "/doc/" + page, encoding="utf-8").read() + "\n"
                     for page in ("records.md", "suites.md"))
    failures = []
    workflows = [b for b in blocks(readme) if b.startswith("name: ") and "jobs:" in b]
    if len(workflows) != 1:
        failures.append(f"doc/records.md and doc/suites.md show {len(workflows)} GitHub workflows, not 1")
    for text in workflows:
        flow = yaml.safe_load(text)
        # YAML reads the key `on` as true.
        if "on" not in flow and True not in flow:
            failures.append("the workflow has no trigger (on:)")
        for name, job in flow.get("jobs", {}).items():
            if "runs-on" not in job:
                failures.append(f"job {name} has no runs-on")
            steps = job.get("steps", [])
            if not any(str(s.get("uses", "")).startswith("actions/checkout") for s in steps):
                failures.append(f"job {name} checks nothing out")
            ok, why = builds_before_running([s.get("run", "") for s in steps], f"job {name}")
            if not ok:
                failures.append(why)
    gitlab = [b for b in blocks(readme) if b.startswith("test:\n")]
    if len(gitlab) != 1:
        failures.append(f"doc/records.md and doc/suites.md show {len(gitlab)} GitLab jobs, not 1")
    for text in gitlab:
        job = yaml.safe_load(text)["test"]
        ok, why = builds_before_running(job.get("script", []), "the GitLab job")
        if not ok:
            failures.append(why)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

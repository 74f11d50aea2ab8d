#!/usr/bin/env python3
"""The manual as a package ships it, installed from BUILD_DIR into
SCRATCH_DIR/prefix: every link of it leads somewhere within the install
(each relative link of each .md file to a file there, and a link to a
heading, #anchor, to one that the file has, as a Markdown viewer names
headings, GitHub's way; links with a scheme such as https: are not
followed). A Windows package has README.txt at its root for the zip's
user, with Windows' line ends, saying what is in the zip, how to run
lobfetch.exe and how to check SHA256SUMS there.

usage: check_manual.py CMAKE BUILD_DIR SCRATCH_DIR native|windows"""
import os
import re
import shutil
import subprocess
import sys

LINK = re.compile(r"\[(?:[^\]\n]|\][^(\n])*\]\(\s*<?([^)>\s]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"(?m)^ {0,3}\[[^\]\n]+\]:\s*<?(\S+?)>?(?:\s|$)")
FENCE = re.compile(r"(?ms)^ {0,3}(```|~~~).*?^ {0,3}\1")
CODE = re.compile(r"`[^`\n]*`")


def prose(text):
    """TEXT without its code blocks and code spans, where no link is one."""
    return CODE.sub("", FENCE.sub("", text))


def anchors(path):
    """The anchors of a Markdown file's headings: lower case, punctuation
    but '-' and '_' dropped, spaces '-', a repeat given -1, -2, ..."""
    with open(path, encoding="utf-8") as f:
        text = FENCE.sub("", f.read())
    seen, found = {}, set()
    for heading in re.findall(r"(?m)^ {0,3}#{1,6}\s+(.*?)\s*#*\s*$", text):
        slug = re.sub(r"[^\w\- ]", "", heading.lower().replace("`", "")).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        found.add(slug if n == 0 else "%s-%d" % (slug, n))
    return found


def link_problems(prefix):
    """What is wrong with the links of the .md files under PREFIX."""
    prefix = os.path.realpath(prefix)
    problems, links = [], 0
    for folder, _, names in sorted(os.walk(prefix)):
        for name in sorted(names):
            if not name.endswith(".md"):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                text = prose(f.read())
            shown = os.path.relpath(path, prefix)
            for target in LINK.findall(text) + REFERENCE.findall(text):
                if re.match(r"[A-Za-z][A-Za-z0-9+.-]*:", target):
                    continue
                links += 1
                file, _, anchor = target.partition("#")
                linked = os.path.realpath(os.path.join(folder, file)) if file else path
                if linked != prefix and not linked.startswith(prefix + os.sep):
                    problems.append("%s: %s leads out of the install" % (shown, target))
                elif not os.path.exists(linked):
                    problems.append("%s: %s is not there" % (shown, target))
                elif anchor and linked.endswith(".md") and anchor not in anchors(linked):
                    problems.append("%s: %s has no heading #%s" % (shown, target, anchor))
    if links == 0:
        problems.append("no links at all: no manual?")
    print("%d links, %d dead" % (links, len(problems)))
    return problems


def readme_problems(prefix):
    """What is wrong with a Windows package's README.txt."""
    path = os.path.join(prefix, "README.txt")
    if not os.path.isfile(path):
        return ["no README.txt"]
    with open(path, "rb") as f:
        data = f.read()
    problems = []
    if data.count(b"\n") == 0 or data.count(b"\n") != data.count(b"\r\n") or \
            data.count(b"\r") != data.count(b"\r\n"):
        problems.append("README.txt's lines do not all end in CR LF")
    text = data.decode("utf-8")
    for what in ("bin\\lobfetch.exe", "bin\\lobFetch.dll", "sqlwntm.dll", "PATH",
                 "certutil -hashfile", "Get-FileHash", "SHA256SUMS", "LOBFETCH_PASSWORD",
                 "docs\\lobfetch.md", "LICENSE"):
        if what not in text:
            problems.append("README.txt does not name %s" % what)
    # What it names as in the zip is there.
    for listed in re.findall(r"(?m)^  ((?:bin|include|lib|docs)\\[\w.]+)", text):
        if not os.path.exists(os.path.join(prefix, *listed.split("\\"))):
            problems.append("README.txt names %s, which is not in the zip" % listed)
    return problems


def main(cmake, build, scratch, mode):
    prefix = os.path.join(scratch, "prefix")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    p = subprocess.run([cmake, "--install", build, "--prefix", prefix], capture_output=True,
                       text=True)
    if p.returncode != 0:
        print(p.stdout + p.stderr)
        print("FAIL: cmake --install")
        return 1
    problems = link_problems(prefix)
    if mode == "windows":
        problems += readme_problems(prefix)
    for problem in problems:
        print("FAIL:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[4] not in ("native", "windows"):
        sys.exit(__doc__.strip())
    sys.exit(main(*sys.argv[1:]))

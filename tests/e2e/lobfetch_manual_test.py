#!/usr/bin/env python3
"""lobfetch's manual page and bash completion as the build makes them: the
page as man renders it, with no warning and every option and usage line of
--help; the completion as bash runs it; both where cmake --install puts
them.

usage: lobfetch_manual_test.py --list
       lobfetch_manual_test.py SCENARIO SCRATCH_DIR LOBFETCH PAGE COMPLETION CMAKE BUILD_DIR
(runner.py says how to add a scenario)"""
import filecmp
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the sources
import runner  # noqa: E402
from runner import fail, scenario  # noqa: E402


def help_text():
    status, out, err = runner.run([lobfetch, "--help"])
    if status != 0:
        sys.exit("--help: status %s: %s" % (status, err))
    return out.decode("utf-8")


def flat(text):
    return " ".join(text.split())


def help_options(text):
    """The option names of --help's lists: "  -o, --output FILE" and the like."""
    names = set()
    for line in text.splitlines():
        m = re.match(r"  (-[a-z]), (--[a-z][-a-z]*)|  (--[a-z][-a-z]*)", line)
        if m:
            names.update(name for name in m.groups() if name)
    return names


def usage_lines(text):
    """--help's usage, one run a line, its words joined by single blanks."""
    usage = text[:text.index("\n\n")].replace("usage: ", "       ", 1)
    return [flat("lobfetch " + run) for run in re.split(r"\n {7}lobfetch ", "\n" + usage)[1:]]


@scenario()
def the_page_renders_with_no_warning_and_tells_all_of_help():
    p = subprocess.run(["man", "--warnings", "-l", page], capture_output=True,
                       env=runner.environment({"MANWIDTH": "80", "LC_ALL": "C.UTF-8",
                                               "MAN_KEEP_FORMATTING": None}))
    err = p.stderr.decode("utf-8", "replace")
    if p.returncode != 0 or err:
        fail("man -l: status %d: %s" % (p.returncode, err))
    shown = p.stdout.decode("utf-8")
    text = flat(shown)
    help = help_text()
    options = help_options(help)
    if len(options) < 20:
        fail("--help lists only %s" % sorted(options))
    for name in sorted(options):
        if not re.search(r"(?<![-\w])%s(?![-\w])" % re.escape(name), text):
            fail("the page does not name %s" % name)
    for line in usage_lines(help):
        if line not in text:
            fail("the page's synopsis lacks: %s" % line)
    # What --help leaves to the page.
    for words in ("a file that is no database", "Ctrl-D", "LOBFETCH_PASSWORD", "SIGTERM",
                  "--output=FILE", "longer than", "selects more than one row"):
        if words not in text:
            fail("the page does not say %r" % words)
    if any(len(line) > 80 for line in shown.splitlines()):
        fail("the page is wider than 80 columns")


def completed(*words):
    """COMPREPLY, sorted, for the command line WORDS, the last being the word
    completed, as bash splits it (a long option's '=' a word of its own)."""
    script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
              '_lobfetch; printf "%s\\n" "${COMPREPLY[@]}"')
    p = subprocess.run(["bash", "--norc", "-c", script, "bash", completion, *words],
                       capture_output=True, text=True)
    if p.returncode != 0 or p.stderr:
        fail("%s: status %d: %s" % (" ".join(words), p.returncode, p.stderr))
    return sorted(line for line in p.stdout.split("\n") if line)


@scenario()
def the_completion_offers_the_options_and_files():
    os.mkdir("out")
    open("doc.pdf", "w").close()
    options = help_options(help_text())
    if set(completed("lobfetch", "-")) != options:
        fail("'-' completes to %s, --help lists %s" % (completed("lobfetch", "-"),
                                                        sorted(options)))
    cases = [
        (("lobfetch", "--ou"), ["--output"]),
        (("lobfetch", "--ver"), ["--verify", "--version"]),
        (("lobfetch", "-o", "d"), ["doc.pdf"]),
        (("lobfetch", "--output", "=", "d"), ["doc.pdf"]),
        (("lobfetch", "-d", ""), ["out"]),
        (("lobfetch", "--dir", "=", ""), ["out"]),
        (("lobfetch", "--dir", "="), ["out"]),
        (("lobfetch", "--dir=o"), ["--dir=out"]),  # '=' not a word break
        (("lobfetch", "-j", ""), []),
        (("lobfetch", "-k", "d"), []),
        (("lobfetch", "--verify", "o"), ["out"]),
        (("lobfetch", "-d", "out", "-k", "id", "d"), ["doc.pdf"]),
        (("lobfetch", "DB", "T", "C", "--", "--o"), []),
    ]
    for words, want in cases:
        got = completed(*words)
        if got != want:
            fail("%s: %s, want %s" % (" ".join(words), got, want))


@scenario()
def both_are_installed():
    p = subprocess.run([cmake, "--install", build_dir, "--prefix", os.path.abspath("prefix")],
                       capture_output=True, text=True)
    if p.returncode != 0:
        fail("cmake --install: %s" % "\n".join((p.stdout + p.stderr).splitlines()[-3:]))
        return
    for made, installed in ((page, "share/man/man1/lobfetch.1"),
                            (completion, "share/bash-completion/completions/lobfetch")):
        path = os.path.join("prefix", installed)
        if not os.path.isfile(path) or not filecmp.cmp(made, path, shallow=False):
            fail("not installed as %s" % installed)


if __name__ == "__main__":
    lobfetch, page, completion, cmake, build_dir = runner.arguments(5)
    runner.main("lobfetch's manual page and completion")

"""The runner of the end-to-end scripts: a script's scenarios, one a run
and each a CTest test of its own; the faults a run finds and its verdict;
the ways the scripts start programs.

A scenario is a function of no arguments that calls fail() for each fault
it finds and goes on. To add one, write it in its script with @scenario()
above it and configure again: tests/e2e/CMakeLists.txt reads the script's
--list and registers the test PREFIX_<name>. The decorator takes the labels
its test needs in place of the script's usual ones; setup=True for a
scenario that makes what others share (a CTest fixture), and requires=[that
scenario] for one that needs it and finds it in scratch_of(that scenario).

A script's command line:
  SCRIPT --list                        each scenario's name, then its labels,
                                       "setup" and "requires:SCENARIO"
  SCRIPT SCENARIO SCRATCH_DIR ARGS...  the scenario in SCRATCH_DIR, made anew,
                                       its working folder"""
import os
import pty
import pwd
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import termios
import time

failures = []
_scenarios = {}  # name -> (function, the words of its --list line)
_arguments = []


def fail(what):
    """Notes a fault; the run goes on and fails at its end."""
    failures.append(what)
    print("FAIL:", what, file=sys.stderr)


def scenario(*labels, setup=False, requires=()):
    """Registers the function below it as a scenario, in the order of --list."""
    def register(function):
        words = [function.__name__, *labels] + ["setup"] * setup + \
                ["requires:" + other.__name__ for other in requires]
        _scenarios[function.__name__] = (function, words)
        return function
    return register


def arguments(count):
    """The COUNT arguments after SCENARIO and SCRATCH_DIR. With --list it
    prints the scenarios instead and exits."""
    if sys.argv[1:] == ["--list"]:
        print("\n".join(" ".join(words) for _, words in _scenarios.values()))
        sys.exit(0)
    if len(sys.argv) != 3 + count or sys.argv[1] not in _scenarios:
        sys.exit(sys.modules["__main__"].__doc__.strip() + "\n\nscenarios: " +
                 " ".join(_scenarios))
    _arguments[:] = [sys.argv[1], os.path.abspath(sys.argv[2])]
    return sys.argv[3:]


def scratch_of(other):
    """The folder of the scenario OTHER, a fixture this one requires."""
    return os.path.join(os.path.dirname(_arguments[1]), other.__name__)


def fresh(folder):
    """FOLDER made anew and empty, the working folder."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    os.chdir(folder)


def finish(what):
    """Exits with the verdict: 1 with a count of the failures, or 0."""
    if failures:
        print("%s: %d failure(s)" % (what, len(failures)), file=sys.stderr)
        sys.exit(1)
    print("%s: passed" % what)
    sys.exit(0)


def main(what, prepare=None):
    """Runs the scenario the command line names in its scratch folder, after
    PREPARE, and exits with the verdict on WHAT."""
    name, scratch = _arguments
    fresh(scratch)
    if prepare:
        prepare()
    _scenarios[name][0]()
    finish("%s, %s" % (what, name))


def environment(changes):
    """This process's environment with CHANGES, a variable None unset."""
    env = dict(os.environ)
    for name, value in (changes or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def users():
    """Who a case that depends on privilege runs as: this user, and when it
    is root also nobody."""
    return [None, "nobody"] if os.geteuid() == 0 else [None]


def folder_for(user, name):
    """The folder NAME made anew in the working folder, owned by USER (None:
    this user); its path."""
    shutil.rmtree(name, ignore_errors=True)
    os.mkdir(name)
    if user:
        entry = pwd.getpwnam(user)
        os.chown(name, entry.pw_uid, entry.pw_gid)
    return os.path.abspath(name)


def as_user(user):
    """For the child of a Popen: becomes USER, with no other groups."""
    entry = pwd.getpwnam(user)
    os.setgroups([])
    os.setgid(entry.pw_gid)
    os.setuid(entry.pw_uid)


def closed_pipe():
    """The writing end of a pipe whose reader is gone, as a `| head` leaves
    it; the caller closes it."""
    reader, writer = os.pipe()
    os.close(reader)
    return writer


def run(command, env=None, limit=None, wait=True, seconds=300, user=None, stdout=None,
        stderr=None):
    """COMMAND with standard input no terminal and ENV's changes to the
    environment, as USER when not None; LIMIT is a pair (resource, bytes) set
    in the child; STDOUT and STDERR in place of pipes that are read.
    (status, standard output's bytes, standard error's text), status None
    when it did not end within SECONDS, and it is killed; or without WAIT
    the process."""
    def limits():
        if limit is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(limit[0], (limit[1], limit[1]))
        if user is not None:
            as_user(user)
    p = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE if stdout is None else stdout,
                         stderr=subprocess.PIPE if stderr is None else stderr,
                         env=environment(env), preexec_fn=limits)
    if not wait:
        return p
    try:
        out, err = p.communicate(timeout=seconds)
        status = p.returncode
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
        status = None
    return status, out or b"", (err or b"").decode("utf-8", "replace")


def on_terminal(command, prompt, typed, env=None, seconds=60):
    """COMMAND on a terminal of its own, which once PROMPT shows (its letters
    alone: a console may draw it with cursor controls between them) and echo
    is off is given TYPED, or given None is closed, which ends the input.
    (status, all the terminal showed); status None when the program did not
    end within SECONDS, and it is killed."""
    deadline = time.time() + seconds
    pid, fd = pty.fork()
    if pid == 0:
        # The terminal closing ends the input, not the program.
        signal.signal(signal.SIGHUP, signal.SIG_IGN)
        try:
            os.execvpe(command[0], command, environment(env))
        finally:
            os._exit(127)

    def read(timeout):
        """What came within TIMEOUT: None if nothing, b"" once the program
        has let go of the terminal."""
        if fd is None:
            time.sleep(0.05)
            return None
        if not select.select([fd], [], [], max(0, min(timeout, deadline - time.time())))[0]:
            return None
        try:
            return os.read(fd, 1024)
        except OSError:
            return b""

    def echoes(fd):
        try:
            return termios.tcgetattr(fd)[3] & termios.ECHO
        except termios.error:  # the program ended
            return False

    def letters(data):
        return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\s", b"", data)

    seen, status = b"", None
    try:
        while time.time() < deadline and letters(prompt) not in letters(seen):
            chunk = read(1)
            if chunk == b"":
                break
            seen += chunk or b""
        if letters(prompt) in letters(seen):
            while time.time() < deadline and echoes(fd):
                time.sleep(0.05)
            if typed is None:
                os.close(fd)
                fd = None
            else:
                os.write(fd, typed)
        # A console may keep the terminal open after the program ends: read
        # until the program is done and nothing more comes.
        while time.time() < deadline:
            chunk = read(0.5)
            if chunk:
                seen += chunk
            elif status is not None:
                break
            else:
                finished, raw = os.waitpid(pid, os.WNOHANG)
                if finished:
                    status = os.waitstatus_to_exitcode(raw)
                elif chunk == b"":
                    time.sleep(0.01)
        return status, seen
    finally:
        if fd is not None:
            os.close(fd)
        if status is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)

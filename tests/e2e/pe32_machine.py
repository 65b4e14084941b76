"""Runs PE32 programs in the emulated i386 machine (scripts/pe32-run), many
to one restore of the machine: each restore costs seconds, each program in
it about one.

    batch = Batch(top)                      # top: the folder shared with the machine
    first = batch.add(["prog.exe", "-l"])   # argv[0] and cwd relative to top
    results = batch.run()                   # subprocess.CompletedProcess-like, in order
"""

import json
import os
import shutil
import subprocess
import tempfile
import time

SOURCE_DIR = os.environ.get("SOURCE_DIR") or os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__))))
PE32_RUN = os.path.join(SOURCE_DIR, "scripts", "pe32-run")
WINE_RUN = os.path.join(SOURCE_DIR, "scripts", "wine-run")
WIN32 = os.path.join(SOURCE_DIR, "build", "win32")
WIN64 = os.path.join(SOURCE_DIR, "build", "win64")
MORVANE = os.environ.get("MORVANE", os.path.join(SOURCE_DIR, "build", "native", "apps", "morvane"))
SELVIK = os.environ.get("SELVIK", os.path.join(SOURCE_DIR, "build", "native", "apps", "selvik"))


def load_script(name):
    """Another e2e script of this folder (they have no .py), as a module."""
    import importlib.machinery
    import importlib.util
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    loader = importlib.machinery.SourceFileLoader(name, path)
    module_spec = importlib.util.spec_from_loader(name, loader)
    module = importlib.util.module_from_spec(module_spec)
    loader.exec_module(module)
    return module


def wine64(folder, program, args):
    """The x64 build's run of the same command under wine64: the reference."""
    return subprocess.run([WINE_RUN, program] + list(args), cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)


def text(data):
    return data.decode(errors="replace")


def native(args):
    """The console selvik's run of the same command: the same engine code,
    with Linux line ends."""
    return subprocess.run([SELVIK] + list(args), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)


def run_difference(got, want, status=None, reference="the x64 program under wine64"):
    """Why a PE32 run does not match the reference one (and the exit status
    both must have, when given), or None. Against the console selvik, line
    ends are compared as Linux writes them."""
    problems = []
    if status is not None and got.returncode != status:
        problems.append(f"exit {got.returncode}, want {status}")
    out, err = got.stdout, got.stderr
    if want.args and want.args[0] == SELVIK:
        out, err = out.replace(b"\r\n", b"\n"), err.replace(b"\r\n", b"\n")
    if (got.returncode, out, err) != (want.returncode, want.stdout, want.stderr):
        problems.append(
            f"differs from {reference}:\n"
            f"  PE32: exit {got.returncode} stdout {text(out)[:400]!r} "
            f"stderr {text(err)[:300]!r}\n"
            f"  reference: exit {want.returncode} stdout {text(want.stdout)[:400]!r} "
            f"stderr {text(want.stderr)[:300]!r}")
    return "; ".join(problems) or None


def stop_with_parent():
    """In the runner's process: a test killed (by ctest's time limit) takes
    its machine with it."""
    try:
        import ctypes
        import signal
        ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


class MachineFailure(Exception):
    pass


class Batch:
    def __init__(self, top):
        self.top = top
        self.jobs = []

    def add(self, argv, cwd=".", timeout=None):
        job = {"argv": list(argv), "cwd": cwd}
        if timeout:
            job["timeout"] = timeout
        self.jobs.append(job)
        return len(self.jobs) - 1

    def run(self, timeout=1500):
        """Runs every job added; raises MachineFailure when the machine did
        not run them all."""
        if not self.jobs:
            return []
        out = tempfile.mkdtemp(prefix="pe32-out.")
        try:
            jobs_file = os.path.join(out, "jobs.json")
            with open(jobs_file, "w") as f:
                json.dump(self.jobs, f)
            started = time.monotonic()
            result = subprocess.run([PE32_RUN, "--timeout", str(timeout), "--batch", jobs_file,
                                     os.path.join(out, "results")], cwd=self.top,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, preexec_fn=stop_with_parent)
            self.seconds = time.monotonic() - started
            if result.returncode != 0:
                raise MachineFailure(f"pe32-run exit {result.returncode}: "
                                     f"{result.stderr.decode(errors='replace')}")
            results = []
            for number, job in enumerate(self.jobs):
                base = os.path.join(out, "results", str(number))
                try:
                    with open(base + ".status") as f:
                        status = int(f.read().strip())
                    with open(base + ".stdout", "rb") as f:
                        stdout = f.read()
                    with open(base + ".stderr", "rb") as f:
                        stderr = f.read()
                except (OSError, ValueError) as error:
                    raise MachineFailure(f"job {number} {job['argv']} left no result: {error}")
                results.append(subprocess.CompletedProcess(job["argv"], status, stdout, stderr))
            return results
        finally:
            shutil.rmtree(out, ignore_errors=True)
            self.jobs = []

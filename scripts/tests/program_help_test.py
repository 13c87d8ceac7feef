#!/usr/bin/env python3
"""Every program of the tree answers --help: some text on standard output, the exit status it is
meant to have, and no file written (in its working folder or under HOME).

    program_help_test.py NAME=PATH=STATUS ...

STATUS is 0 for our own "--help"; the plug-in host programs and the analysis host answer a lone
argument with their usage text and its exit status (255 and 1)."""
import os
import pathlib
import subprocess
import sys
import tempfile


def files_under(folder):
    return sorted(str(p.relative_to(folder)) for p in pathlib.Path(folder).rglob("*"))


def check(name, path, status):
    faults = []
    with tempfile.TemporaryDirectory(prefix="help-") as scratch:
        work = pathlib.Path(scratch) / "work"
        home = pathlib.Path(scratch) / "home"
        work.mkdir()
        home.mkdir()
        environment = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                           XDG_DATA_HOME=str(home / ".local/share"))
        environment.pop("DISPLAY", None)
        try:
            run = subprocess.run([path, "--help"], cwd=work, env=environment, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            return [f"{name}: --help did not end within 60 s"]
        except OSError as e:
            return [f"{name}: cannot run {path}: {e}"]
        if run.returncode != status:
            faults.append(f"{name}: --help ended with {run.returncode}, not {status}; "
                          f"stderr: {run.stderr.decode(errors='replace')[:500]}")
        if not run.stdout.strip():
            faults.append(f"{name}: --help printed nothing on standard output")
        written = files_under(work) + ["~/" + f for f in files_under(home)]
        if written:
            faults.append(f"{name}: --help wrote {', '.join(written)}")
    return faults


def main(arguments):
    faults = []
    for entry in arguments:
        name, path, status = entry.split("=")
        faults += check(name, path, int(status))
    for fault in faults:
        print(fault)
    print(f"{len(arguments)} programs, {len(faults)} faults")
    return 1 if faults or not arguments else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

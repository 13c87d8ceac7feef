#!/usr/bin/env python3
"""Golden tests of the schema generator: each case is a folder of tiny schema files and the
output they must give, either expected.json (the generator accepts the data and dumps this) or
expected.txt (the generator refuses the data with exactly these error lines). A folder
handwritten/<module>/ in a case is that module's folder of hand-written classes. A folder expected_cpp/ beside expected.json
holds the C++ that the generator writes for the data, file for file; expected_messages/ the engine
message headers (--messages), with the typed header of each *.line table in the case. A folder hand_kept/ holds hand-written headers that the message run
checks for copies of the schema's messages.

    golden.py CASE...            run the cases; a difference is shown and fails
    golden.py --update CASE...   write what the generator gives now as the expected output
"""

from __future__ import annotations

import difflib
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no caches in the source tree

GENERATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "generate.py")


def run_case(case: str, update: bool) -> bool:
    schemas = sorted(os.path.basename(p) for p in glob.glob(os.path.join(case, "*.schema")))
    args = [sys.executable, GENERATOR, *schemas]
    for table in sorted(os.path.basename(p) for p in glob.glob(os.path.join(case, "*.line"))):
        args += ["--line", table]
    if os.path.isdir(os.path.join(case, "handwritten")):
        for module in sorted(os.listdir(os.path.join(case, "handwritten"))):
            args += ["--handwritten", f"{module}=handwritten/{module}"]
    dump_path = os.path.join(case, "expected.json")
    errors_path = os.path.join(case, "expected.txt")
    accepts = os.path.exists(dump_path)
    if accepts == os.path.exists(errors_path):
        print(f"{case}: needs exactly one of expected.json and expected.txt")
        return False
    cpp_ok = True
    if accepts and os.path.isdir(os.path.join(case, "expected_cpp")):
        cpp_ok = run_cpp(case, args, update)
    if accepts and os.path.isdir(os.path.join(case, "expected_messages")):
        cpp_ok = run_cpp(case, args, update, "--messages", "expected_messages") and cpp_ok
    if accepts:
        args += ["--dump", "-"]
    scratch = tempfile.TemporaryDirectory()
    if os.path.isdir(os.path.join(case, "hand_kept")):
        args += ["--messages", scratch.name, "--hand-kept", "hand_kept"]
    with scratch:
        result = subprocess.run(args, cwd=case, capture_output=True, text=True)
    expected_path = dump_path if accepts else errors_path
    actual = result.stdout if accepts else result.stderr
    if update:
        if accepts and result.returncode != 0:
            print(f"{case}: the generator refuses the data:\n{result.stderr}", end="")
            return False
        with open(expected_path, "w", encoding="utf-8") as f:
            f.write(actual)
        return cpp_ok
    with open(expected_path, encoding="utf-8") as f:
        expected = f.read()
    ok = actual == expected and result.returncode == (0 if accepts else 1)
    if not ok:
        print(f"{case}: exit code {result.returncode}, expected {0 if accepts else 1}")
        if accepts and result.stderr:
            print(result.stderr, end="")
        sys.stdout.writelines(
            difflib.unified_diff(
                expected.splitlines(keepends=True), actual.splitlines(keepends=True), expected_path, "generator"
            )
        )
    return ok and cpp_ok


def run_cpp(case: str, args: list[str], update: bool, option: str = "--cpp", folder: str = "expected_cpp") -> bool:
    """Compares the C++ that the generator writes with option into folder, every file and no more."""
    expected_dir = os.path.join(case, folder)
    with tempfile.TemporaryDirectory() as out:
        result = subprocess.run([*args, option, out], cwd=case, capture_output=True, text=True)
        if result.returncode != 0:
            print(f"{case}: the generator refuses the data:\n{result.stderr}", end="")
            return False
        actual = {
            os.path.relpath(os.path.join(root, name), out)
            for root, _, names in os.walk(out)
            for name in names
        }
        if update:
            shutil.rmtree(expected_dir, ignore_errors=True)
            shutil.copytree(out, expected_dir)
            return True
        expected = {
            os.path.relpath(os.path.join(root, name), expected_dir)
            for root, _, names in os.walk(expected_dir)
            for name in names
        }
        ok = True
        for name in sorted(expected ^ actual):
            print(f"{case}: {name} is {'expected but not written' if name in expected else 'written but not expected'}")
            ok = False
        for name in sorted(expected & actual):
            with open(os.path.join(expected_dir, name), encoding="utf-8") as f:
                want = f.read()
            with open(os.path.join(out, name), encoding="utf-8") as f:
                got = f.read()
            if want != got:
                ok = False
                sys.stdout.writelines(
                    difflib.unified_diff(
                        want.splitlines(keepends=True), got.splitlines(keepends=True), f"{folder}/{name}", name
                    )
                )
        return ok


def main(argv: list[str]) -> int:
    update = "--update" in argv
    cases = [a for a in argv if a != "--update"]
    failed = [case for case in cases if not run_case(case, update)]
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

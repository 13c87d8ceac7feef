#!/usr/bin/env python3
"""Golden tests of the schema generator: each case is a folder of tiny schema files and the
output they must give, either expected.json (the generator accepts the data and dumps this) or
expected.txt (the generator refuses the data with exactly these error lines). A folder
handwritten/ in a case stands for model/handwritten/.

    golden.py CASE...            run the cases; a difference is shown and fails
    golden.py --update CASE...   write what the generator gives now as the expected output
"""

from __future__ import annotations

import difflib
import glob
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no caches in the source tree

GENERATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "generate.py")


def run_case(case: str, update: bool) -> bool:
    schemas = sorted(os.path.basename(p) for p in glob.glob(os.path.join(case, "*.schema")))
    args = [sys.executable, GENERATOR, *schemas]
    if os.path.isdir(os.path.join(case, "handwritten")):
        args += ["--handwritten", "handwritten"]
    dump_path = os.path.join(case, "expected.json")
    errors_path = os.path.join(case, "expected.txt")
    accepts = os.path.exists(dump_path)
    if accepts == os.path.exists(errors_path):
        print(f"{case}: needs exactly one of expected.json and expected.txt")
        return False
    if accepts:
        args += ["--dump", "-"]
    result = subprocess.run(args, cwd=case, capture_output=True, text=True)
    expected_path = dump_path if accepts else errors_path
    actual = result.stdout if accepts else result.stderr
    if update:
        if accepts and result.returncode != 0:
            print(f"{case}: the generator refuses the data:\n{result.stderr}", end="")
            return False
        with open(expected_path, "w", encoding="utf-8") as f:
            f.write(actual)
        return True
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
    return ok


def main(argv: list[str]) -> int:
    update = "--update" in argv
    cases = [a for a in argv if a != "--update"]
    failed = [case for case in cases if not run_case(case, update)]
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

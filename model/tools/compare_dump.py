#!/usr/bin/env python3
"""Runs schema-dump and compares what the runtime holds with the data side's dump
(generate.py --dump): every module that the runtime installs must hold exactly the classes, members
and enums of its data, and the modules named on the command line must be among them.

    compare_dump.py SCHEMA_DUMP DATA_JSON MODULE...
"""

from __future__ import annotations

import json
import subprocess
import sys

sys.dont_write_bytecode = True


def differences(path: str, runtime, data) -> list[str]:
    if isinstance(runtime, dict) and isinstance(data, dict):
        out = []
        for key in sorted(set(runtime) | set(data)):
            if key not in runtime:
                out.append(f"{path}/{key}: in the data, not in the runtime")
            elif key not in data:
                out.append(f"{path}/{key}: in the runtime, not in the data")
            else:
                out += differences(f"{path}/{key}", runtime[key], data[key])
        return out
    if isinstance(runtime, list) and isinstance(data, list):
        if len(runtime) != len(data):
            return [f"{path}: {len(runtime)} entries in the runtime, {len(data)} in the data"]
        out = []
        for i, (r, d) in enumerate(zip(runtime, data)):
            out += differences(f"{path}[{i}]", r, d)
        return out
    # Numbers compare by value: the runtime may write 2 where the data has 2.0.
    if runtime != data or isinstance(runtime, bool) != isinstance(data, bool):
        return [f"{path}: runtime {json.dumps(runtime)}, data {json.dumps(data)}"]
    return []


def main(argv: list[str]) -> int:
    tool, data_path, *wanted = argv
    runtime = json.loads(subprocess.run([tool], check=True, capture_output=True, text=True).stdout)["modules"]
    with open(data_path, encoding="utf-8") as f:
        data = json.load(f)["modules"]
    problems = [f"module {m}: not installed by schema-dump" for m in wanted if m not in runtime]
    for name, module in sorted(runtime.items()):
        if name not in data:
            problems.append(f"module {name}: not in the data")
        else:
            problems += differences(name, module, data[name])
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

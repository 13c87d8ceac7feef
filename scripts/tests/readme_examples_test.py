#!/usr/bin/env python3
"""Runs the example commands of README.md (its ```sh blocks) as written, on a build tree's programs.

    readme_examples_test.py SOURCE-FOLDER BUILD-TREE

The examples are written for a checkout after `scripts/setup && scripts/demo`: they name programs
under build/release, the checkout's files, and the demo's files in demo-out/. They run here in a
scratch folder whose build/release is BUILD-TREE and whose programs/ is the checkout's, with a
short mix in demo-out/ like the one scripts/demo leaves there. Each block runs in bash with -e and
must end with status 0, print what EXPECTED gives for it and leave its files; a block without an
entry in EXPECTED, or an entry that no block matches, fails the test, so that a new or changed
example gets its check."""
import concurrent.futures
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

# A block is known by a piece of its text; what its output must hold, the files it must leave, and
# whether LeakSanitizer may judge its programs' ends. The analysis host unloads the plug-in library
# at its end, and the Vamp SDK inside it keeps its adapter table for the library's life: once
# unmapped, a leak checker counts that table as lost.
EXPECTED = {
    "tenvol-demo --document": (["rendered", "nothing of the engine's is left in /dev/shm"],
                               ["my-render/mix.wav"], True),
    "tenvol-demo --play": (["playing the song in real time", "the transport stops at the end"],
                           ["my-play/mix.wav"], True),
    "TenvolPluginHost64 info": (["Name:MVerb", "Passed plugins:"], ["my-plugins/MVerb-vst-test.fxb"], True),
    "tenvol-vamphost": (["Processing...\nDone."], ["onsets.txt"], False),
}

# What the examples take from demo-out/: the mix, here 4 s of 24-bit stereo plucks at the demo's
# rate (the first example renders the demo song itself).
DEMO = "mkdir -p demo-out && sox -n -r 44100 -c 2 -b 24 demo-out/mix.wav synth 0.5 pluck C3 repeat 7"


def blocks_of(readme):
    return [m.group(1) for m in re.finditer(r"^```sh\n(.*?)^```$", readme, re.M | re.S)]


def run(command, cwd, limit, leaks_judged=True):
    # Traced (-x), so that the output tells which command failed.
    environment = dict(os.environ)
    environment.pop("DISPLAY", None)
    if not leaks_judged:
        environment["ASAN_OPTIONS"] = environment.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    try:
        done = subprocess.run(["bash", "-c", "set -eo pipefail -x\n" + command], cwd=cwd, env=environment,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=limit)
    except subprocess.TimeoutExpired as e:
        return None, (e.stdout or b"").decode(errors="replace")
    return done.returncode, done.stdout.decode(errors="replace")


def check(block, checkout):
    """Runs one example; its fault, or None."""
    keys = [key for key in EXPECTED if key in block]
    if len(keys) != 1:
        return f"{len(keys)} entries of EXPECTED match the example:\n{block}"
    texts, files, leaks_judged = EXPECTED[keys[0]]
    started = time.monotonic()
    status, output = run(block, checkout, 300, leaks_judged)
    print(f"{output}({time.monotonic() - started:.1f} s)\n", flush=True)
    missing = [t for t in texts if t not in output] + [f for f in files if not (checkout / f).is_file()]
    if status != 0 or missing:
        return f"the example ended with {status}, missing {missing}:\n{block}"
    return None


def main(source, tree):
    source, tree = pathlib.Path(source).resolve(), pathlib.Path(tree).resolve()
    blocks = blocks_of((source / "README.md").read_text())
    faults = []
    if not blocks:
        faults.append("README.md has no ```sh example")
    for key in EXPECTED:
        if not any(key in block for block in blocks):
            faults.append(f"no example of README.md holds {key!r}")
    with tempfile.TemporaryDirectory(prefix="readme-") as scratch:
        checkout = pathlib.Path(scratch)
        (checkout / "build").mkdir()
        (checkout / "build/release").symlink_to(tree)
        (checkout / "programs").symlink_to(source / "programs")
        started = time.monotonic()
        status, output = run(DEMO, checkout, 300)
        print(f"demo-out/mix.wav made: {time.monotonic() - started:.1f} s")
        if status != 0:
            faults.append(f"making demo-out/mix.wav ended with {status}:\n{output}")
        else:
            # The examples do not depend on one another: they run side by side.
            with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(blocks))) as pool:
                for fault in pool.map(lambda block: check(block, checkout), blocks):
                    if fault:
                        faults.append(fault)
    for fault in faults:
        print("FAULT:", fault)
    print(f"{len(blocks)} examples, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))

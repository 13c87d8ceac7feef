#!/usr/bin/env python3
"""The schema generator: reads the schema files (model/schema/*.schema), checks them and prints
what it finds wrong, each error with its file and line; --dump writes the resolved schema as the
canonical JSON that the runtime's schema dump is compared with.

    generate.py [--dump FILE|-] [--handwritten MODULE=DIR]... [--include-dir DIR]...
                [--cpp DIR [--module NAME]] SCHEMA...
    generate.py --list-outputs NAME SCHEMA...     the files that --cpp writes for module NAME
    generate.py --messages DIR [--hand-kept DIR]... SCHEMA...
    generate.py --list-messages [--line FILE]... SCHEMA...   the files that --messages writes

--cpp writes each module's C++ into DIR/<module>/, each file only when its text changed.
--messages writes the engine messages of each module whose members post (engine_message) into one
header under DIR, only when its text changed, and the typed header of each line table (--line, the
hand-kept messages, actions and relations of a module's nodes: schemagen/line.py); --hand-kept names a folder of hand-written headers,
any of which keeping one of these messages (or a table's message or action) by hand again fails the run.
"""

from __future__ import annotations

import argparse
import os
import sys

sys.dont_write_bytecode = True  # no caches in the source tree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from schemagen.diagnostics import Diagnostics  # noqa: E402
from schemagen.dump import dump  # noqa: E402
from schemagen.decide import decide_messages, decide_module, messages_name, output_names  # noqa: E402
from schemagen.handkept import hand_kept, hand_typed  # noqa: E402
from schemagen.line import line_held, line_names, print_line, read_line, resolve_line  # noqa: E402
from schemagen.reader import read_file  # noqa: E402
from schemagen.resolve import resolve  # noqa: E402
from schemagen.templates import messages_header, print_module  # noqa: E402


def read_text(path):
    """The file's text, or None after saying why it cannot be read."""
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        print(f"{path}: error: cannot read: {e.strerror}", file=sys.stderr)
        return None


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("schemas", nargs="+", metavar="SCHEMA", help="the data files of the modules")
    parser.add_argument("--dump", metavar="FILE", help="write the resolved schema as JSON (- for standard output)")
    parser.add_argument(
        "--handwritten",
        action="append",
        default=[],
        metavar="MODULE=DIR",
        help="the folder of a module's hand-written classes, where the generated code finds their headers",
    )
    parser.add_argument(
        "--include-dir",
        action="append",
        default=[],
        metavar="DIR",
        help="a folder that hand-written headers are included relative to (by default, each folder's parent)",
    )
    parser.add_argument("--cpp", metavar="DIR", help="write the C++ of the modules into DIR")
    parser.add_argument("--module", action="append", metavar="NAME", help="with --cpp: only this module")
    parser.add_argument("--list-outputs", metavar="NAME", help="print the files that --cpp writes for a module")
    parser.add_argument("--messages", metavar="DIR", help="write each module's engine message header under DIR")
    parser.add_argument("--list-messages", action="store_true", help="print the files that --messages writes")
    parser.add_argument(
        "--hand-kept",
        action="append",
        default=[],
        metavar="DIR",
        help="with --messages: a folder of hand-written headers that must not keep a message of the schema",
    )
    parser.add_argument(
        "--line",
        action="append",
        default=[],
        metavar="FILE",
        help="with --messages or --list-messages: a module's table of the messages and actions of its nodes",
    )
    args = parser.parse_args(argv)

    diagnostics = Diagnostics()
    files = []
    for path in args.schemas:
        text = read_text(path)
        if text is None:
            return 2
        files.append(read_file(path, text, diagnostics))
    handwritten = {}
    for item in args.handwritten:
        module, sep, folder = item.partition("=")
        if not sep or not module or not folder:
            print(f"error: --handwritten takes MODULE=DIR, not {item}", file=sys.stderr)
            return 2
        handwritten[module] = folder
    schema = resolve(files, diagnostics, handwritten, args.include_dir)
    lines = []
    for path in args.line:
        text = read_text(path)
        if text is None:
            return 2
        lines.append(read_line(path, text, diagnostics))
    if not diagnostics:
        resolve_line(lines, schema, diagnostics)
    if diagnostics:
        for item in diagnostics.sorted(args.schemas):
            print(item, file=sys.stderr)
        return 1
    if args.list_outputs is not None:
        module = next((m for m in schema.modules if m.name == args.list_outputs), None)
        if module is None:
            print(f"error: no module {args.list_outputs} in the data given", file=sys.stderr)
            return 2
        sys.stdout.write("".join(name + "\n" for name in output_names(module)))
        return 0
    if args.list_messages:
        sys.stdout.write("".join(messages_name(m) + "\n" for m in schema.modules if decide_messages(m, "") is not None))
        sys.stdout.write("".join(name + "\n" for line in lines for name in line_names(line)))
        return 0
    if args.messages is not None:
        errors = hand_kept(schema, args.hand_kept, line_held(lines))
        # One error a place: the schema's or table's name says more than the hand-typed number.
        places = {error.split(": error:", 1)[0] for error in errors}
        errors += [
            error
            for error in hand_typed(args.hand_kept)
            if error.split(": error:", 1)[0] not in places
        ]
        for error in errors:
            print(error, file=sys.stderr)
        if errors:
            return 1
        for module in schema.modules:
            facts = decide_messages(module, os.path.basename(module.path))
            if facts is not None:
                output = messages_header(facts)
                path = os.path.join(args.messages, output.path)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                write_if_changed(path, output.text)
        written: dict[str, set[str]] = {}
        for line in lines:
            for name, text in print_line(line):
                path = os.path.join(args.messages, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                write_if_changed(path, text)
                written.setdefault(os.path.dirname(path), set()).add(os.path.basename(path))
        for folder, names in written.items():
            remove_stale(folder, names)
    if args.cpp is not None:
        for module in schema.modules:
            if args.module and module.name not in args.module:
                continue
            outputs = print_module(decide_module(module, os.path.basename(module.path)))
            for output in outputs:
                path = os.path.join(args.cpp, output.path)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                write_if_changed(path, output.text)
            remove_stale(os.path.join(args.cpp, module.name), {os.path.basename(o.path) for o in outputs})
    if args.dump is not None:
        text = dump(schema)
        if args.dump == "-":
            sys.stdout.write(text)
        else:
            write_if_changed(args.dump, text)
    return 0


def remove_stale(folder: str, names: set[str]) -> None:
    """Files of an earlier run that the schema no longer gives (a class now written by hand, a
    class removed) would shadow what stands in their place: they go."""
    for name in os.listdir(folder):
        if name.endswith((".h", ".cpp")) and name not in names:
            os.remove(os.path.join(folder, name))


def write_if_changed(path: str, text: str) -> None:
    """Leaves an unchanged file alone, so that nothing that depends on it rebuilds."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

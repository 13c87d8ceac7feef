"""The check that no engine message the schema holds is kept by hand as well: a constant or
enumerator in a hand-written header whose name is that of a posting member (alone, after its class's
name, or with "Message" appended) and whose value is the member's message, or any number built with
generated(), is an error at its file and line. A data member's default value (`std::int32_t time =
0;` in a struct) is no message number: a definition ended by ";" counts only when it is const."""

from __future__ import annotations

import os
import re

from .resolve import Schema

HEADER_SUFFIXES = (".h", ".hpp")
# NAME = 12, NAME = 0x4000034A, NAME = generated(852): constants and enumerators alike.
DEFINITION = re.compile(
    r"\b([A-Za-z_]\w*)\s*=\s*(?:generated\s*\(\s*(\d+)\s*\)|(0[xX][0-9a-fA-F]+|\d+))\s*[,;]"
)
GENERATED_BASE = 0x40000000
# The words of the statement before a definition ended by ";": from the end of the previous
# statement, block opening or closing.
STATEMENT_START = re.compile(r"[;{}]")
CONSTANT = re.compile(r"\b(?:constexpr|const)\b")


def _key(name: str) -> str:
    return name.replace("_", "").lower()


def schema_messages(schema: Schema) -> dict[tuple[str, int], str]:
    """(name key, message) -> "class.member" of every posting member."""
    held = {}
    for module in schema.modules:
        for cls in module.classes:
            for m in cls.members:
                if m.engine_message is None or m.redeclares is not None:
                    continue
                where = f"{cls.name}.{m.name}"
                for name in (m.name, cls.name + m.name, m.name + "message", cls.name + m.name + "message"):
                    held[(_key(name), m.engine_message)] = where
    return held


def _constant(text: str, at: int) -> bool:
    """Whether the statement that a definition at `at` belongs to declares a constant."""
    start = max((m.end() for m in STATEMENT_START.finditer(text, 0, at)), default=0)
    return CONSTANT.search(text, start, at) is not None


def _headers(folders: list[str]):
    for folder in folders:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(HEADER_SUFFIXES):
                    yield os.path.join(root, name)


def hand_kept(schema: Schema, folders: list[str]) -> list[str]:
    """The errors of the hand-written headers under the folders, each with its file and line."""
    held = schema_messages(schema)
    errors = []
    for path in _headers(folders):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for match in DEFINITION.finditer(text):
            name, member_id, number = match.groups()
            if match.group(0).endswith(";") and not _constant(text, match.start()):
                continue
            line = text.count("\n", 0, match.start()) + 1
            if member_id is not None:
                errors.append(
                    f"{path}:{line}: error: {name} = generated({member_id}): a generated hook's message comes "
                    f"from the schema (engine_message), in the generated message header"
                )
                continue
            where = held.get((_key(name), int(number, 0)))
            if where is not None:
                errors.append(
                    f"{path}:{line}: error: {name} = {number} is the engine_message of \"{where}\" in the schema: "
                    f"use the generated message header"
                )
    return errors

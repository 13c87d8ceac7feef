"""The check that no engine message the schema holds is kept by hand as well: a constant or
enumerator in a hand-written header whose name is that of a posting member (alone, after its class's
name, or with "Message" appended) and whose value is the member's message, or any number built with
generated(), is an error at its file and line. Only declarations of messages count: a definition ended
by ";" only when it is const (a data member's default value, `std::int32_t time = 0;` in a struct, is
no message number), an enumerator only in an enumeration of messages: one whose name holds
"Message", or any enumeration of a "...Messages.h" header (a click's kind `accent = 1` is no
message)."""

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
# The head of an enumeration: "enum", "enum class" or "enum struct", then its name, if any.
ENUMERATION = re.compile(r"\benum\b(?:\s+(?:class|struct)\b)?\s*(\w*)")
MESSAGES_HEADER = re.compile(r"Messages\.(?:h|hpp)$")


def _key(name: str) -> str:
    return name.replace("_", "").lower()


def schema_messages(schema: Schema) -> dict[tuple[str, int], str]:
    """(name key, message) -> "class.member" of every posting member, re-declarations with a message of
    their own included."""
    held = {}
    for module in schema.modules:
        for cls in module.classes:
            for m in cls.members:
                if m.engine_message is None:
                    continue
                where = f"{cls.name}.{m.name}"
                for name in (m.name, cls.name + m.name, m.name + "message", cls.name + m.name + "message"):
                    held[(_key(name), m.engine_message)] = where
    return held


def _constant(text: str, at: int) -> bool:
    """Whether the statement that a definition at `at` belongs to declares a constant."""
    start = max((m.end() for m in STATEMENT_START.finditer(text, 0, at)), default=0)
    return CONSTANT.search(text, start, at) is not None


def _enclosing_block(text: str, at: int) -> int:
    """The position of the "{" of the innermost block around `at`, or -1 at file scope."""
    depth = 0
    for i in range(at - 1, -1, -1):
        c = text[i]
        if c == "}":
            depth += 1
        elif c == "{":
            if depth == 0:
                return i
            depth -= 1
    return -1


def _enumeration(text: str, at: int) -> str | None:
    """The name of the enumeration a definition at `at` is an enumerator of ("" when unnamed), or
    None when it is no enumerator."""
    brace = _enclosing_block(text, at)
    if brace < 0:
        return None
    start = max((m.end() for m in STATEMENT_START.finditer(text, 0, brace)), default=0)
    head = ENUMERATION.search(text, start, brace)
    return head.group(1) if head else None


def _declares_message(text: str, at: int, ended: str, messages_header: bool) -> bool:
    if ended == ";":
        return _constant(text, at)
    enumeration = _enumeration(text, at)
    return enumeration is not None and (messages_header or "Message" in enumeration or "Action" in enumeration)


def _headers(folders: list[str]):
    for folder in folders:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(HEADER_SUFFIXES):
                    yield os.path.join(root, name)


def hand_kept(schema: Schema, folders: list[str], table: dict[tuple[str, int], str] | None = None) -> list[str]:
    """The errors of the hand-written headers under the folders, each with its file and line; `table`
    holds the messages and actions of the line tables (line_held), which no header keeps again either."""
    held = schema_messages(schema)
    table = table or {}
    errors = []
    for path in _headers(folders):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        messages_header = MESSAGES_HEADER.search(os.path.basename(path)) is not None
        for match in DEFINITION.finditer(text):
            name, member_id, number = match.groups()
            if not _declares_message(text, match.start(), match.group(0)[-1], messages_header):
                continue
            line = text.count("\n", 0, match.start()) + 1
            if member_id is not None:
                errors.append(
                    f"{path}:{line}: error: {name} = generated({member_id}): a generated hook's message comes "
                    f"from the schema (engine_message), in the generated message header"
                )
                continue
            kept = table.get((_key(name), int(number, 0)))
            if kept is not None:
                errors.append(
                    f"{path}:{line}: error: {name} = {number} is the {kept} of the line table: use the generated "
                    f"line header"
                )
                continue
            where = held.get((_key(name), int(number, 0)))
            if where is not None:
                errors.append(
                    f"{path}:{line}: error: {name} = {number} is the engine_message of \"{where}\" in the schema: "
                    f"use the generated message header"
                )
    return errors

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


# The check that no message id, action code or relation number is typed by hand, and that the
# hand-written halves use the generated line rather than the raw records. The framework of the line
# (the argument records' typed access, the object's posting hooks, the command queue) is named here,
# in one place, by the end of its path; the generated headers are not under the scanned folders.
FRAMEWORK = (
    "engine/mirror/LineArguments.h",
    "engine/mirror/EngineCommandQueue.h",
    "engine/mirror/EngineCommandQueue.cpp",
    "engine/mirror/EngineObjectNode.h",
    "engine/mirror/EngineObjectNode.cpp",
    "model/handwritten/kavel_core/EngineObject.h",
    "model/handwritten/kavel_core/EngineObject.cpp",
)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp")
# A name that says it is a message id, an action code or a relation number.
ID_NAME = re.compile(r"(?:Message|Action|Relation)$")
NUMBER = re.compile(r"^(?:0[xX][0-9a-fA-F]+|\d+)$")
# A post of a raw record: the id is the first value (the object's posts, the relation hooks) or the
# second (a queue's action post, after its target).
FIRST_IS_ID = re.compile(
    r"\b(postAttributeChange|storeAndPost|storeAndPostAlways|postChildInserted|postChildRemoved|"
    r"postRelationCleared)\s*\(\s*([\w:]+)\s*[,)]"
)
SECOND_IS_ID = re.compile(r"\b(postAction)\s*\(\s*[^,()]+,\s*([\w:]+)\s*[,)]")
# A message or action handler, whose record the generated dispatch reads.
HANDLER = re.compile(
    r"\b(?:(\w+)::)?(applyAttribute|planMessage|handleEngineAction)\s*\([^;{}()]*\)\s*"
    r"(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?(?:final\s*)?\{"
)
# A read by place and tag: a record's own accessors, or the small first-value readers that the
# handlers once had (int32Argument(arguments, fallback), ...), which come back under no other name.
READ = re.compile(
    r"(?:(?:\.|->)\s*(tag|boolAt|int32At|int64At|floatAt|doubleAt|ownedObjectAt|nodeRefAt|pointerAt|takeString)"
    r"|(?<![\w.>])(argumentIs|int32Argument|doubleArgument|boolArgument|nodeArgument))\s*\("
)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def _framework(path: str) -> bool:
    norm = path.replace(os.sep, "/")
    return any(norm == f or norm.endswith("/" + f) for f in FRAMEWORK)


def _test_file(path: str) -> bool:
    name = os.path.basename(path)
    return name.endswith("_test.cpp") or "TestSupport" in name or "/testsupport/" in path.replace(os.sep, "/")


def _sources(folders: list[str]):
    for folder in folders:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(root, name)
                if name.endswith(SOURCE_SUFFIXES) and not _test_file(path) and not _framework(path):
                    yield path


def _blank_comments(text: str) -> str:
    """The text with its comments blanked, lines kept."""
    return COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def _body_end(text: str, brace: int) -> int:
    depth = 0
    for i in range(brace, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    return len(text)


def hand_typed(folders: list[str]) -> list[str]:
    """The errors of the hand-written sources under the folders (tests and the line's framework
    aside), each at its file and line: a constant or enumerator named ...Message, ...Action or
    ...Relation (or any enumerator of a ...Messages.h header) with a number; a raw post with a number
    or such a constant for its id; a message or action handler that reads its record by place and
    tag."""
    found = []  # (path, line, name, message)
    texts = {}
    constants: set[str] = set()
    for path in _sources(folders):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = _blank_comments(f.read())
        texts[path] = text
        messages_header = MESSAGES_HEADER.search(os.path.basename(path)) is not None
        for match in DEFINITION.finditer(text):
            name, member_id, number = match.groups()
            if number is None:
                continue
            ended = match.group(0)[-1]
            if ended == ";":
                declares = ID_NAME.search(name) is not None and _constant(text, match.start())
            else:
                enumeration = _enumeration(text, match.start())
                declares = enumeration is not None and (messages_header or ID_NAME.search(name) is not None)
            if not declares:
                continue
            constants.add(name)
            found.append((path, match.start(), name,
                          f"{name} = {number} is typed by hand: declare it in its class's line table "
                          f"(model/schema/<module>.line) and use the generated line header"))
    for path, text in texts.items():
        for pattern in (FIRST_IS_ID, SECOND_IS_ID):
            for match in pattern.finditer(text):
                function, value = match.groups()
                last = value.split("::")[-1]
                if NUMBER.match(value) or last in constants:
                    found.append((path, match.start(), f"{function}({value}",
                                  f"{function}({value}, ...) posts a raw record with a hand-typed id: use the "
                                  f"generated post of the line header"))
        for match in HANDLER.finditer(text):
            owner, function = match.groups()
            end = _body_end(text, match.end() - 1)
            read = READ.search(text, match.end(), end)
            if read is not None:
                name = f"{owner}::{function}" if owner else function
                how = read.group(1) or read.group(2)
                found.append((path, read.start(), name,
                              f"{name} reads its record by place and tag ({how}): handle it through the "
                              f"generated Messages or Actions interface and its dispatch"))
    errors = []
    for path, at, name, message in found:
        line = texts[path].count("\n", 0, at) + 1
        errors.append(f"{path}:{line}: error: {message}")
    return errors

"""The line between the model's objects and their engine nodes: the messages that the model posts to
a node, beside those of the schema's members (engine_message), the actions that a node posts back
and the relations of its child commands, each declared once in a module's tables
(model/schema/<module>.line, or model/schema/<module>.<area>.line for a part of a module), read and
checked here against the schema and printed as one typed header per class: the ids, a handler
interface with its dispatch for each side, and the typed posts that pack the values into the
engine's argument records.

    # comments run from "#" to the end of the line
    line kavel_core                       the module whose classes the blocks name
    node value_atom                       the messages, actions and relations of one class's node
                                          (a plain object's, such as a value type's: what it posts to
                                          the node of the object that holds it)
      member has_track_automation         a posting member of the class (the schema gives id and type)
      message value 2 (value double|int32|bool, assigning_preset bool=false)
      message finished_adjusting 16 ()
      action manual_override 13 (on bool)
      relation modulation_mappings 0

A parameter type is bool, int32, int64, float, double, node (another object's engine node),
engine_node (an engine node of any kind, such as a clip or slot the sequencers hold), object
(an engine::OwnedObject that the record owns), pointer (not owned), string or block (a line::Block
of values of any length, model to node only); a string or a block comes to its handler by reference,
to keep by swapping in the one held, which goes back with the record. `a|b` makes one parameter of
several types (one handler each, the ones a class does not take dropped), `=value` a trailing
parameter that may be missing (a value of another type reads as missing too).
"""

from __future__ import annotations

import os
import re
from dataclasses import dataclass, field

from .diagnostics import Diagnostics, Location
from .resolve import Schema
from .schema import lower_camel, upper_camel

TYPES = {
    "bool": "bool",
    "int32": "std::int32_t",
    "int64": "std::int64_t",
    "float": "float",
    "double": "double",
    "node": "::kvl::mirror::EngineObjectNode*",
    "engine_node": "engine::EngineNode*",
    "object": "engine::OwnedObject*",
    "pointer": "void*",
    "string": "base::core::String",
    "block": "line::Block",
}
# What a handler takes a value as where that is not the posted type: one the record owns comes by
# reference, so that the handler may keep it and give back its own.
HANDLER_TYPES = {"string": "base::core::String&", "block": "line::Block&"}
DEFAULTS = {"bool": re.compile(r"^(true|false)$"), "int32": re.compile(r"^-?\d+$"), "int64": re.compile(r"^-?\d+$"),
            "float": re.compile(r"^-?\d+(\.\d+)?$"), "double": re.compile(r"^-?\d+(\.\d+)?$")}
# What a schema member's message carries: an int32 widened unless it posts the int32, an enumeration
# value as the int64 of its ordinal.
MEMBER_TYPES = {"bool": "bool", "int32": "int64", "int64": "int64", "enum": "int64", "float": "float", "double": "double"}
NAME = re.compile(r"^[a-z][a-z0-9_]*$")
ITEM = re.compile(r"^(member|message|action|relation)\s+(\S+)(?:\s+(\S+))?\s*(.*)$")


@dataclass
class Param:
    name: str
    types: list[str]
    default: str | None = None


@dataclass
class Entry:
    kind: str  # member, message, action, relation
    name: str
    id: int
    params: list[Param]
    location: Location


@dataclass
class Node:
    name: str
    location: Location
    entries: list[Entry] = field(default_factory=list)
    cls: object = None


@dataclass
class LineFile:
    path: str
    module: str | None
    nodes: list[Node] = field(default_factory=list)
    namespace: str = ""


def _params(text: str, location: Location, diagnostics: Diagnostics) -> list[Param] | None:
    text = text.strip()
    if not (text.startswith("(") and text.endswith(")")):
        diagnostics.error(location, f'expected "(<name> <type>, ...)", got "{text}"')
        return None
    inner = text[1:-1].strip()
    params = []
    if not inner:
        return params
    for part in inner.split(","):
        words = part.split()
        if len(words) != 2 or not NAME.match(words[0]):
            diagnostics.error(location, f'a parameter is "<name> <type>", not "{part.strip()}"')
            return None
        kind, _, default = words[1].partition("=")
        types = kind.split("|")
        for t in types:
            if t not in TYPES:
                diagnostics.error(location, f'unknown parameter type "{t}" (one of {", ".join(TYPES)})')
                return None
        if default:
            if len(types) != 1 or types[0] not in DEFAULTS or not DEFAULTS[types[0]].match(default):
                diagnostics.error(location, f'"{words[1]}": only one bool or number type takes a default of its kind')
                return None
        elif params and params[-1].default is not None:
            diagnostics.error(location, f'"{words[0]}" follows a parameter with a default: give it one too')
            return None
        params.append(Param(words[0], types, default or None))
    if sum(len(p.types) > 1 for p in params) > 1:
        diagnostics.error(location, "only one parameter may take several types")
        return None
    return params


def read_line(path: str, text: str, diagnostics: Diagnostics) -> LineFile:
    result = LineFile(path, None)
    node: Node | None = None
    for number, raw in enumerate(text.splitlines(), 1):
        location = Location(path, number)
        line = raw.split("#", 1)[0].rstrip()
        if not line.strip():
            continue
        if "\t" in raw:
            diagnostics.error(location, "tabs are refused: indent with spaces")
            continue
        words = line.split()
        if not line.startswith(" "):
            if words[0] == "line" and len(words) == 2 and result.module is None:
                result.module = words[1]
            elif words[0] == "node" and len(words) == 2 and NAME.match(words[1]):
                node = Node(words[1], location)
                result.nodes.append(node)
            else:
                diagnostics.error(location, f'expected "line <module>" first, then "node <class>" blocks, got "{line}"')
            continue
        if node is None:
            diagnostics.error(location, "an indented line outside a node block")
            continue
        item = ITEM.match(line.strip())
        if not item or not NAME.match(item.group(2)):
            diagnostics.error(location, f'expected "member|message|action|relation <name> ...", got "{line.strip()}"')
            continue
        kind, name, number_text, rest = item.groups()
        if kind == "member":
            if number_text or rest:
                diagnostics.error(location, "a member line names the member only: the schema gives its message")
                continue
            node.entries.append(Entry(kind, name, -1, [], location))
            continue
        try:
            value = int(number_text or "", 0)
        except ValueError:
            diagnostics.error(location, f'{kind} "{name}" needs its number')
            continue
        if kind == "relation":
            if rest:
                diagnostics.error(location, "a relation carries no values")
                continue
            node.entries.append(Entry(kind, name, value, [], location))
            continue
        params = _params(rest, location, diagnostics)
        if params is not None and kind == "action" and any("block" in p.types for p in params):
            diagnostics.error(location, "a block travels from the model to a node only: no action carries one")
            continue
        if params is not None:
            node.entries.append(Entry(kind, name, value, params, location))
    if result.module is None:
        diagnostics.error(Location(path, 1), 'the file starts with "line <module>"')
    return result


def resolve_line(lines: list[LineFile], schema: Schema, diagnostics: Diagnostics) -> None:
    """Links each block to its class and each member line to its schema member; checks the names
    and numbers."""
    modules = {m.name: m for m in schema.modules}
    classes = {c.name: c for m in schema.modules for c in m.classes}
    # A module may keep its blocks in several tables: a class has one block over all of them.
    blocks_of: dict[str, dict[str, list[Node]]] = {}
    for line in lines:
        module = modules.get(line.module)
        if module is None:
            diagnostics.error(Location(line.path, 1), f'no module "{line.module}" in the schema')
            continue
        line.namespace = module.namespace
        own = {c.name: c for c in module.classes}
        names = blocks_of.setdefault(line.module, {})
        for node in line.nodes:
            node.cls = own.get(node.name)
            if node.cls is None:
                where = " (a class of another module)" if node.name in classes else ""
                diagnostics.error(node.location, f'no class "{node.name}" in module {line.module}{where}')
                continue
            first = names.setdefault(node.name, [node])[0]
            if first is not node:
                diagnostics.error(node.location, f'a second block for "{node.name}" (the first is at {first.location})')
                names[node.name].append(node)
            ids: dict[tuple[str, int], str] = {}
            entry_names: set[tuple[str, str]] = set()
            members = {m.name: m for m in node.cls.members}
            for entry in node.entries:
                if entry.kind == "member":
                    member = members.get(entry.name)
                    if member is None or member.engine_message is None:
                        diagnostics.error(
                            entry.location, f'"{node.name}" has no member "{entry.name}" that posts (engine_message)'
                        )
                        continue
                    entry.id = member.engine_message
                    kind = "int32" if member.posts_int32 else MEMBER_TYPES.get(member.kind)
                    if kind is None:
                        diagnostics.error(entry.location, f'a {member.kind} member carries no value a node reads')
                        continue
                    entry.params = [Param("value", [kind])]
                group = "message" if entry.kind == "member" else entry.kind
                if (group, entry.name) in entry_names:
                    diagnostics.error(entry.location, f'a second {group} "{entry.name}" of "{node.name}"')
                entry_names.add((group, entry.name))
                other = ids.get((group, entry.id))
                if other is not None:
                    diagnostics.error(entry.location, f'{group} {entry.id} of "{node.name}" is "{other}" already')
                ids[(group, entry.id)] = entry.name
    # A message id that a class's node shares with one of an ancestor's block reaches only one of them.
    for blocks in blocks_of.values():
        for node in (n for same in blocks.values() for n in same):
            # (is a message, id) -> the first entry of an ancestor's block
            above: dict[tuple[bool, int], tuple[Entry, str]] = {}
            for ancestor in node.cls.chain()[:-1]:
                for block in blocks.get(ancestor.name, []):
                    for e in block.entries:
                        if e.kind != "relation":
                            above.setdefault((e.kind != "action", e.id), (e, ancestor.name))
            for e in node.entries:
                clash = above.get((e.kind != "action", e.id)) if e.kind != "relation" else None
                if clash is not None:
                    diagnostics.error(
                        e.location, f'{e.kind} {e.id} of "{node.name}" is "{clash[0].name}" of "{clash[1]}" already'
                    )


def line_name(module_name: str, class_name: str) -> str:
    """The header of one class's block, so that a change to one block rebuilds only its readers."""
    return f"engine/mirror/messages/{module_name}/{upper_camel(class_name)}Line.h"


def line_names(line: LineFile) -> list[str]:
    return [line_name(line.module, node.name) for node in line.nodes]


def _cpp_params(params: list[Param], choice: dict[int, str], defaults: bool, handler: bool = False) -> str:
    out = []
    for i, p in enumerate(params):
        kind = choice.get(i, p.types[0])
        t = HANDLER_TYPES.get(kind, TYPES[kind]) if handler else TYPES[kind]
        d = f" = {p.default}" if defaults and p.default is not None else ""
        out.append(f"{t} {lower_camel(p.name)}{d}")
    return ", ".join(out)


def _variants(params: list[Param]) -> list[dict[int, str]]:
    for i, p in enumerate(params):
        if len(p.types) > 1:
            return [{i: t} for t in p.types]
    return [{}]


def _stem(entry: Entry) -> str:
    return upper_camel(entry.name)


def _reads(entry: Entry, choice: dict[int, str]) -> tuple[str, str]:
    """The condition that the record fits the variant and the handler's arguments."""
    fits = []
    values = []
    for i, p in enumerate(entry.params):
        t = TYPES[choice.get(i, p.types[0])]
        if p.default is not None:
            values.append(f"line::valueOr<{t}>(arguments, {i}, {p.default})")
        else:
            fits.append(f"line::holds<{t}>(arguments, {i})")
            values.append(f"line::valueAt<{t}>(*arguments, {i})")
    return " && ".join(fits) or "true", ", ".join(values)


def _dispatch(kind: str, interface: str, entries: list[Entry]) -> str:
    cases = []
    for e in entries:
        variants = _variants(e.params)
        body = []
        for choice in variants:
            fits, values = _reads(e, choice)
            call = f"handler.on{_stem(e)}({values});"
            if fits == "true":
                body.append(f"        {call}\n")
            else:
                body.append(f"        {'if' if not body else 'else if'} ({fits})\n            {call}\n")
        cases.append(f"    case {kind}::{lower_camel(e.name)}:\n{''.join(body)}        return true;\n")
    return (
        f"inline bool dispatch{upper_camel(kind)}({interface}& handler, std::int32_t id, "
        f"[[maybe_unused]] engine::Arguments* arguments)\n{{\n    switch (id) {{\n{''.join(cases)}"
        f"    default:\n        return false;\n    }}\n}}\n"
    )


def _interface(name: str, what: str, entries: list[Entry]) -> str:
    rows = []
    for e in entries:
        variants = _variants(e.params)
        several = len(variants) > 1
        for choice in variants:
            if several:
                # A type the class does not take: dropped.
                unnamed = ", ".join(
                    HANDLER_TYPES.get(k, TYPES[k]) for k in (choice.get(i, p.types[0]) for i, p in enumerate(e.params))
                )
                rows.append(f"    virtual void on{_stem(e)}({unnamed}) {{}}\n")
            else:
                rows.append(f"    virtual void on{_stem(e)}({_cpp_params(e.params, choice, False, True)}) = 0;\n")
    return (
        f"// {what}\nclass {name}\n{{\npublic:\n{''.join(rows)}\nprotected:\n"
        f"    ~{name}() = default;\n}};\n"
    )


def _posts(entries: list[Entry]) -> str:
    out = []
    for e in entries:
        for choice in _variants(e.params):
            params = _cpp_params(e.params, choice, True)
            # A block moves into the record.
            values = ", ".join(
                f"std::move({lower_camel(p.name)})" if choice.get(i, p.types[0]) == "block" else lower_camel(p.name)
                for i, p in enumerate(e.params)
            )
            sep = ", " if params else ""
            if e.kind in ("member", "message"):
                out.append(
                    f"template <class Object> void post{_stem(e)}(Object& object{sep}{params})\n{{\n"
                    f"    if (object.engineNodeIfCreated())\n"
                    f"        object.postAttributeChange(message::{lower_camel(e.name)}, line::pack({values}));\n}}\n"
                )
            else:
                out.append(
                    f"template <class Queue, class Target>\nbool post{_stem(e)}(Queue& queue, Target* target{sep}{params}) noexcept\n{{\n"
                    f"    return queue.postAction(target, action::{lower_camel(e.name)}{sep}{values});\n}}\n"
                )
    return "".join(out)


def _core_names(text: str, namespace: str) -> str:
    """The header of a module outside kvl::core, whose own line:: namespace hides the core's, names
    the argument helpers and the node type by their full names."""
    if namespace == "kvl::core":
        return text
    text = re.sub(r"\bline::(holds|valueAt|valueOr|pack|Block)\b", r"::kvl::core::line::\1", text)
    return re.sub(r"(?<![:\w])EngineObjectNode\*", "::kvl::mirror::EngineObjectNode*", text)


def print_line(line: LineFile) -> list[tuple[str, str]]:
    """(path, text) of the header of each block of the table."""
    banner = f"// Generated by model/generator from model/schema/{os.path.basename(line.path)}: do not edit.\n"
    headers = []
    for node in line.nodes:
        messages = [e for e in node.entries if e.kind in ("member", "message")]
        actions = [e for e in node.entries if e.kind == "action"]
        relations = [e for e in node.entries if e.kind == "relation"]
        text = f"namespace line::{node.name} {{\n\n"

        def ids(kind: str, entries: list[Entry]) -> str:
            rows = "".join(
                f"constexpr std::int32_t {lower_camel(e.name)} = {e.id};"
                + (" // the schema's\n" if e.kind == "member" else "\n")
                for e in entries
            )
            return f"namespace {kind} {{\n{rows}}} // namespace {kind}\n"

        if messages:
            text += ids("message", messages) + "\n"
            text += _interface("Messages", f"What the node of a {node.name} receives: a handler for each message.", messages) + "\n"
            text += "// Hands message `id` to its handler with its values: true when the id is one of these messages\n"
            text += "// (a record whose values do not fit is dropped), false for any other.\n"
            text += _dispatch("message", "Messages", messages) + "\n"
            # A member posts through the generated class on each change; its post here serves a
            # hand-written half that sends a value of its own making (an index for the value).
            text += f"// The model's posts to the node of a {node.name} (nothing while the object has none).\n"
            text += _posts(messages) + "\n"
        if actions:
            text += ids("action", actions) + "\n"
            text += _interface("Actions", f"What a {node.name} runs for its node: a handler for each action.", actions) + "\n"
            text += "// Hands action `code` to its handler with its values: true when the code is one of these actions\n"
            text += "// (a record whose values do not fit is dropped), false for any other.\n"
            text += _dispatch("action", "Actions", actions).replace("std::int32_t id", "std::int32_t code").replace("switch (id)", "switch (code)") + "\n"
            text += f"// The node's posts to its {node.name} (pooled: false when the action was dropped).\n"
            text += _posts(actions) + "\n"
        if relations:
            text += ids("relation", relations) + "\n"
        text += f"}} // namespace line::{node.name}\n"
        text = _core_names(text, line.namespace)
        headers.append(
            (
                line_name(line.module, node.name),
                f"""{banner}#pragma once
// The messages between a {node.name} of module {line.module} and its engine node, with their typed
// values: the ids, the node's handler interface and its dispatch, the model's posts; the actions the
// node posts back, with the object's handler interface and its dispatch; the relations of its child
// commands.

#include "engine/mirror/LineArguments.h"

#include <cstdint>

namespace {line.namespace} {{

{text}
}} // namespace {line.namespace}
""",
            )
        )
    return headers


def line_held(lines: list[LineFile]) -> dict[tuple[str, int], str]:
    """(name key, number) -> "class.kind name" of every table message and action, for the check of
    hand-written headers."""
    held = {}
    for line in lines:
        for node in line.nodes:
            for e in node.entries:
                if e.kind not in ("message", "action"):
                    continue
                where = f"{node.name} {e.kind} {e.name}"
                for name in (e.name, e.name + e.kind, node.name + e.name, node.name + e.name + e.kind):
                    held[(name.replace("_", "").lower(), e.id)] = where
    return held

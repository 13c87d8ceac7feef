"""Reads one schema file into declarations, checking what one line can tell on its own.

The format is described in model/schema/README.md. Names of other classes and enumerations stay
names here; resolve.py links them.
"""

from __future__ import annotations

import re
from dataclasses import dataclass, field

from .diagnostics import Diagnostics, Location, suggestion
from .lexer import LexError, Token, tokenize

NAME = re.compile(r"[A-Za-z][A-Za-z0-9]*(_[A-Za-z0-9]+)*")
REFERENCE = re.compile(rf"({NAME.pattern}\.)?{NAME.pattern}")
CPP_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
INTEGER = re.compile(r"-?(0x[0-9A-Fa-f]+|[0-9]+)")
REAL = re.compile(r"[-+]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][-+]?[0-9]+)?|[-+]?(nan|inf)")

INT32 = (-(2**31), 2**31 - 1)
INT64 = (-(2**63), 2**63 - 1)
FLOAT_MAX = 3.4028234663852886e38

SCALAR_KINDS = ("bool", "int32", "int64", "float", "double", "string", "uuid")
ARRAY_ELEMENTS = ("bool", "byte", "int16", "int32", "int64", "float", "double", "string")
RELATIONSHIP_KINDS = ("weak", "shared", "strong")
DIRECTIONS = ("to_application", "from_application")
ATTRIBUTE_KINDS = frozenset(SCALAR_KINDS) | {"enum", "array"}
RELATIONSHIP_MEMBER_KINDS = frozenset({"one_to_one", "movable_one_to_one", "one_to_many"})
PROPERTY_KINDS = ATTRIBUTE_KINDS | RELATIONSHIP_MEMBER_KINDS
ALL_KINDS = PROPERTY_KINDS | {"operation"}
TYPE_WORDS = (
    list(SCALAR_KINDS)
    + [e + "[]" for e in ARRAY_ELEMENTS]
    + ["enum", "one_to_one", "movable_one_to_one", "one_to_many", "operation"]
)

# Member options: the kinds each applies to, and whether it takes a value (key=value) or is a word.
MEMBER_OPTIONS: dict[str, tuple[frozenset, bool]] = {
    "default": (ATTRIBUTE_KINDS - {"uuid", "array"}, True),
    "min": (frozenset({"int32", "int64", "double"}), True),
    "max": (frozenset({"int32", "int64", "double"}), True),
    "flags": (PROPERTY_KINDS, True),
    "flags_answer": (PROPERTY_KINDS, True),
    "not_reducible": (ATTRIBUTE_KINDS, False),
    "read_only": (ATTRIBUTE_KINDS, False),
    "fixed": (ATTRIBUTE_KINDS, False),
    "engine_only": (ATTRIBUTE_KINDS, False),
    "setter": (frozenset({"int32", "int64", "float", "double", "string", "enum", "uuid"}), False),
    "recorded_setter": (ATTRIBUTE_KINDS, False),
    "engine_message": (ATTRIBUTE_KINDS, True),
    "always_post": (ATTRIBUTE_KINDS, False),
    "posts_int32": (frozenset({"int32"}), False),
    "delay_frames": (frozenset({"int32"}), False),
    "engine_hook": (PROPERTY_KINDS, False),
    "stored": (frozenset({"int32"}), True),
    "nullable": (frozenset({"one_to_one"}), False),
    "settable": (frozenset({"one_to_one", "movable_one_to_one"}), False),
    "applied_only": (frozenset({"one_to_one", "movable_one_to_one"}), False),
    "recorded_only": (frozenset({"one_to_one", "movable_one_to_one"}), False),
    "element": (RELATIONSHIP_MEMBER_KINDS, True),
    "count": (frozenset({"one_to_many"}), True),
    "reducible": (frozenset({"operation"}), False),
    "sync": (frozenset({"operation"}), False),
    "send_first": (frozenset({"operation"}), True),
    "redeclared": (ALL_KINDS, False),
    "cpp": (ALL_KINDS, True),
}
# Why an option does not fit a kind, where the plain "does not apply" would not say enough.
OPTION_HINTS = {
    ("min", "float"): "float attributes are never bounded",
    ("max", "float"): "float attributes are never bounded",
    ("default", "uuid"): "uuid attributes have no default",
    ("default", "array"): "array attributes have no default",
    ("nullable", "movable_one_to_one"): "a movable one_to_one is always nullable",
    ("nullable", "one_to_many"): "a one_to_many's item count is bounded with count=",
    **{("reducible", k): "attributes are reducible unless marked not_reducible" for k in ATTRIBUTE_KINDS},
}
ATTRIBUTE_ACCESS = ("read_only", "fixed", "engine_only")
RELATIONSHIP_ACCESS = ("settable", "applied_only", "recorded_only")
CLASS_OPTIONS = {
    "abstract": False,
    "default_instance": False,
    "handwritten": None,
    "pooled": False,
    "cpp": True,
    "port_kind": True,
}
MODULE_OPTIONS = ("slot", "namespace", "model", "requires", "access")
STORAGE = {"int8": (-(2**7), 2**7 - 1), "int16": (-(2**15), 2**15 - 1), "int32": INT32}


@dataclass
class Option:
    key: str
    value: str | None  # None for a word option
    quoted: bool
    location: Location


@dataclass
class ModuleDecl:
    name: str
    location: Location
    options: dict[str, Option]


@dataclass
class Param:
    name: str
    kind: str  # a scalar kind, "array", "enum" or "object"
    element: str | None  # element of an array
    reference: str | None  # enum or class name
    location: Location


@dataclass
class MemberDecl:
    name: str
    id: int
    kind: str  # one of ALL_KINDS
    location: Location
    element_kind: str | None = None  # an array's element
    rel: str | None = None  # weak, shared or strong
    reference: str | None = None  # enum of an enum attribute, target class of a relationship
    direction: str | None = None  # of an operation
    params: list[Param] = field(default_factory=list)
    options: dict[str, Option] = field(default_factory=dict)
    # Values taken from the options where one line can check them.
    default: object = None
    minimum: int | float | None = None
    maximum: int | float | None = None
    flags: int = 0
    flags_answer: int | None = None
    count: tuple[int, int | None] = (0, None)
    stored: str | None = None
    engine_message: int | None = None


@dataclass
class ClassDecl:
    name: str
    id: int
    superclass: str
    location: Location
    area: str
    options: dict[str, Option]
    members: list[MemberDecl] = field(default_factory=list)
    port_kind: int | None = None


@dataclass
class EnumValueDecl:
    name: str
    ordinal: int
    location: Location


@dataclass
class EnumDecl:
    name: str
    id: int
    location: Location
    area: str
    options: dict[str, Option]
    values: list[EnumValueDecl] = field(default_factory=list)


@dataclass
class SchemaFile:
    path: str
    module: ModuleDecl | None = None
    order: list[tuple[str, Location]] = field(default_factory=list)
    order_location: Location | None = None
    classes: list[ClassDecl] = field(default_factory=list)
    enums: list[EnumDecl] = field(default_factory=list)


class LineError(Exception):
    """Ends the reading of one line; the message names what is wrong."""


def read_file(path: str, text: str, diagnostics: Diagnostics) -> SchemaFile:
    return _Reader(path, diagnostics).read(text)


class _Reader:
    def __init__(self, path: str, diagnostics: Diagnostics):
        self.path = path
        self.diagnostics = diagnostics
        self.file = SchemaFile(path)
        self.block: object = None  # the statement that indented lines belong to; "skip" after a bad one
        self.area = ""
        self.seen_module = False

    def read(self, text: str) -> SchemaFile:
        for number, line in enumerate(text.splitlines(), start=1):
            location = Location(self.path, number)
            try:
                tokens = tokenize(line)
            except LexError as e:
                self.diagnostics.error(location, e.message)
                continue
            if not tokens:
                continue
            try:
                if line[0] == " ":
                    self._indented(tokens, location)
                else:
                    self._statement(tokens, location)
            except LineError as e:
                self.diagnostics.error(location, str(e))
        if not self.seen_module:
            self.diagnostics.error(
                Location(self.path, 1), "no module statement: a schema file begins with `module <name> ...`"
            )
        return self.file

    # Statements at the start of a line.

    def _statement(self, tokens: list[Token], location: Location) -> None:
        word = tokens[0].text
        self.block = "skip"
        if not self.seen_module and word != "module":
            raise LineError(f'"{word}" before the module statement: a schema file begins with `module <name> ...`')
        if word == "module":
            self._module(tokens, location)
        elif word == "order":
            self._expect_count(tokens, 1, "`order` stands alone; the names follow, one per indented line")
            if self.file.order_location is not None:
                raise LineError(f"a second order block (the first is at line {self.file.order_location.line})")
            self.file.order_location = location
            self.block = "order"
        elif word == "area":
            self.block = None
            self._expect_count(tokens, 2, "`area <name>`")
            self.area = self._name(tokens[1], "area")
        elif word == "class":
            self.block = self._class(tokens, location)
        elif word == "enum":
            self.block = self._enum(tokens, location)
        else:
            raise LineError(
                f'unknown statement "{word}" (statements: module, order, area, class, enum; '
                "member and value lines are indented)" + suggestion(word, ["module", "order", "area", "class", "enum"])
            )

    def _module(self, tokens: list[Token], location: Location) -> None:
        self.seen_module = True
        self.block = None
        if self.file.module is not None:
            raise LineError(f"a second module statement (the first is at line {self.file.module.location.line})")
        if len(tokens) < 2:
            raise LineError("`module <name> slot=<n> namespace=<c++ namespace> model=<model>`")
        name = self._name(tokens[1], "module")
        options = self._options(tokens[2:], location, {key: True for key in MODULE_OPTIONS}, "module")
        self.file.module = ModuleDecl(name, location, options)

    def _class(self, tokens: list[Token], location: Location) -> ClassDecl:
        if len(tokens) < 5 or tokens[3].text != ":":
            raise LineError("`class <name> <id> : <superclass> [options]` (the colon stands apart)")
        name = self._name(tokens[1], "class")
        class_id = self._type_id(tokens[2])
        superclass = self._reference(tokens[4], "superclass")
        options = self._options(tokens[5:], location, CLASS_OPTIONS, "class")
        handwritten = options.get("handwritten")
        if handwritten is not None and handwritten.value not in (None, "later"):
            raise LineError('`handwritten` or `handwritten=later` (the hand-written class is still to come)')
        declaration = ClassDecl(name, class_id, superclass, location, self.area, options)
        if "port_kind" in options:
            declaration.port_kind = self._integer_text(options["port_kind"].value, "port_kind", (0, 22))
        self.file.classes.append(declaration)
        return declaration

    def _enum(self, tokens: list[Token], location: Location) -> EnumDecl:
        if len(tokens) < 3:
            raise LineError("`enum <name> <id> [cpp=<Name>]`, then one indented `<value> <ordinal>` line per value")
        name = self._name(tokens[1], "enum")
        enum_id = self._type_id(tokens[2])
        options = self._options(tokens[3:], location, {"cpp": True}, "enum")
        declaration = EnumDecl(name, enum_id, location, self.area, options)
        self.file.enums.append(declaration)
        return declaration

    # Indented lines: members, enumeration values, names of the order block.

    def _indented(self, tokens: list[Token], location: Location) -> None:
        if self.block == "skip":
            return  # the statement above was refused; its lines would only repeat that
        if isinstance(self.block, ClassDecl):
            member = self._member(tokens, location)
            self.block.members.append(member)
        elif isinstance(self.block, EnumDecl):
            self._expect_count(tokens, 2, "an enumeration value is `<name> <ordinal>`")
            name = self._name(tokens[0], "enumeration value")
            ordinal = self._integer(tokens[1], "ordinal", INT32)
            self.block.values.append(EnumValueDecl(name, ordinal, location))
        elif self.block == "order":
            self._expect_count(tokens, 1, "the order block names one class or enumeration per line")
            self.file.order.append((self._name(tokens[0], "class or enumeration"), location))
        else:
            raise LineError("indented line outside a class, enum or order block")

    def _member(self, tokens: list[Token], location: Location) -> MemberDecl:
        if len(tokens) < 3:
            raise LineError("a member is `<name> <id> <type> [options]`")
        name = self._name(tokens[0], "member")
        member_id = self._integer(tokens[1], "member id", (1, INT32[1]))
        rest = tokens[2:]
        word = rest[0].text
        member = MemberDecl(name, member_id, "", location)
        if word in SCALAR_KINDS:
            member.kind = word
            rest = rest[1:]
        elif word.endswith("[]") and word[:-2] in ARRAY_ELEMENTS:
            member.kind, member.element_kind = "array", word[:-2]
            rest = rest[1:]
        elif word == "enum":
            member.kind = "enum"
            member.reference = self._reference(self._next(rest, 1, "`enum <enumeration>`"), "enumeration")
            rest = rest[2:]
        elif word in ("one_to_one", "one_to_many"):
            member.kind = word
            form = f"`{word} <weak|shared|strong> <class>`"
            member.rel = self._word_of(self._next(rest, 1, form), "relationship kind", RELATIONSHIP_KINDS)
            member.reference = self._reference(self._next(rest, 2, f"`{word} {member.rel} <class>`"), "class")
            rest = rest[3:]
        elif word == "movable_one_to_one":
            member.kind, member.rel = word, "strong"
            member.reference = self._reference(self._next(rest, 1, "`movable_one_to_one <class>`"), "class")
            rest = rest[2:]
        elif word == "operation":
            member.kind = "operation"
            form = "`operation <to_application|from_application> (<parameters>)`"
            member.direction = self._word_of(self._next(rest, 1, form), "direction", DIRECTIONS)
            member.params, rest = self._params(rest[2:], location)
        else:
            raise LineError(f'unknown member type "{word}"' + suggestion(word, TYPE_WORDS))
        member.options = self._options(rest, location, {k: v[1] for k, v in MEMBER_OPTIONS.items()}, "member")
        self._member_options(member)
        return member

    def _params(self, tokens: list[Token], location: Location) -> tuple[list[Param], list[Token]]:
        if not tokens or tokens[0].text != "(":
            raise LineError("an operation lists its parameters in parentheses: `(<name> <type>, ...)`, or `()`")
        params: list[Param] = []
        i = 1
        while True:
            if i >= len(tokens):
                raise LineError("parameter list without its closing parenthesis")
            if tokens[i].text == ")" and not params:
                return params, tokens[i + 1 :]
            name = self._name(tokens[i], "parameter")
            if i + 1 >= len(tokens) or tokens[i + 1].text in "(),":
                raise LineError(f'parameter "{name}" without its type')
            word = tokens[i + 1].text
            if word in SCALAR_KINDS:
                param = Param(name, word, None, None, location)
                i += 2
            elif word.endswith("[]") and word[:-2] in ARRAY_ELEMENTS:
                param = Param(name, "array", word[:-2], None, location)
                i += 2
            elif word == "enum":
                enum = self._reference(self._next(tokens, i + 2, "`<parameter> enum <enumeration>`"), "enumeration")
                param = Param(name, "enum", None, enum, location)
                i += 3
            else:
                param = Param(name, "object", None, self._reference(tokens[i + 1], "class"), location)
                i += 2
            params.append(param)
            if i >= len(tokens):
                raise LineError("parameter list without its closing parenthesis")
            if tokens[i].text == ")":
                return params, tokens[i + 1 :]
            if tokens[i].text != ",":
                raise LineError(f'expected "," or ")" after parameter "{name}", found "{tokens[i]}"')
            i += 1

    def _member_options(self, member: MemberDecl) -> None:
        """Takes the values of the member's options; each fault is reported and its option left
        out, so that one line shows all of its faults."""
        kind = member.kind
        for key, option in list(member.options.items()):
            kinds, _ = MEMBER_OPTIONS[key]
            if kind not in kinds:
                hint = OPTION_HINTS.get((key, kind))
                self.diagnostics.error(
                    option.location,
                    f'option "{key}" does not apply to {kind} members' + (f" ({hint})" if hint else ""),
                )
                del member.options[key]
            elif option.quoted and not (key == "default" and kind == "string"):
                self.diagnostics.error(
                    option.location, f'option "{key}" takes no quoted text (only string defaults are quoted)'
                )
                del member.options[key]
        try:
            self._member_values(member)
        except LineError as e:
            self.diagnostics.error(member.location, str(e))

    def _member_values(self, member: MemberDecl) -> None:
        kind = member.kind
        options = member.options
        for group in (ATTRIBUTE_ACCESS, RELATIONSHIP_ACCESS):
            given = [word for word in group if word in options]
            if len(given) > 1:
                raise LineError(f"{' and '.join(given)} exclude each other")
        if "default" in options:
            member.default = self._default(member, options["default"])
        if kind in ("int32", "int64"):
            limits = INT32 if kind == "int32" else INT64
            member.minimum = self._bound(options, "min", lambda v: self._integer_text(v, "min", limits))
            member.maximum = self._bound(options, "max", lambda v: self._integer_text(v, "max", limits))
        elif kind == "double":
            member.minimum = self._bound(options, "min", lambda v: self._real_text(v, "min"))
            member.maximum = self._bound(options, "max", lambda v: self._real_text(v, "max"))
        if member.minimum is not None and member.maximum is not None and member.minimum > member.maximum:
            raise LineError(f"min {member.minimum} is above max {member.maximum}")
        if member.default is not None and kind in ("int32", "int64", "double"):
            below = member.minimum is not None and member.default < member.minimum
            above = member.maximum is not None and member.default > member.maximum
            if below or above:
                raise LineError(f"default {member.default} lies outside min..max ({_range_text(member)})")
        if "flags" in options:
            member.flags = self._integer_text(options["flags"].value, "flags", (0, 255))
            if member.flags == 0:
                raise LineError("flags=0 is the default: leave it out")
        if "flags_answer" in options:
            member.flags_answer = self._integer_text(options["flags_answer"].value, "flags_answer", (0, 255))
            if member.flags_answer == member.flags:
                raise LineError(f"flags_answer={member.flags_answer} is what flags gives already: leave it out")
        if "count" in options:
            member.count = self._count(options["count"].value)
        if "stored" in options:
            member.stored = self._word_of_text(options["stored"].value, "stored", tuple(STORAGE))
        if "engine_message" in options:
            text = options["engine_message"].value
            member.engine_message = self._integer_text(text, "engine_message", (0, 2**32 - 1))
        if "element" in options:
            self._name(Token(options["element"].value, 0), "element")
        if "send_first" in options:
            self._name(Token(options["send_first"].value, 0), "operation")
        if "cpp" in options:
            self._cpp_name(options["cpp"].value)

    def _default(self, member: MemberDecl, option: Option) -> object:
        text, kind = option.value, member.kind
        if kind == "bool":
            return {"true": True, "false": False}[self._word_of_text(text, "bool default", ("true", "false"))]
        if kind in ("int32", "int64"):
            return self._integer_text(text, "default", INT32 if kind == "int32" else INT64)
        if kind in ("float", "double"):
            value = self._real_text(text, "default")
            if kind == "float" and abs(value) > FLOAT_MAX and value not in (float("inf"), float("-inf")):
                raise LineError(f"default {text} is beyond the largest float")
            return value
        if kind == "string":
            if not option.quoted:
                raise LineError(
                    'a string default is written in double quotes: default="..." (default="" is the empty text)'
                )
            return text
        if kind == "enum":
            return self._name(Token(text, 0), "enumeration value")
        raise AssertionError(kind)

    def _bound(self, options, key, parse):
        return parse(options[key].value) if key in options else None

    def _count(self, text: str) -> tuple[int, int | None]:
        match = re.fullmatch(r"([0-9]+)\.\.([0-9]*)", text)
        if not match:
            raise LineError(f'count "{text}" is not `<min>..<max>` or `<min>..` (an item count range)')
        low = int(match.group(1))
        high = int(match.group(2)) if match.group(2) else None
        if high is not None and high < low:
            raise LineError(f"count {text}: the maximum is below the minimum")
        if (low, high) == (0, None):
            raise LineError("count=0.. is the default: leave it out")
        return low, high

    # Options and words.

    def _options(self, tokens: list[Token], location: Location, known: dict, what: str) -> dict[str, Option]:
        """The options of a statement or member; a faulty option is reported and left out, so
        that the rest of the line is still read."""
        options: dict[str, Option] = {}
        for token in tokens:
            try:
                option = self._option(token, location, known, what)
                if option.key in options:
                    raise LineError(f'option "{option.key}" given twice')
                options[option.key] = option
            except LineError as e:
                self.diagnostics.error(location, str(e))
        return options

    def _option(self, token: Token, location: Location, known: dict, what: str) -> Option:
        if token.text in "(),":
            raise LineError(f'unexpected "{token.text}"')
        key, eq, value = token.text.partition("=")
        if token.quoted is not None:
            if not eq or value:
                raise LineError(f'a quoted text belongs to an option: `key="text"` (found {token})')
            value = token.quoted
        if key not in known:
            raise LineError(f'unknown {what} option "{key}"' + suggestion(key, known))
        takes_value = known[key]
        if eq and takes_value is False:
            raise LineError(f'option "{key}" is a plain word and takes no value')
        if not eq and takes_value is True:
            raise LineError(f'option "{key}" needs a value: {key}=...')
        if eq and not value and token.quoted is None:
            raise LineError(f'option "{key}=" without a value')
        return Option(key, value if eq else None, token.quoted is not None, location)

    def _next(self, tokens: list[Token], index: int, form: str) -> Token:
        if index >= len(tokens) or tokens[index].text in "(),":
            raise LineError(f"incomplete type: {form}")
        return tokens[index]

    def _expect_count(self, tokens: list[Token], count: int, form: str) -> None:
        if len(tokens) != count:
            raise LineError(form)

    def _name(self, token: Token, what: str) -> str:
        if token.quoted is not None or not NAME.fullmatch(token.text):
            raise LineError(
                f'"{token}" is no {what} name: names are words of letters and digits joined by single underscores'
            )
        return token.text

    def _reference(self, token: Token, what: str) -> str:
        if token.quoted is not None or not REFERENCE.fullmatch(token.text):
            raise LineError(f'"{token}" is no {what} name (a name, or <module>.<name>)')
        return token.text

    def _cpp_name(self, text: str) -> None:
        if not CPP_NAME.fullmatch(text):
            raise LineError(f'cpp name "{text}" is no C++ identifier')

    def _word_of(self, token: Token, what: str, words: tuple[str, ...]) -> str:
        return self._word_of_text(token.text, what, words)

    def _word_of_text(self, text: str, what: str, words: tuple[str, ...]) -> str:
        if text not in words:
            raise LineError(f'{what} "{text}" is not one of {", ".join(words)}' + suggestion(text, words))
        return text

    def _type_id(self, token: Token) -> int:
        return self._integer(token, "id", (1, INT32[1]))

    def _integer(self, token: Token, what: str, limits: tuple[int, int]) -> int:
        return self._integer_text(token.text, what, limits)

    def _integer_text(self, text: str, what: str, limits: tuple[int, int]) -> int:
        if not INTEGER.fullmatch(text):
            raise LineError(f'{what} "{text}" is not an integer')
        value = int(text, 16) if "x" in text else int(text, 10)
        if not limits[0] <= value <= limits[1]:
            raise LineError(f"{what} {text} lies outside {limits[0]}..{limits[1]}")
        return value

    def _real_text(self, text: str, what: str) -> float:
        if not REAL.fullmatch(text):
            raise LineError(f'{what} "{text}" is not a number')
        return float(text)


def _range_text(member: MemberDecl) -> str:
    low = "" if member.minimum is None else member.minimum
    high = "" if member.maximum is None else member.maximum
    return f"{low}..{high}"

"""Every decision about the C++ of one module: names, types, literals, includes, field order and
which accessors each member has. The result is plain facts (the dataclasses below, whose strings
are C++ as it is printed); templates.py only prints them.

Files of a module <m> (include root: the output folder):
  <m>/<Module>.h, <m>/<Module>.cpp     the module: one field per class and enum in registration
                                       order, its constructor, the passes and install
  <m>/<X>.h                            XClass, XBase and X of a class; XBase.h where X is written by
                                       hand (its header, in the module's hand-written folder,
                                       derives X from XBase)
  <m>/<E>.h                            an enumeration: its value class and its definition
  <m>/<area>_<n>.cpp                   the bodies of the classes of one area, a few dozen members
                                       each, so that areas build in parallel and headers are parsed
                                       rarely

The skeleton every class shares (its definition's place, instances, superclass) is the framework's
GeneratedObject and GeneratedClass (olvest/core/schema/GeneratedClass.h); a class here names only
its facts and its members.
"""

from __future__ import annotations

import math
import struct
from dataclasses import dataclass

from .resolve import ENGINE_ROOT
from .schema import ClassDef, EnumDef, Member, Module, Param, lower_camel, upper_camel

# The most members of one area source; an area with more is split into several sources.
MEMBERS_PER_SOURCE = 48
CLASSES_PER_SOURCE = 32

# Attribute kinds: the framework's definition class and the C++ type of the value.
SCALARS = {
    "bool": ("BoolAttributeDefinition", "bool"),
    "int32": ("Int32AttributeDefinition", "std::int32_t"),
    "int64": ("Int64AttributeDefinition", "std::int64_t"),
    "float": ("FloatAttributeDefinition", "float"),
    "double": ("DoubleAttributeDefinition", "double"),
    "string": ("StringAttributeDefinition", "::base::core::String"),
    "uuid": ("UUIDAttributeDefinition", "::base::core::UUID"),
    "enum": ("EnumAttributeDefinition", "::olvest::core::EnumValue*"),
}
ARRAYS = {
    "bool": ("BoolArrayAttributeDefinition", "bool"),
    "byte": ("ByteArrayAttributeDefinition", "std::int8_t"),
    "int16": ("Int16ArrayAttributeDefinition", "std::int16_t"),
    "int32": ("Int32ArrayAttributeDefinition", "std::int32_t"),
    "int64": ("Int64ArrayAttributeDefinition", "std::int64_t"),
    "float": ("FloatArrayAttributeDefinition", "float"),
    "double": ("DoubleArrayAttributeDefinition", "double"),
    "string": ("StringArrayAttributeDefinition", "::base::core::String"),
}
STORAGE = {"int8": "std::int8_t", "int16": "std::int16_t", "int32": "std::int32_t"}
# The framework's type of a parameter of a primitive kind.
PARAM_TYPES = {
    "bool": "BoolType",
    "int32": "Int32Type",
    "int64": "Int64Type",
    "float": "FloatType",
    "double": "DoubleType",
    "string": "StringType",
    "uuid": "UUIDType",
}
PARAM_ARRAY_TYPES = {k: upper_camel(k) + "ArrayType" for k in ARRAYS}
# What a parameter is passed as: by value, or by const reference where copying costs.
PARAM_CPP = {
    "bool": "bool",
    "int32": "std::int32_t",
    "int64": "std::int64_t",
    "float": "float",
    "double": "double",
    "string": "const ::base::core::String&",
    "uuid": "const ::base::core::UUID&",
}
RELATIONSHIP_KINDS = {"strong": "strongKind", "shared": "sharedKind", "weak": "weakKind"}
# The alignment of a field of each value kind narrower than a pointer (a UUID is sixteen bytes);
# every other field (8-byte numbers, strings, pointers, lists, relationship holders) is pointer-aligned.
NARROW_ALIGNMENT = {"bool": 1, "uuid": 1, "int8": 1, "int16": 2, "int32": 4, "float": 4}
POINTER_ALIGNMENT = 8
FRAMEWORK_CLASSES = {
    "object": ("ModelObject", "ObjectClassDefinition", "olvest/core/objects/ModelObject.h"),
    "unique_object": ("UniqueObject", "UniqueObjectClassDefinition", "olvest/core/objects/UniqueObject.h"),
}


# The facts.


@dataclass
class AttributeFacts:
    stem: str
    field: str
    slot: str  # the class definition's field of the member
    getter_result: str
    parameter_type: str
    setter: str  # "": none; "store": stores directly (built whole); "virtual", "plain": records
    past_refusal: bool  # the setter records through the definition's own record step, which it refuses
    array: bool  # an array: past the refusal it is recorded only
    definition: str  # the nested definition class
    apply: bool
    message: str  # the engine message a changed value is posted under; "" for none
    always: bool  # posted after every change from the application, the value unchanged or not
    int32_message: bool = False  # the message carries the int32 itself (otherwise as an int64)
    delay: str = ""  # the member's schema name where its hook refuses a delay beyond the bound
    # A re-declared attribute that posts a message of its own: the class overrides the inherited
    # apply hook and declares nothing else for it.
    overrides: bool = False


@dataclass
class OneToOneFacts:
    stem: str
    field: str
    target: str
    get: str  # what the getter appends to the field: ".get()" for a counted holder
    settable: bool


@dataclass
class OneToManyFacts:
    stem: str
    field: str
    target: str
    get: str
    count: str  # the count operation's name
    element: str  # UpperCamel element name
    element_lower: str


@dataclass
class OperationFacts:
    name: str
    operation: str  # the operation's C++ name
    params: str
    boxes: str
    recorded: bool  # invoked on the application's copy: the engine records the invocation
    sync: bool  # sent at once, returning when the application has answered
    handwritten: bool  # run when the application invokes it: pure here, written by hand


@dataclass
class DefinitionFacts:
    """The nested definition class of one member and its factory."""

    stem: str
    name: str  # the nested class's name
    stands_for: str  # what it aliases; "" for a re-declaration
    inherited: str  # a re-declaration: the inherited nested class it specialises
    slot_type: str
    slot: str  # the class definition's field; "" for a re-declaration (the inherited slot serves)
    facts: str  # the designated initializers of the definition's facts
    parameters: list[str]  # operations: the parameter objects, in order


@dataclass
class ClassFacts:
    name: str
    name_literal: str
    qualified_name: str
    id: int
    header: str
    x: str
    base: str
    klass: str
    facts: str  # the framework's ClassFacts of the class
    class_parent: str  # the framework's GeneratedClass of the class
    instance: str  # the same, named from the global namespace, where its source instantiates it
    sup_object: str
    sup_class: str
    includes: list[str]
    forwards_outside: list[tuple[str, str]]  # (namespace, class) of other namespaces
    forwards_inside: list[str]
    handwritten: bool
    pooled: str  # the class that brings the block pools in; "" when the superclass did or none does
    pooled_note: bool
    outline_lifetime: bool  # constructor and destructor out of line: fields hold declared-only targets
    unique_root: bool
    create: list[tuple[str, str, str]] | None  # a class built whole: (parameter type, name, stem) of each value
    bind_super: str  # the superclass whose relationships bind first; "" for a framework root
    binds: list[str]  # own relationship fields to bind, by stem
    members: list  # AttributeFacts | OneToOneFacts | OneToManyFacts | OperationFacts, own, in order
    fields: list[str]  # declarations, widest alignment first
    definitions: list[DefinitionFacts]
    initialize_members: list[tuple[str, str]]  # (slot, stem) of each member the member pass adds
    send_first: list[tuple[str, str]]  # (slot, slot of the operation sent first), after every member
    class_slot: str  # the definition as generated code reaches it
    port_kind: str  # the engine port kind instances answer; "" where the superclass's answer stands


@dataclass
class EnumFacts:
    name: str
    cpp: str
    qualified_name: str
    id: int
    values: list[tuple[str, str]]  # (name literal, ordinal literal)


@dataclass
class ModuleFacts:
    name: str
    name_literal: str
    cpp: str
    ns: str
    slot: int
    banner: str
    classes: list[tuple[str, str]]  # (C++ name, module field) in registration order
    enums: list[tuple[str, str]]
    source_includes: list[str]
    requires: list[str]  # module names, as literals
    install_first: list[str]  # qualified modules installed before this one


@dataclass
class AreaFacts:
    path: str
    includes: list[str]
    classes: list[ClassFacts]


@dataclass
class Output:
    path: str  # relative to the output folder
    text: str


# Files.


def header_name(cls: ClassDef) -> str:
    """The generated header of a class: XBase.h where X is written by hand."""
    return f"{cls.module.name}/{cls.cpp}{'Base' if cls.handwritten == 'yes' else ''}.h"


def class_header(cls: ClassDef) -> str:
    """The header that declares X: the hand-written one where there is one."""
    return cls.header or f"{cls.module.name}/{cls.cpp}.h"


def source_groups(module: Module) -> list[tuple[str, list[ClassDef]]]:
    """The area sources of a module: per area in the order the file opens them, the area's
    classes in registration order, split where a source would grow past the limits."""
    groups: list[tuple[str, list[ClassDef]]] = []
    for area in module.areas:
        chunks: list[list[ClassDef]] = []
        current: list[ClassDef] = []
        members = 0
        for cls in (c for c in module.classes if c.area == area):
            if current and (members + len(cls.members) > MEMBERS_PER_SOURCE or len(current) >= CLASSES_PER_SOURCE):
                chunks.append(current)
                current, members = [], 0
            current.append(cls)
            members += len(cls.members)
        if current:
            chunks.append(current)
        groups += [(f"{module.name}/{area}_{index + 1}.cpp", chunk) for index, chunk in enumerate(chunks)]
    return groups


def output_names(module: Module) -> list[str]:
    names = [f"{module.name}/{module.cpp}.h", f"{module.name}/{module.cpp}.cpp"]
    names += [header_name(c) for c in module.classes]
    names += [f"{module.name}/{e.cpp}.h" for e in module.enums]
    names += [path for path, _ in source_groups(module)]
    return names


# Literals.


def _int(value: int, bits: int) -> str:
    """An integer literal of a signed type of that width; the most negative value cannot be
    written as one literal."""
    suffix = "LL" if bits == 64 else ""
    if value == -(1 << (bits - 1)):
        return f"({value + 1}{suffix} - 1)"
    return f"{value}{suffix}"


def _real(value: float, kind: str) -> str:
    t = "float" if kind == "float" else "double"
    if math.isnan(value):
        return f"std::numeric_limits<{t}>::quiet_NaN()"
    if math.isinf(value):
        return f"{'-' if value < 0 else ''}std::numeric_limits<{t}>::infinity()"
    if kind == "float":
        single = struct.unpack("<f", struct.pack("<f", value))[0]
        for digits in range(1, 10):
            text = f"{single:.{digits}g}"
            if struct.unpack("<f", struct.pack("<f", float(text)))[0] == single:
                break
        return _real_text(text) + "f"
    return _real_text(repr(float(value)))


def _real_text(text: str) -> str:
    return text if any(c in text for c in ".en") else text + ".0"


def string_literal(text: str) -> str:
    out = []
    for c in text:
        if c in '"\\':
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif ord(c) < 0x20:
            out.append(f"\\x{ord(c):02x}")
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def _literal(value, kind: str) -> str:
    if kind == "bool":
        return "true" if value else "false"
    if kind == "int32":
        return _int(int(value), 32)
    if kind == "int64":
        return _int(int(value), 64)
    if kind in ("float", "double"):
        return _real(float(value), kind)
    if kind == "string":
        return string_literal(value)
    raise ValueError(f"no literal of kind {kind}")


def _field(member: Member) -> str:
    return lower_camel(member.cpp) + "_"


def _message(number: int | None) -> str:
    """An engine message as the schema numbers it: generated numbers (0x40000000 plus the member id) in hex."""
    if number is None:
        return ""
    return f"0x{number:08X}" if number >= 0x40000000 else str(number)


def _lower(stem: str) -> str:
    return stem[:1].lower() + stem[1:]


class Decider:
    def __init__(self, module: Module, schema_file: str):
        self.m = module
        self.ns = module.namespace
        self.banner = f"// Generated by model/generator from model/schema/{schema_file}: do not edit.\n"

    # Names.

    def qualified(self, cls: ClassDef, suffix: str = "") -> str:
        """A class of the schema as this module's code names it."""
        if cls.is_framework:
            return "::olvest::core::" + FRAMEWORK_CLASSES[cls.name][0 if suffix == "" else 1]
        name = cls.cpp + suffix
        return name if cls.module is self.m else f"::{cls.module.namespace}::{name}"

    def global_name(self, cls: ClassDef, suffix: str = "") -> str:
        """A class of the schema named from the global namespace."""
        if cls.is_framework:
            return self.qualified(cls, suffix)
        return f"::{cls.module.namespace}::{cls.cpp}{suffix}"

    def module_of(self, item) -> str:
        """The expression of the module object that holds a class or an enumeration."""
        module = item.module
        name = module.cpp if module is self.m else f"::{module.namespace}::{module.cpp}"
        return f"{name}::get()"

    def class_slot(self, cls: ClassDef) -> str:
        """The definition of a class, as generated code reaches it: the module's field, or the
        framework's root classes through the core module."""
        if cls.is_framework:
            getter = "getObjectClass" if cls.name == "object" else "getUniqueObjectClass"
            return f"::olvest::core::coreModuleOf(this)->{getter}()"
        return f"{self.module_of(cls)}->{_lower(cls.cpp)}Class.get()"

    def enum_slot(self, enum: EnumDef) -> str:
        return f"{self.module_of(enum)}->{_lower(enum.cpp)}Definition.get()"

    def enum_name(self, enum: EnumDef) -> str:
        return enum.cpp if enum.module is self.m else f"::{enum.module.namespace}::{enum.cpp}"

    # Member types.

    def field_type(self, member: Member) -> str:
        if member.kind == "array":
            return f"std::vector<{ARRAYS[member.element_kind][1]}>"
        if member.kind == "int32" and member.storage:
            return STORAGE[member.storage]
        if member.kind in SCALARS:
            return SCALARS[member.kind][1]
        target = self.qualified(member.target)
        entry = f"{target}*" if member.rel == "weak" else f"::base::core::SmartPtr<{target}>"
        if member.kind == "one_to_many":
            # Item lists grow through the small-block cache that the objects themselves come from.
            return f"std::vector<{entry}, ::base::core::SmallBlockAllocator<{entry}>>"
        return entry

    def value_type(self, member: Member) -> str:
        """What getters answer and setters take."""
        return "std::int32_t" if member.kind == "int32" else self.field_type(member)

    def parameter_type(self, member: Member) -> str:
        t = self.value_type(member)
        return f"const {t}&" if member.kind in ("string", "uuid", "array") else t

    def param_cpp(self, p: Param) -> str:
        if p.kind == "array":
            return f"const std::vector<{ARRAYS[p.element][1]}>&"
        if p.kind == "enum":
            return "::olvest::core::EnumValue*"
        if p.kind == "object":
            return f"{self.qualified(p.target)}*"
        return PARAM_CPP[p.kind]

    def applies(self, member: Member) -> bool:
        return member.access in (None, "read_only")

    def records(self, member: Member) -> bool:
        return member.access in (None, "engine_only")

    def enum_value(self, member: Member) -> str:
        enum = member.enum
        index = next(i for i, v in enumerate(enum.values) if v.name == member.default)
        return f"&{self.enum_name(enum)}::values[{index}]"

    def initial_value(self, member: Member) -> str:
        """What a new object's field holds before the framework sets it: zero or empty, but an
        enumeration attribute holds its reset value (its default, else its first value), never null."""
        if member.kind != "enum":
            return ""
        if member.default is not None:
            return self.enum_value(member)
        return f"&{self.enum_name(member.enum)}::values[0]"

    def alignment(self, member: Member) -> int:
        """The alignment of a field, which orders the fields of a class."""
        if not member.is_attribute or member.kind == "array":
            return POINTER_ALIGNMENT  # a vector, a pointer or a relationship holder
        kind = member.storage if member.kind == "int32" and member.storage else member.kind
        return NARROW_ALIGNMENT.get(kind, POINTER_ALIGNMENT)

    def slot_type(self, member: Member) -> str:
        """What a class definition keeps of a member and its factory answers: the framework's class
        of the kind, so that a subclass's re-declaration can stand in the inherited slot."""
        if member.is_attribute:
            table = ARRAYS if member.kind == "array" else SCALARS
            return f"::olvest::core::{table[member.element_kind if member.kind == 'array' else member.kind][0]}"
        if member.kind == "one_to_many":
            return "::olvest::core::OneToManyRelationshipDefinition"
        if member.is_relationship:
            return "::olvest::core::OneToOneRelationshipDefinition"
        return "::olvest::core::OperationDefinition"

    # The module.

    def module(self) -> ModuleFacts:
        m = self.m
        # The hand-written X where there is one: the module constructs every concrete class's definition,
        # which makes its instances.
        includes = sorted({class_header(c) for c in m.classes})
        includes += [f"{m.name}/{e.cpp}.h" for e in m.enums]
        includes += [f"{r.name}/{r.cpp}.h" for r in m.requires]
        return ModuleFacts(
            name=m.name,
            name_literal=string_literal(m.name),
            cpp=m.cpp,
            ns=self.ns,
            slot=m.slot,
            banner=self.banner,
            classes=[(c.cpp, _lower(c.cpp) + "Class") for c in m.classes],
            enums=[(e.cpp, _lower(e.cpp) + "Definition") for e in m.enums],
            source_includes=includes,
            requires=[string_literal(r.name) for r in m.requires],
            install_first=[f"::{r.namespace}::{r.cpp}" for r in m.requires],
        )

    def enum(self, enum: EnumDef) -> EnumFacts:
        return EnumFacts(
            name=string_literal(enum.name),
            cpp=enum.cpp,
            qualified_name=string_literal(enum.qualified_name),
            id=enum.id,
            values=[(string_literal(v.name), _int(v.ordinal, 32)) for v in enum.values],
        )

    # Classes.

    def klass(self, cls: ClassDef) -> ClassFacts:
        sup = cls.superclass
        own = [m for m in cls.members if m.redeclares is None]
        first_pooled = cls.pooled and not any(c.pooled for c in cls.chain()[:-1])
        built = self.built_whole(cls)
        index = self.m.classes.index(cls)
        shape = "".join(
            [", .abstract = true" if cls.abstract else "", ", .defaultInstance = true" if cls.default_instance else ""]
        )
        facts = f"::olvest::core::ClassFacts{{.moduleSlot = {self.m.slot}, .classIndex = {index}{shape}}}"
        fields: list[tuple[int, str]] = []  # (alignment, declaration) in the schema's order
        if sup.is_framework and sup.name == "unique_object":
            fields.append((NARROW_ALIGNMENT["uuid"], "    ::base::core::UUID uuid_;"))
        for m in own:
            if m.is_attribute:
                fields.append((self.alignment(m), f"    {self.field_type(m)} {_field(m)}{{{self.initial_value(m)}}};"))
            elif m.is_relationship:
                holder = "OneToManyRelationship" if m.kind == "one_to_many" else "OneToOneRelationship"
                fields.append((POINTER_ALIGNMENT, f"    {self.field_type(m)} {_field(m)};"))
                fields.append((POINTER_ALIGNMENT, f"    ::olvest::core::{holder} {_field(m)[:-1]}Handle_;"))
        # Widest alignment first leaves no padding between the fields; the sort is stable, so fields
        # of one width keep the schema's order. Nothing walks the fields in declaration order: the
        # definitions reach each through its member pointer.
        declarations = [text for _, text in sorted(fields, key=lambda f: -f[0])]
        return ClassFacts(
            port_kind="" if cls.port_kind is None else str(cls.port_kind),
            name=cls.name,
            name_literal=string_literal(cls.name),
            qualified_name=cls.qualified_name,
            id=cls.id,
            header=header_name(cls),
            x=cls.cpp,
            base=cls.cpp + "Base",
            klass=cls.cpp + "Class",
            facts=facts,
            class_parent=f"::olvest::core::GeneratedClass<{cls.cpp}, {self.qualified(sup, 'Class')}, {facts}>",
            instance=f"::olvest::core::GeneratedClass<::{self.ns}::{cls.cpp}, {self.global_name(sup, 'Class')}, {facts}>",
            sup_object=self.qualified(sup),
            sup_class=self.qualified(sup, "Class"),
            includes=self.header_includes(cls),
            forwards_outside=[(ns, name) for ns, name in self.forwards(cls) if ns != self.ns],
            forwards_inside=[name for ns, name in self.forwards(cls) if ns == self.ns],
            handwritten=cls.handwritten == "yes",
            pooled="::engine::ProgramBlockPoolAllocated" if first_pooled else "",
            pooled_note=cls.pooled,
            outline_lifetime=any(m.is_relationship for m in own),
            unique_root=sup.is_framework and sup.name == "unique_object",
            create=None if built is None else [(self.parameter_type(m), lower_camel(m.cpp), m.cpp) for m in built],
            bind_super="" if sup.is_framework else self.qualified(sup),
            binds=[_field(m)[:-1] for m in own if m.is_relationship],
            members=[self.member(cls, m) for m in own]
            + [self.posting_override(cls, m) for m in cls.members if m.redeclares is not None and self.posts(m)],
            fields=declarations,
            definitions=[self.definition(cls, m) for m in cls.members],
            initialize_members=[(_lower(m.cpp), m.cpp) for m in own],
            send_first=[(_lower(m.cpp), _lower(m.send_first.cpp)) for m in own if m.send_first is not None],
            class_slot=self.class_slot(cls),
        )

    def header_includes(self, cls: ClassDef) -> list[str]:
        sup = cls.superclass
        includes = ["olvest/core/attributes/AttributeField.h", "olvest/core/schema/GeneratedClass.h"]
        includes.append(FRAMEWORK_CLASSES[sup.name][2] if sup.is_framework else class_header(sup))
        if cls.pooled and not any(c.pooled for c in cls.chain()[:-1]):
            includes.append("engine/core/memory/ProgramBlockPoolAllocated.h")
        kinds = {m.kind for m in cls.members}
        if kinds & {"one_to_one", "movable_one_to_one", "one_to_many"}:
            includes.append("olvest/core/relationships/RelationshipField.h")
        if "operation" in kinds:
            includes += ["olvest/core/operations/OperationField.h", "olvest/core/operations/ParameterField.h"]
        for member in cls.members:
            if member.enum is not None and member.enum.module is not None:
                includes.append(f"{member.enum.module.name}/{member.enum.cpp}.h")
            includes += [f"{p.enum.module.name}/{p.enum.cpp}.h" for p in member.params if p.enum is not None]
        return list(dict.fromkeys(includes))

    def forwards(self, cls: ClassDef) -> list[tuple[str, str]]:
        targets = [m.target for m in cls.members] + [p.target for m in cls.members for p in m.params]
        return sorted({(t.module.namespace, t.cpp) for t in targets if t is not None and not t.is_framework})

    def built_whole(self, cls: ClassDef) -> list[Member] | None:
        """The attributes that create takes, superclass members first, for a concrete class of a
        module whose objects are built whole (every attribute fixed, as the protocol's are); None
        for every other class."""
        if cls.abstract or self.m.access != "fixed":
            return None
        attributes = [m for m in cls.all_members() if m.is_attribute and not m.declaring_class.is_framework]
        if any(m.access != "fixed" for m in attributes):
            return None
        return attributes

    def member(self, cls: ClassDef, m: Member):
        if m.is_attribute:
            if m.access == "fixed":
                # Objects that are built whole (the protocol's) take their values directly.
                setter = "store"
            elif (self.records(m) or m.recorded_setter) and m.kind in ("bool", "array"):
                setter = "virtual"
            elif (self.records(m) and m.setter) or m.recorded_setter:
                setter = "plain"
            else:
                setter = ""
            vt = self.value_type(m)
            return AttributeFacts(
                stem=m.cpp,
                field=_field(m),
                slot=_lower(m.cpp),
                getter_result=f"const {vt}&" if m.kind in ("string", "uuid", "array") else vt,
                parameter_type=self.parameter_type(m),
                setter=setter,
                past_refusal=m.recorded_setter,
                array=m.kind == "array",
                definition=f"{cls.cpp}Class::{m.cpp}AttributeDefinition",
                apply=self.applies(m),
                message=_message(m.engine_message) if self.applies(m) else "",
                always=m.always_post,
                int32_message=m.posts_int32,
                delay=m.name if m.delay_frames and self.applies(m) else "",
            )
        if m.kind in ("one_to_one", "movable_one_to_one"):
            return OneToOneFacts(
                stem=m.cpp,
                field=_field(m),
                target=self.qualified(m.target),
                get="" if m.rel == "weak" else ".get()",
                settable=m.settable in ("settable", "applied_only"),
            )
        if m.kind == "one_to_many":
            return OneToManyFacts(
                stem=m.cpp,
                field=_field(m),
                target=self.qualified(m.target),
                get="" if m.rel == "weak" else ".get()",
                count=_lower(m.cpp) + "Count",
                element=upper_camel(m.element),
                element_lower=lower_camel(m.element),
            )
        return OperationFacts(
            name=m.name,
            operation=_lower(m.cpp),
            params=", ".join(f"{self.param_cpp(p)} {lower_camel(p.name)}" for p in m.params),
            boxes=", ".join(f"::olvest::core::boxArgument({lower_camel(p.name)})" for p in m.params),
            recorded=m.direction != "from_application",
            sync=m.sync,
            handwritten=m.direction == "from_application" and cls.handwritten == "yes",
        )

    def posts(self, m: Member) -> bool:
        return m.engine_message is not None and self.applies(m.redeclares or m)

    def posting_override(self, cls: ClassDef, m: Member) -> AttributeFacts:
        """A re-declared attribute with its own engine message: the inherited field and definition,
        an apply hook of this class that posts this class's message."""
        facts = self.member(cls, m)
        facts.setter = ""
        facts.apply = True
        facts.message = _message(m.engine_message)
        facts.overrides = True
        return facts

    def definition(self, cls: ClassDef, m: Member) -> DefinitionFacts:
        suffix = "Attribute" if m.is_attribute else "Relationship" if m.is_relationship else "Operation"
        name = f"{m.cpp}{suffix}Definition"
        inherited = f"{self.qualified(m.redeclares.owner, 'Class')}::{name}" if m.redeclares is not None else ""
        facts, parameters = self.member_facts(m)
        return DefinitionFacts(
            stem=m.cpp,
            name=name,
            stands_for="" if inherited else self.stands_for(m),
            inherited=inherited,
            slot_type=self.slot_type(m),
            slot="" if inherited else _lower(m.cpp),
            facts=facts,
            parameters=parameters,
        )

    def stands_for(self, member: Member) -> str:
        """The framework's template that a member's nested definition class names."""
        owner = self.qualified(member.declaring_class, "Base")
        field = f"&{owner}::{_field(member)}"
        stem = member.cpp
        if member.is_attribute:
            args = [self.slot_type(member), owner, field]
            if self.applies(member) or self.records(member) or member.flags_answer is not None:
                args.append(f"&{owner}::apply{stem}" if self.applies(member) else "nullptr")
                args.append("true" if self.records(member) else "false")
            if member.flags_answer is not None:
                args.append(str(member.flags_answer))
            return f"::olvest::core::AttributeField<{', '.join(args)}>"
        handle = f"{field[:-1]}Handle_"
        if member.kind in ("one_to_one", "movable_one_to_one"):
            args = [owner, field, handle]
            if member.settable in ("settable", "applied_only"):
                args.append(f"&{owner}::set{stem}")
            if member.kind == "movable_one_to_one":
                return f"::olvest::core::MovableOneToOneRelationshipField<{', '.join(args)}>"
            return f"::olvest::core::OneToOneRelationshipField<::olvest::core::OneToOneRelationshipDefinition, {', '.join(args)}>"
        if member.kind == "one_to_many":
            element = upper_camel(member.element)
            args = [owner, field, handle, f"&{owner}::insert{element}", f"&{owner}::remove{element}", f"&{owner}::clear{stem}"]
            return f"::olvest::core::OneToManyRelationshipField<{', '.join(args)}>"
        # Operations: invoking the definition calls the object's method, the hand-written one for the
        # application's operations and the generated stub (which records) for the engine's.
        if member.direction != "from_application" or member.declaring_class.handwritten == "yes":
            return f"::olvest::core::OperationField<{owner}, &{owner}::{_lower(stem)}>"
        return "::olvest::core::OperationDefinition"

    def member_facts(self, m: Member) -> tuple[str, list[str]]:
        declaring = self.class_slot(m.declaring_class)
        facts = [f".name = {string_literal(m.name)}", f".id = {m.id}"]
        parameters: list[str] = []
        if m.is_attribute:
            if m.flags:
                facts.append(f".flags = {m.flags}")
            facts.append(f".declaringClass = {declaring}")
            if not m.reducible:
                facts.append(".reducible = false")
            if m.default is not None:
                value = self.enum_value(m) if m.kind == "enum" else _literal(m.default, m.kind)
                facts.append(f".defaultValue = {value}")
            if m.minimum is not None:
                facts.append(f".minimum = {_literal(m.minimum, m.kind)}")
            if m.maximum is not None:
                facts.append(f".maximum = {_literal(m.maximum, m.kind)}")
            if m.kind == "enum":
                facts.append(f".enumeration = {self.enum_slot(m.enum)}")
        elif m.is_relationship:
            facts.append(f".kind = ::olvest::core::RelationshipDefinition::{RELATIONSHIP_KINDS[m.rel]}()")
            facts.append(f".elementName = {string_literal(m.element)}")
            if m.flags:
                facts.append(f".flags = {m.flags}")
            facts.append(f".declaringClass = {declaring}")
            facts.append(f".targetClass = {self.class_slot(m.target)}")
            if m.kind == "one_to_one":
                facts.append(f".nullable = {'true' if m.nullable else 'false'}")
            if m.kind == "one_to_many":
                low, high = m.count
                if low:
                    facts.append(f".minCount = {low}")
                if high is not None:
                    facts.append(f".maxCount = {high}")
        else:
            facts.append(f".declaringClass = {declaring}")
            if m.reducible:
                facts.append(".reducible = true")
            parameters = [self.parameter(p) for p in m.params]
        return ", ".join(facts), parameters

    def parameter(self, p: Param) -> str:
        name = string_literal(p.name)
        if p.kind == "array":
            return f"new ::olvest::core::PrimitiveParameter<::olvest::core::{PARAM_ARRAY_TYPES[p.element]}>({name})"
        if p.kind == "enum":
            return f"new ::olvest::core::TypedParameter({name}, {self.enum_slot(p.enum)})"
        if p.kind == "object":
            return f"new ::olvest::core::TypedParameter({name}, {self.class_slot(p.target)})"
        return f"new ::olvest::core::PrimitiveParameter<::olvest::core::{PARAM_TYPES[p.kind]}>({name})"

    # The area sources.

    def area(self, path: str, classes: list[ClassDef]) -> AreaFacts:
        """An area source includes what its bodies name: its classes, their superclasses, the
        targets of their members, and the modules of whatever lives in another module."""
        includes = {f"{self.m.name}/{self.m.cpp}.h", "olvest/core/schema/GeneratedClassInstances.h"}
        for cls in classes:
            includes.add(class_header(cls))
            if not cls.superclass.is_framework:
                includes.add(class_header(cls.superclass))
            named = [cls.superclass]
            for m in cls.members:
                if m.delay_frames:
                    # The bound's check lives beside the engine objects' root class.
                    root = next(c for c in cls.chain() if c.name == ENGINE_ROOT)
                    includes.add(f"{root.module.name}/DelayBounds.h")
                targets = [m.target] + [p.target for p in m.params]
                includes.update(class_header(t) for t in targets if t is not None and not t.is_framework)
                named += targets + [m.enum, m.redeclares.owner if m.redeclares else None, m.declaring_class]
                named += [p.enum for p in m.params]
            includes.update(
                f"{item.module.name}/{item.module.cpp}.h"
                for item in named
                if item is not None and item.module is not None and item.module is not self.m
            )
        return AreaFacts(path, sorted(includes), [self.klass(c) for c in classes])


def decide_module(module: Module, schema_file: str):
    """The facts of every file of a module: (module, enums, class headers, area sources)."""
    d = Decider(module, schema_file)
    return (
        d.module(),
        [d.enum(e) for e in module.enums],
        [d.klass(c) for c in module.classes],
        [d.area(path, classes) for path, classes in source_groups(module)],
    )


# The engine messages of a module: what the generated apply hooks post, for the nodes that switch on
# them.

MESSAGE_ARGUMENTS = {"bool": "bool", "int32": "int64", "int64": "int64", "enum": "int64 ordinal"}


@dataclass
class MessagesFacts:
    path: str
    banner: str
    ns: str
    # (class name, [(constant, value, what the message carries)]) in registration order
    classes: list[tuple[str, list[tuple[str, str, str]]]]


def messages_name(module: Module) -> str:
    return f"engine/mirror/messages/{upper_camel(module.name)}Messages.h"


def decide_messages(module: Module, schema_file: str) -> MessagesFacts | None:
    """The module's message header, or None where no member of the module posts."""
    classes = []
    for cls in module.classes:
        posted = [m for m in cls.members if m.engine_message is not None]
        if posted:
            rows = [
                (
                    lower_camel(m.cpp),
                    _message(m.engine_message),
                    "int32" if m.posts_int32 else MESSAGE_ARGUMENTS.get(m.kind, m.kind),
                )
                for m in posted
            ]
            classes.append((cls.name, rows))
    if not classes:
        return None
    banner = f"// Generated by model/generator from model/schema/{schema_file}: do not edit.\n"
    return MessagesFacts(messages_name(module), banner, f"{module.namespace}::messages", classes)

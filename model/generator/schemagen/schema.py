"""The resolved schema: modules, classes, members and enumerations with their links made.

Everything the output needs is decided here or in resolve.py: C++ names, element names, field
widths, declaring classes, the full member chain of a class. Templates only print these facts.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from .diagnostics import Location

# The framework's own classes (module "core"), which every schema module may name.
FRAMEWORK_MODULE = "core"
ID_MEMBER = 14  # "managed_object_ID", implicit in every object class
UUID_MEMBER = 15  # "UUID", implicit in every unique_object class


def upper_camel(name: str) -> str:
    """"audio_note_event" -> "AudioNoteEvent"; capitals stay: "MIDI_OMNI_source" -> "MIDIOMNISource"."""
    return "".join(word[:1].upper() + word[1:] for word in name.split("_"))


def lower_camel(name: str) -> str:
    camel = upper_camel(name)
    return camel[:1].lower() + camel[1:]


def singular(name: str) -> str | None:
    """The element name a one_to_many takes when none is written: its name without the final "s"."""
    return name[:-1] if name.endswith("s") and len(name) > 1 else None


@dataclass(eq=False)
class Module:
    name: str
    path: str
    location: Location
    slot: int
    namespace: str
    model: str
    access: str | None  # the attribute access of members that name none
    requires: list[Module] = field(default_factory=list)
    classes: list[ClassDef] = field(default_factory=list)  # registration order
    enums: list[EnumDef] = field(default_factory=list)  # registration order
    areas: list[str] = field(default_factory=list)  # in the order the file opens them

    @property
    def cpp(self) -> str:
        return upper_camel(self.name) + "Module"


@dataclass(eq=False)
class EnumValue:
    name: str
    ordinal: int
    location: Location


@dataclass(eq=False)
class EnumDef:
    name: str
    id: int
    module: Module
    location: Location
    area: str
    cpp: str
    values: list[EnumValue] = field(default_factory=list)

    @property
    def qualified_name(self) -> str:
        return f"{self.module.name}.{self.name}"

    def value(self, name: str) -> EnumValue | None:
        return next((v for v in self.values if v.name == name), None)


@dataclass(eq=False)
class Param:
    name: str
    kind: str  # bool, int32, int64, float, double, string, uuid, array, enum or object
    element: str | None = None
    enum: EnumDef | None = None
    target: ClassDef | None = None

    @property
    def type_name(self) -> str | None:
        if self.enum is not None:
            return self.enum.name
        if self.target is not None:
            return self.target.name
        return self.element


@dataclass(eq=False)
class Member:
    name: str
    id: int
    # bool, int32, int64, float, double, string, enum, uuid, array, one_to_one, movable_one_to_one,
    # one_to_many or operation
    kind: str
    owner: ClassDef
    location: Location
    cpp: str  # UpperCamelCase stem of the nested definition class and accessors
    redeclares: Member | None = None
    # Attributes.
    element_kind: str | None = None  # of an array
    enum: EnumDef | None = None
    default: object = None
    minimum: int | float | None = None
    maximum: int | float | None = None
    access: str | None = None  # None (recorded and applied), read_only, fixed or engine_only
    reducible: bool = True
    engine_message: int | None = None
    always_post: bool = False  # the hook posts the stored value after every change, unchanged or not
    posts_int32: bool = False  # the message carries the int32 as it is, not widened to an int64
    delay_frames: bool = False  # the hook refuses a delay in frames beyond the engine's bound
    engine_hook: bool = False
    storage: str | None = None  # the XBase field of an int32: int8, int16 or int32
    setter: bool = False  # a non-virtual recording setter for engine code
    recorded_setter: bool = False  # read_only, yet the engine records its own changes through setFoo
    # Properties.
    flags: int = 0
    flags_answer: int | None = None
    # Relationships.
    rel: str | None = None
    target: ClassDef | None = None
    element: str | None = None
    nullable: bool = False
    count: tuple[int, int | None] = (0, None)
    settable: str | None = None  # None (not settable), settable, applied_only or recorded_only
    # Operations.
    direction: str | None = None
    params: list[Param] = field(default_factory=list)
    sync: bool = False
    send_first: Member | None = None

    @property
    def declaring_class(self) -> ClassDef:
        """The class that first declares the member; a re-declaration keeps it."""
        return self.redeclares.declaring_class if self.redeclares else self.owner

    @property
    def is_attribute(self) -> bool:
        return self.kind not in ("one_to_one", "movable_one_to_one", "one_to_many", "operation")

    @property
    def is_relationship(self) -> bool:
        return self.kind in ("one_to_one", "movable_one_to_one", "one_to_many")

    @property
    def type_name(self) -> str | None:
        if self.enum is not None:
            return self.enum.name
        if self.target is not None:
            return self.target.name
        return self.element_kind

    @property
    def reported_flags(self) -> int:
        """What the definition's getFlags answers."""
        return self.flags if self.flags_answer is None else self.flags_answer


@dataclass(eq=False)
class ClassDef:
    name: str
    id: int
    module: Module | None  # None for the framework's classes
    location: Location | None
    area: str
    cpp: str
    abstract: bool
    superclass: ClassDef | None = None
    default_instance: bool = False
    handwritten: str | None = None  # None, "yes" or "later"
    header: str | None = None  # where "yes": the hand-written header's include path, when known
    pooled: bool = False
    port_kind: int | None = None  # the engine port kind that instances answer
    members: list[Member] = field(default_factory=list)  # own, in declaration order

    @property
    def qualified_name(self) -> str:
        return f"{self.module.name if self.module else FRAMEWORK_MODULE}.{self.name}"

    @property
    def is_framework(self) -> bool:
        return self.module is None

    def chain(self) -> list[ClassDef]:
        """The class and its superclasses, root first."""
        chain = []
        cls: ClassDef | None = self
        while cls is not None and cls not in chain:
            chain.append(cls)
            cls = cls.superclass
        return list(reversed(chain))

    def is_subclass_of(self, other: ClassDef) -> bool:
        return other in self.chain()

    def all_members(self) -> list[Member]:
        """Every member in definition order: the implicit ones, then each class's from the root
        down; a re-declared member keeps the place of the member it re-declares."""
        members: list[Member] = []
        for cls in self.chain():
            for member in cls.members:
                if member.redeclares is not None and member.redeclares in members:
                    members[members.index(member.redeclares)] = member
                else:
                    members.append(member)
        return members


def framework_classes() -> dict[str, ClassDef]:
    """The framework's root classes "object" and "unique_object" with their implicit members."""
    obj = ClassDef("object", 10, None, None, "", "ModelObject", abstract=True)
    unique = ClassDef("unique_object", 11, None, None, "", "UniqueObject", abstract=True, superclass=obj)
    obj.members.append(
        Member("managed_object_ID", ID_MEMBER, "int32", obj, None, "ManagedObjectID", access="fixed", flags=1)
    )
    unique.members.append(Member("UUID", UUID_MEMBER, "uuid", unique, None, "UUID"))
    return {"object": obj, "unique_object": unique}

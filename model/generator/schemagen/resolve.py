"""Links the declarations of all schema files and checks what the data as a whole can get wrong.

Every error names the file and line of the declaration at fault and, where another declaration is
involved, where that one is. Checking goes on after an error as far as the links allow, so that
one run shows every fault.
"""

from __future__ import annotations

import os
import re
from dataclasses import dataclass

from . import reader
from .diagnostics import Diagnostics, Location, suggestion
from .reader import ATTRIBUTE_ACCESS, RELATIONSHIP_ACCESS, STORAGE, ClassDecl, EnumDecl, MemberDecl, SchemaFile
from .schema import (
    FRAMEWORK_MODULE,
    ClassDef,
    EnumDef,
    EnumValue,
    Member,
    Module,
    Param,
    framework_classes,
    lower_camel,
    singular,
    upper_camel,
)

NAMESPACE = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*")
ENGINE_ROOT = "engine_object"  # the class whose objects have an engine node to post to


@dataclass
class Schema:
    modules: list[Module]
    framework: dict[str, ClassDef]


def resolve(
    files: list[SchemaFile],
    diagnostics: Diagnostics,
    handwritten: dict[str, str] | None = None,
    include_dirs: list[str] | None = None,
) -> Schema:
    """handwritten maps a module to the folder of its hand-written classes; a hand-written header
    is included by its path below the deepest of include_dirs that holds it (by default, the
    folder's parent)."""
    return _Resolver(diagnostics, handwritten or {}, include_dirs or []).run(files)


def _handwritten(options) -> str | None:
    if "handwritten" not in options:
        return None
    return "later" if options["handwritten"].value == "later" else "yes"


def _article(word: str) -> str:
    return "an" if word[:1] in "aeiou" else "a"


class _Resolver:
    def __init__(self, diagnostics: Diagnostics, handwritten: dict[str, str], include_dirs: list[str]):
        self.d = diagnostics
        self.handwritten = handwritten
        self.include_dirs = include_dirs
        self.framework = framework_classes()
        self.modules: dict[str, Module] = {}
        self.types: dict[Module, dict[str, ClassDef | EnumDef]] = {}
        self.class_decls: dict[ClassDef, ClassDecl] = {}
        self.member_decls: dict[Member, MemberDecl] = {}

    def run(self, files: list[SchemaFile]) -> Schema:
        declared = [(f, self._module(f)) for f in files if f.module is not None]
        declared = [(f, m) for f, m in declared if m is not None]
        for f, module in declared:
            self._requires(f, module)
        self._require_cycles([m for _, m in declared])
        for f, module in declared:
            self._declare_types(f, module)
        self._type_ids([m for _, m in declared])
        for f, module in declared:
            self._registration_order(f, module)
        for f, module in declared:
            for decl in f.classes:
                cls = self.types[module].get(decl.name)
                if isinstance(cls, ClassDef) and self.class_decls.get(cls) is decl:
                    self._superclass(cls, decl)
        classes = [c for c in self.class_decls]
        self._superclass_cycles(classes)
        # Superclasses first, so that a class's chain checks see its superclasses' re-declarations.
        classes.sort(key=lambda c: len(c.chain()) if self._acyclic(c) else 0)
        for cls in classes:
            self._members(cls)
        for cls in classes:
            if self._acyclic(cls):
                self._chain_checks(cls)
        for cls in classes:
            self._member_checks(cls)
        for _, module in declared:
            self._cpp_names(module)
        return Schema([m for _, m in declared], self.framework)

    # Modules.

    def _module(self, f: SchemaFile) -> Module | None:
        decl = f.module
        options = decl.options
        expected = decl.name + ".schema"
        if os.path.basename(f.path) != expected:
            self.d.error(decl.location, f'module "{decl.name}" belongs in a file named {expected}')
        if decl.name in self.modules or decl.name == FRAMEWORK_MODULE:
            other = self.modules.get(decl.name)
            where = f" ({other.location})" if other else " (the framework's module)"
            self.d.error(decl.location, f'module "{decl.name}" is declared twice{where}')
            return None
        missing = [key for key in ("slot", "namespace", "model") if key not in options]
        if missing:
            lacks = ", ".join(key + "=" for key in missing)
            self.d.error(decl.location, f"module {decl.name} lacks {lacks}")
        slot = self._int_option(options.get("slot"), "slot", 1, 255)
        namespace = options["namespace"].value if "namespace" in options else ""
        if namespace and not NAMESPACE.fullmatch(namespace):
            self.d.error(decl.location, f'namespace "{namespace}" is no C++ namespace')
        model = options["model"].value if "model" in options else ""
        if model and not reader.NAME.fullmatch(model):
            self.d.error(decl.location, f'model "{model}" is no name')
        access = options["access"].value if "access" in options else None
        if access is not None and access not in ATTRIBUTE_ACCESS:
            self.d.error(decl.location, f'access "{access}" is not one of {", ".join(ATTRIBUTE_ACCESS)}')
            access = None
        module = Module(decl.name, f.path, decl.location, slot or 0, namespace, model, access)
        for other in self.modules.values():
            if slot and other.slot == slot:
                self.d.error(
                    decl.location, f"module table slot {slot} is already {other.name}'s ({other.location})"
                )
        self.modules[decl.name] = module
        self.types[module] = {}
        return module

    def _int_option(self, option, what: str, low: int, high: int) -> int | None:
        if option is None:
            return None
        if not re.fullmatch(r"[0-9]+", option.value) or not low <= int(option.value) <= high:
            self.d.error(option.location, f'{what} "{option.value}" is not a number from {low} to {high}')
            return None
        return int(option.value)

    def _requires(self, f: SchemaFile, module: Module) -> None:
        option = f.module.options.get("requires")
        if option is None:
            return
        for name in option.value.split(","):
            if name == FRAMEWORK_MODULE:
                self.d.error(option.location, f'every module requires the framework\'s "{name}": leave it out')
            elif name not in self.modules:
                known = [n for n in self.modules if n != module.name]
                self.d.error(
                    option.location,
                    f'module {module.name} requires "{name}", which is no module of the data given'
                    + suggestion(name, known),
                )
            elif name == module.name:
                self.d.error(option.location, f"module {module.name} requires itself")
            elif self.modules[name] in module.requires:
                self.d.error(option.location, f'"{name}" is required twice')
            else:
                module.requires.append(self.modules[name])

    def _require_cycles(self, modules: list[Module]) -> None:
        for module in modules:
            if module in self._required(module, include_self=False):
                path = self._path(module)
                self.d.error(module.location, f"module {module.name} requires itself through {path}")
                module.requires.clear()

    def _path(self, module: Module) -> str:
        names, current = [module.name], module
        while current.requires:
            current = current.requires[0]
            names.append(current.name)
            if current is module:
                break
        return " -> ".join(names)

    def _required(self, module: Module, include_self: bool = True) -> list[Module]:
        """The module (when asked) and every module it requires, directly or not, depth first."""
        seen: list[Module] = [module] if include_self else []
        stack = list(reversed(module.requires))
        while stack:
            current = stack.pop()
            if current in seen:
                continue
            seen.append(current)
            stack.extend(reversed(current.requires))
        return seen

    # Classes and enumerations by name and id.

    def _declare_types(self, f: SchemaFile, module: Module) -> None:
        table = self.types[module]
        for decl in [*f.classes, *f.enums]:
            what = "class" if isinstance(decl, ClassDecl) else "enum"
            if decl.name in self.framework:
                self.d.error(decl.location, f'"{decl.name}" is the framework\'s class; choose another name')
                continue
            if decl.name in table:
                other = table[decl.name]
                other_what = "class" if isinstance(other, ClassDef) else "enum"
                self.d.error(
                    decl.location,
                    f'{what} "{decl.name}" is declared twice in {module.name} '
                    f"(the {other_what} at {other.location})",
                )
                continue
            cpp = self._cpp_option(decl.options, decl.name, decl.location)
            area = decl.area or module.name
            if area not in module.areas:
                module.areas.append(area)
            if isinstance(decl, ClassDecl):
                options = decl.options
                cls = ClassDef(
                    decl.name,
                    decl.id,
                    module,
                    decl.location,
                    area,
                    cpp,
                    abstract="abstract" in options,
                    default_instance="default_instance" in options,
                        handwritten=_handwritten(options),
                    pooled="pooled" in options,
                    port_kind=decl.port_kind,
                )
                if cls.abstract and cls.port_kind is not None:
                    self.d.error(decl.location, f'abstract class "{decl.name}" has no instances to answer a port kind')
                if cls.abstract and cls.default_instance:
                    self.d.error(decl.location, f'abstract class "{decl.name}" cannot have a default instance')
                if cls.abstract and cls.pooled:
                    self.d.error(decl.location, f'abstract class "{decl.name}" has no instances to pool')
                self._handwritten_header(cls)
                table[decl.name] = cls
                self.class_decls[cls] = decl
            else:
                enum = EnumDef(decl.name, decl.id, module, decl.location, area, cpp)
                self._enum_values(enum, decl)
                table[decl.name] = enum

    def _cpp_option(self, options, name: str, location: Location) -> str:
        derived = upper_camel(name)
        option = options.get("cpp")
        if option is None:
            return derived
        if option.value == derived:
            self.d.error(location, f"cpp={derived} is the name that {name} gives already: leave it out")
        return option.value

    def _enum_values(self, enum: EnumDef, decl: EnumDecl) -> None:
        if not decl.values:
            self.d.error(decl.location, f'enum "{decl.name}" has no values')
        names: dict[str, EnumValue] = {}
        ordinals: dict[int, EnumValue] = {}
        for value_decl in decl.values:
            value = EnumValue(value_decl.name, value_decl.ordinal, value_decl.location)
            if value.name in names:
                line = names[value.name].location.line
                self.d.error(value.location, f'value "{value.name}" is already in enum {decl.name} (line {line})')
                continue
            if value.ordinal in ordinals:
                first = ordinals[value.ordinal]
                self.d.error(
                    value.location,
                    f'ordinal {value.ordinal} of "{value.name}" is already "{first.name}"\'s '
                    f"(line {first.location.line}); ordinals are unique within an enum",
                )
                continue
            names[value.name] = ordinals[value.ordinal] = value
            enum.values.append(value)

    def _handwritten_header(self, cls: ClassDef) -> None:
        """Finds the header of a hand-written class X: the one X.h in its module's folder or below.
        Without the module's folder the include path is the default <module>/X.h, unchecked."""
        folder = self.handwritten.get(cls.module.name)
        if folder is None or cls.handwritten != "yes":
            return
        name = cls.cpp + ".h"
        found = sorted(os.path.join(root, name) for root, _, names in os.walk(folder) if name in names)
        if not found:
            self.d.error(
                cls.location,
                f'class "{cls.name}" is marked handwritten, but {os.path.join(folder, name)} does not exist '
                "(write it, or mark the class handwritten=later until it comes)",
            )
            return
        header = os.path.abspath(found[0])
        roots = [os.path.abspath(d) for d in self.include_dirs] or [os.path.dirname(os.path.abspath(folder))]
        root = max((r for r in roots if header.startswith(r + os.sep)), key=len, default=None)
        if root is None:
            self.d.error(cls.location, f"{found[0]} lies under none of the include folders given")
            return
        cls.header = os.path.relpath(header, root).replace(os.sep, "/")

    def _type_ids(self, modules: list[Module]) -> None:
        by_model: dict[str, dict[int, ClassDef | EnumDef]] = {}
        reserved = {c.id: c for c in self.framework.values()}
        for module in modules:
            ids = by_model.setdefault(module.model, {})
            for item in self.types[module].values():
                what = "class" if isinstance(item, ClassDef) else "enum"
                if item.id in reserved:
                    framework = reserved[item.id].name
                    self.d.error(item.location, f'{what} id {item.id} is the framework\'s "{framework}"')
                elif item.id in ids:
                    other = ids[item.id]
                    other_what = "class" if isinstance(other, ClassDef) else "enum"
                    self.d.error(
                        item.location,
                        f'{what} id {item.id} of "{item.name}" is already the id of {other_what} "{other.name}" '
                        f"({other.location}); classes and enums share one numbering across the modules of "
                        f"model {module.model}",
                    )
                else:
                    ids[item.id] = item

    def _registration_order(self, f: SchemaFile, module: Module) -> None:
        table = self.types[module]
        listed: dict[str, Location] = {}
        for name, location in f.order:
            if name in listed:
                self.d.error(location, f'"{name}" is already in the order block (line {listed[name].line})')
            elif name not in table:
                self.d.error(
                    location,
                    f'the order block names "{name}", which {module.name} does not declare'
                    + suggestion(name, table),
                )
            else:
                listed[name] = location
        unlisted = [item for item in table.values() if item.name not in listed]
        where = f.order_location or module.location
        for item in unlisted:
            what = "class" if isinstance(item, ClassDef) else "enum"
            self.d.error(
                item.location,
                f'{what} "{item.name}" is missing from the order block ({where}), '
                "which gives the registration order",
            )
        ordered = [table[name] for name in listed] + unlisted
        module.classes = [item for item in ordered if isinstance(item, ClassDef)]
        module.enums = [item for item in ordered if isinstance(item, EnumDef)]

    def _lookup(self, reference: str, module: Module, location: Location, subject: str, want, role: str = ""):
        """Finds the class or enum that `subject` names from `module`: a plain name in the module
        itself, the framework, or the modules it requires (depth first, found once), or
        <module>.<name> in the module itself or one it requires."""
        noun = "class" if want is ClassDef else "enum"
        named = f'{subject} names the {role or noun} "{reference}"'
        if "." in reference:
            module_name, name = reference.split(".", 1)
            target = self.modules.get(module_name)
            if target is None:
                self.d.error(location, f'{named}, but "{module_name}" is no module of the data given')
                return None
            if target not in self._required(module):
                self.d.error(
                    location, f"{named}, but {module.name} does not require {module_name} (requires={module_name})"
                )
                return None
            found = self.types[target].get(name)
            if not isinstance(found, want):
                hint = suggestion(name, self._names(target, want))
                self.d.error(location, f"{named}, which is no {noun} of {module_name}" + hint)
                return None
            return found
        if isinstance(self.types[module].get(reference), want):
            return self.types[module][reference]
        if want is ClassDef and reference in self.framework:
            return self.framework[reference]
        found = [
            (m, self.types[m][reference])
            for m in self._required(module)[1:]
            if isinstance(self.types[m].get(reference), want)
        ]
        if len(found) == 1:
            return found[0][1]
        if len(found) > 1:
            modules = " and ".join(m.name for m, _ in found)
            self.d.error(
                location, f"{named}, which is {_article(noun)} {noun} of both {modules}: write <module>.{reference}"
            )
            return None
        other_kind = [m for m in self._required(module) if reference in self.types[m]]
        if other_kind:
            other = "enum" if want is ClassDef else "class"
            self.d.error(location, f'{named}, but "{reference}" is {_article(other)} {other} of {other_kind[0].name}')
            return None
        elsewhere = [m for m in self.modules.values() if isinstance(self.types[m].get(reference), want)]
        if elsewhere:
            other = elsewhere[0].name
            self.d.error(
                location,
                f"{named}, which is {_article(noun)} {noun} of {other}; "
                f"{module.name} does not require it (requires={other})",
            )
            return None
        scope = [m.name for m in self._required(module)] + ([FRAMEWORK_MODULE] if want is ClassDef else [])
        scope_text = ", ".join(scope[:-1]) + " or " + scope[-1] if len(scope) > 1 else scope[0]
        candidates = [n for m in self._required(module) for n in self._names(m, want)]
        if want is ClassDef:
            candidates += list(self.framework)
        self.d.error(location, f"{named}, which is no {noun} of {scope_text}" + suggestion(reference, candidates))
        return None

    def _names(self, module: Module, want) -> list[str]:
        return [n for n, item in self.types[module].items() if isinstance(item, want)]

    # Superclasses.

    def _superclass(self, cls: ClassDef, decl: ClassDecl) -> None:
        subject = f'class "{cls.name}"'
        cls.superclass = self._lookup(decl.superclass, cls.module, decl.location, subject, ClassDef, "superclass")

    def _superclass_cycles(self, classes: list[ClassDef]) -> None:
        for cls in classes:
            seen, current = [], cls
            while current is not None and current not in seen:
                seen.append(current)
                current = current.superclass
            if current is cls:
                names = " -> ".join(c.name for c in seen + [cls])
                self.d.error(cls.location, f'class "{cls.name}" is its own superclass through {names}')

    def _acyclic(self, cls: ClassDef) -> bool:
        seen, current = set(), cls
        while current is not None:
            if current in seen:
                return False
            seen.add(current)
            current = current.superclass
        return True

    # Members.

    def _members(self, cls: ClassDef) -> None:
        decl = self.class_decls[cls]
        module = cls.module
        for m in decl.members:
            cpp = self._cpp_option(m.options, m.name, m.location)
            member = Member(m.name, m.id, m.kind, cls, m.location, cpp)
            self.member_decls[member] = m
            member.element_kind = m.element_kind
            member.default, member.minimum, member.maximum = m.default, m.minimum, m.maximum
            member.flags, member.flags_answer = m.flags, m.flags_answer
            member.engine_message = m.engine_message
            member.always_post = "always_post" in m.options
            member.posts_int32 = "posts_int32" in m.options
            member.delay_frames = "delay_frames" in m.options
            member.engine_hook = "engine_hook" in m.options
            member.setter = "setter" in m.options
            member.recorded_setter = "recorded_setter" in m.options
            if member.is_attribute:
                given = [w for w in ATTRIBUTE_ACCESS if w in m.options]
                member.access = given[0] if given else module.access
                member.reducible = "not_reducible" not in m.options
            if m.kind == "enum":
                member.enum = self._lookup(m.reference, module, m.location, f'attribute "{m.name}"', EnumDef)
            if member.is_relationship:
                member.rel = m.rel
                subject = f'{m.kind} "{m.name}"'
                member.target = self._lookup(m.reference, module, m.location, subject, ClassDef, "target")
                member.nullable = m.kind == "movable_one_to_one" or "nullable" in m.options
                member.settable = next((w for w in RELATIONSHIP_ACCESS if w in m.options), None)
                member.count = m.count
                member.element = self._element(member, m)
            if m.kind == "int32":
                member.storage = self._storage(member, m)
            if m.kind == "operation":
                member.direction = m.direction
                member.reducible = "reducible" in m.options
                member.sync = "sync" in m.options
                for p in m.params:
                    param = Param(p.name, p.kind, p.element)
                    subject = f'parameter "{p.name}" of "{m.name}"'
                    if p.kind == "enum":
                        param.enum = self._lookup(p.reference, module, p.location, subject, EnumDef)
                    elif p.kind == "object":
                        param.target = self._lookup(p.reference, module, p.location, subject, ClassDef, "type")
                    member.params.append(param)
                names = [p.name for p in m.params]
                for name in {n for n in names if names.count(n) > 1}:
                    self.d.error(m.location, f'operation "{m.name}" has two parameters named "{name}"')
                if member.sync and len(m.params) > 1:
                    # The synchronous request carries one argument: the rest would never arrive.
                    self.d.error(
                        m.location,
                        f'"sync" sends one argument at most: "{m.name}" has {len(m.params)} parameters',
                    )
                if member.sync and member.direction != "to_application":
                    self.d.error(
                        m.location,
                        f'"sync" marks an operation that the engine sends and waits for: '
                        f'"{m.name}" comes from the application',
                    )
            cls.members.append(member)

    def _element(self, member: Member, m: MemberDecl) -> str:
        derived = singular(member.name) if member.kind == "one_to_many" else member.name
        option = m.options.get("element")
        if option is None:
            if derived is None:
                self.d.error(m.location, f'one_to_many "{m.name}" needs element=<name>: its name does not end in "s"')
                return member.name
            return derived
        if option.value == derived:
            self.d.error(m.location, f'element={derived} is what "{m.name}" gives already: leave it out')
        return option.value

    def _storage(self, member: Member, m: MemberDecl) -> str:
        low, high = member.minimum, member.maximum
        derived = "int32"
        if low is not None and high is not None:
            derived = next(name for name, (a, b) in STORAGE.items() if a <= low and high <= b)
        if m.stored is None:
            return derived
        if m.stored == derived:
            self.d.error(m.location, f"stored={derived} is the field that the range gives already: leave it out")
        else:
            a, b = STORAGE[m.stored]
            if low is None or high is None or low < a or high > b:
                bounds = f"{'' if low is None else low}..{'' if high is None else high}"
                self.d.error(m.location, f"stored={m.stored} cannot hold the range {bounds}")
        return m.stored

    def _chain_checks(self, cls: ClassDef) -> None:
        """Member names and ids are unique along a class chain; a re-declaration matches the
        member it re-declares and narrows it at most."""
        inherited = cls.superclass.all_members() if cls.superclass is not None else []
        by_name: dict[str, Member] = {}
        by_id: dict[int, Member] = {}
        for m in inherited:  # the first of a name or id, where the superclass has a fault of its own
            by_name.setdefault(m.name, m)
            by_id.setdefault(m.id, m)
        own_names: dict[str, Member] = {}
        own_ids: dict[int, Member] = {}
        seen_own = False
        for member in cls.members:
            decl = self.member_decls[member]
            if "redeclared" in decl.options:
                self._redeclaration(cls, member, by_name.get(member.name), seen_own)
                continue
            seen_own = True
            if member.name in by_name:
                first = by_name[member.name]
                self.d.error(
                    member.location,
                    f'member "{member.name}" is inherited from "{first.owner.name}"{self._at(first)}; '
                    "mark a re-declaration `redeclared`",
                )
            elif member.name in own_names:
                line = own_names[member.name].location.line
                self.d.error(member.location, f'member "{member.name}" is already declared at line {line}')
            if member.id in by_id and by_id[member.id].name != member.name:
                first = by_id[member.id]
                self.d.error(
                    member.location,
                    f'member id {member.id} of "{member.name}" is already "{first.name}" of "{first.owner.name}"'
                    f"{self._at(first)}; member ids are unique along a class chain",
                )
            elif member.id in own_ids:
                first = own_ids[member.id]
                self.d.error(
                    member.location,
                    f'member id {member.id} of "{member.name}" is already "{first.name}" (line {first.location.line})',
                )
            own_names.setdefault(member.name, member)
            own_ids.setdefault(member.id, member)

    def _at(self, member: Member) -> str:
        return f" ({member.location})" if member.location else " (the framework's)"

    def _redeclaration(self, cls: ClassDef, member: Member, first: Member | None, seen_own: bool) -> None:
        if seen_own:
            self.d.error(
                member.location, f're-declared member "{member.name}" must come before the class\'s own members'
            )
        if first is None:
            self.d.error(
                member.location, f'"{member.name}" is marked redeclared, but no superclass of "{cls.name}" declares it'
            )
            return
        member.redeclares = first
        problems = []
        if member.id != first.id:
            problems.append(f"its id is {first.id}")
        if member.kind != first.kind:
            problems.append(f"it is {_article(first.kind)} {first.kind}")
        else:
            if member.rel != first.rel:
                problems.append(f"its kind is {first.rel}")
            if member.element_kind != first.element_kind:
                problems.append(f"its element is {first.element_kind}")
            if first.enum is not None and member.enum is not None and member.enum is not first.enum:
                problems.append(f"its enum is {first.enum.name}")
            if member.element != first.element:
                problems.append(f'its element name is "{first.element}"')
            narrower = first.target is None or member.target is None or member.target.is_subclass_of(first.target)
            if not narrower:
                problems.append(f'its target {member.target.name} is no subclass of "{first.target.name}"')
        if problems:
            self.d.error(
                member.location,
                f're-declared "{member.name}" must match "{first.owner.name}"\'s{self._at(first)}: '
                + "; ".join(problems),
            )

    def _member_checks(self, cls: ClassDef) -> None:
        for member in cls.members:
            decl = self.member_decls[member]
            if member.kind == "enum" and member.enum is not None and member.default is not None:
                if member.enum.value(member.default) is None:
                    values = ", ".join(v.name for v in member.enum.values)
                    self.d.error(
                        member.location,
                        f'default "{member.default}" of "{member.name}" names no value of enum {member.enum.name} '
                        f"(values: {values})" + suggestion(member.default, [v.name for v in member.enum.values]),
                    )
            if member.always_post and member.engine_message is None:
                self.d.error(member.location, f'always_post needs engine_message: "{member.name}" posts nothing')
            if member.posts_int32 and member.engine_message is None:
                self.d.error(member.location, f'posts_int32 needs engine_message: "{member.name}" posts nothing')
            if member.delay_frames:
                if member.access in ("fixed", "engine_only") or member.redeclares is not None:
                    self.d.error(
                        member.location,
                        f'delay_frames: "{member.name}" has no apply hook of its own to check the delay in',
                    )
                elif self._acyclic(cls) and not any(c.name == ENGINE_ROOT for c in cls.chain()):
                    self.d.error(
                        member.location,
                        f'delay_frames needs an object with an engine: "{cls.name}" does not derive from {ENGINE_ROOT}',
                    )
            if member.engine_message is not None:
                # A re-declaration posts from the hook of the member it re-declares.
                access = member.redeclares.access if member.redeclares is not None else member.access
                if access in ("fixed", "engine_only"):
                    self.d.error(
                        member.location,
                        f'"{member.name}" is {access}: it has no apply hook to post engine_message from',
                    )
                elif self._acyclic(cls) and not any(c.name == ENGINE_ROOT for c in cls.chain()):
                    self.d.error(
                        member.location,
                        f'engine_message needs an object with an engine node: "{cls.name}" does not derive '
                        f"from {ENGINE_ROOT}",
                    )
            if member.engine_hook:
                if member.access == "fixed":
                    self.d.error(
                        member.location, f'"{member.name}" is fixed: it has no apply hook for the engine to override'
                    )
                elif not self._handwritten_at_or_below(cls):
                    self.d.error(
                        member.location,
                        f'engine_hook: neither "{cls.name}" nor a subclass is handwritten, so nothing overrides '
                        f'the hook of "{member.name}"',
                    )
            if member.setter and member.access in ("fixed", "read_only"):
                self.d.error(
                    member.location,
                    f'"{member.name}" is {member.access}: the engine cannot record a change through a setter',
                )
            if member.recorded_setter and member.access != "read_only":
                self.d.error(
                    member.location,
                    f'recorded_setter is for read_only attributes, whose definition refuses the engine\'s change: '
                    f'"{member.name}" is {member.access or "recorded and applied"}',
                )
            option = decl.options.get("send_first")
            if option is not None and self._acyclic(cls):
                target = next((m for m in cls.all_members() if m.name == option.value), None)
                if target is None or target.kind != "operation":
                    operations = [m.name for m in cls.all_members() if m.kind == "operation"]
                    self.d.error(
                        member.location,
                        f'send_first={option.value}: "{cls.name}" has no operation "{option.value}"'
                        + suggestion(option.value, operations),
                    )
                elif target is member:
                    self.d.error(member.location, f'operation "{member.name}" cannot be sent before itself')
                else:
                    member.send_first = target

    def _handwritten_at_or_below(self, cls: ClassDef) -> bool:
        return any(c.handwritten and self._acyclic(c) and c.is_subclass_of(cls) for c in self.class_decls)

    # C++ names.

    def _cpp_names(self, module: Module) -> None:
        """The names generated into one namespace, and the methods along a class chain, are unique."""
        taken: dict[str, tuple[str, Location]] = {module.cpp: ("the module class", module.location)}
        for item in [*module.classes, *module.enums]:
            if isinstance(item, ClassDef):
                names = [item.cpp, item.cpp + "Base", item.cpp + "Class"]
                what = f'class "{item.name}"'
            else:
                names = [item.cpp, item.cpp + "Definition"]
                what = f'enum "{item.name}"'
            for name in names:
                if name in taken:
                    other, location = taken[name]
                    self.d.error(
                        item.location,
                        f"C++ name {module.namespace}::{name} of {what} is already that of {other} ({location})",
                    )
                else:
                    taken[name] = (what, item.location)
        for cls in module.classes:
            if not self._acyclic(cls):
                continue
            methods: dict[str, Member] = {}
            for member in cls.all_members():
                for name in _methods(member):
                    first = methods.get(name)
                    if first is not None and first.name != member.name and member.owner is cls:
                        self.d.error(
                            member.location,
                            f'C++ method {name} of {member.kind} "{member.name}" is already that of {first.kind} '
                            f'"{first.name}"{self._at(first)}',
                        )
                    methods.setdefault(name, member)


def _methods(member: Member) -> list[str]:
    """The virtual methods that a member adds to its class's XBase."""
    stem = member.cpp
    lower = stem[:1].lower() + stem[1:]
    if member.kind == "operation":
        return [lower]
    if member.kind == "one_to_many":
        element = upper_camel(member.element)
        return [
            lower + "Count",
            lower_camel(member.element) + "At",
            "indexOf" + element,
            "insert" + element,
            "remove" + element,
            "clear" + stem,
        ]
    return ["set" + stem, "apply" + stem]

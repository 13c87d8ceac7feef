"""The text of the generated C++: each function prints the facts that decide.py made, and decides
nothing. A section whose facts are empty prints nothing."""

from __future__ import annotations

from .decide import (
    AreaFacts,
    AttributeFacts,
    ClassFacts,
    DefinitionFacts,
    EnumFacts,
    MessagesFacts,
    ModuleFacts,
    OneToManyFacts,
    OneToOneFacts,
    OperationFacts,
    Output,
)


def _lines(items) -> str:
    return "".join(f"{item}\n" for item in items)


def _includes(paths) -> str:
    return _lines(f'#include "{path}"' for path in paths)


# The module.


def module_header(m: ModuleFacts) -> Output:
    forward = _lines(f"class {c}Class;" for c, _ in m.classes) + _lines(f"class {e}Definition;" for e, _ in m.enums)
    fields = _lines(f"    ::base::core::SmartPtr<{c}Class> {field};" for c, field in m.classes)
    fields += _lines(f"    ::base::core::SmartPtr<{e}Definition> {field};" for e, field in m.enums)
    return Output(
        f"{m.name}/{m.cpp}.h",
        f"""{m.banner}#pragma once

#include "olvest/core/definitions/Model.h"
#include "olvest/core/definitions/ModuleDefinition.h"
#include "olvest/core/definitions/ModuleTable.h"

namespace {m.ns} {{

{forward}
// The module "{m.name}": its classes and enumerations in registration order, reached by generated
// code through module table slot {m.slot}. Built once, then read-only and shared by all threads.
class {m.cpp} : public ::olvest::core::ModuleDefinition
{{
public:
    static constexpr int slot = {m.slot};

    // Registers the classes and enumerations in their fixed order and takes the slot.
    {m.cpp}();
    // Empties the slot, when it is still this module's.
    ~{m.cpp}() override;

    // Creates the module, adds it to model and builds its definitions.
    static ::base::core::SmartPtr<{m.cpp}> install(::olvest::core::Model* model);
    // The module in the slot; null before install.
    static {m.cpp}* get() {{ return static_cast<{m.cpp}*>(::olvest::core::moduleTable[slot]); }}

    // Required modules, then the three passes over every class.
    void initializeDefinitions();

{fields}}};

}} // namespace {m.ns}
""",
    )


def module_source(m: ModuleFacts) -> Output:
    creates = _lines(
        f"        {field}.assign(new {c}Class());\n        addClassDefinition({field}.get());" for c, field in m.classes
    )
    creates += _lines(
        f"        {field}.assign(new {e}Definition());\n        addEnumDefinition({field}.get());" for e, field in m.enums
    )
    # Installing a module first installs each module it requires whose slot is still empty, into
    # the same model.
    install_first = _lines(f"    if ({r}::get() == nullptr)\n        {r}::install(model);" for r in m.install_first)
    requires = _lines(f"    addRequiredModule(model->findModuleByName({r}));" for r in m.requires)
    return Output(
        f"{m.name}/{m.cpp}.cpp",
        f"""{m.banner}
#include "{m.name}/{m.cpp}.h"

{_includes(m.source_includes)}#include "olvest/core/schema/CoreModuleDefinition.h"

namespace {m.ns} {{

{m.cpp}::{m.cpp}() : ::olvest::core::ModuleDefinition({m.name_literal})
{{
    ::olvest::core::moduleTable[slot] = this;
    try {{
{creates}    }} catch (...) {{
        // The definitions made so far go with the half-built module; the slot must not keep it.
        ::olvest::core::moduleTable[slot] = nullptr;
        throw;
    }}
}}

{m.cpp}::~{m.cpp}()
{{
    if (::olvest::core::moduleTable[slot] == this)
        ::olvest::core::moduleTable[slot] = nullptr;
}}

::base::core::SmartPtr<{m.cpp}> {m.cpp}::install(::olvest::core::Model* model)
{{
{install_first}    ::base::core::SmartPtr<{m.cpp}> module(new {m.cpp}());
    model->addModule(module.get());
    module->initializeDefinitions();
    return module;
}}

void {m.cpp}::initializeDefinitions()
{{
    ::olvest::core::Model* model = getModel();
    addRequiredModule(model->getCoreModule());
{requires}    initializeClasses();
}}

}} // namespace {m.ns}
""",
    )


# Enumerations.


def enum_header(m: ModuleFacts, e: EnumFacts) -> Output:
    values = ",\n".join(f"        {{{name}, {ordinal}}}" for name, ordinal in e.values)
    return Output(
        f"{m.name}/{e.cpp}.h",
        f"""{m.banner}#pragma once

#include "olvest/core/definitions/EnumDefinition.h"
#include "olvest/core/types/EnumValue.h"

#include <array>

namespace {m.ns} {{

// A value of the enumeration {e.qualified_name}: process-wide objects, compared by pointer.
class {e.cpp} : public ::olvest::core::EnumValue
{{
public:
    using EnumValue::EnumValue;

    ::base::core::String getQualifiedEnumName() const override {{ return {e.qualified_name}; }}
    std::int32_t getEnumId() const override {{ return {e.id}; }}

    // Every value in declaration order.
    static {e.cpp} values[{len(e.values)}];
}};

inline {e.cpp} {e.cpp}::values[{len(e.values)}] = {{
{values}}};

class {e.cpp}Definition : public ::olvest::core::EnumDefinition
{{
public:
    {e.cpp}Definition() : EnumDefinition({e.name}, {e.id})
    {{
        for ({e.cpp}& value : {e.cpp}::values)
            addValue(&value);
    }}
}};

}} // namespace {m.ns}
""",
    )


# A class's header.


def class_header(m: ModuleFacts, c: ClassFacts) -> Output:
    outside = "".join(f"\nnamespace {ns} {{\nclass {name};\n}}" for ns, name in c.forwards_outside)
    inside = _lines(f"class {name};" for name in c.forwards_inside)
    generated_x = f"\nclass {c.x} : public {c.base}\n{{\n}};\n" * (not c.handwritten)
    return Output(
        c.header,
        f"""{m.banner}#pragma once

{_includes(c.includes)}
#include <cstdint>
#include <vector>
{outside + chr(10) if outside else ""}
namespace {m.ns} {{

class {c.x};
class {c.klass};
{inside}{base_declaration(c)}{class_declaration(c)}{generated_x}
}} // namespace {m.ns}
""",
    )


def base_declaration(c: ClassFacts) -> str:
    parents = f"::olvest::core::GeneratedObject<{c.x}, {c.sup_object}, {c.facts}>"
    parents += f", public {c.pooled}" * bool(c.pooled)
    lifetime = f"    {c.base}();\n    ~{c.base}() override;\n" * c.outline_lifetime
    pool = (
        "    // The block pools' new and delete, not those of the model objects' block cache.\n"
        f"    using {c.pooled}::operator new;\n"
        f"    using {c.pooled}::operator delete;\n"
    ) * bool(c.pooled)
    create = ""
    if c.create is not None:
        params = ", ".join(f"{t} {name}" for t, name, _ in c.create)
        create = (
            f"    // A new {c.x} holding these values, its relationships bound and empty.\n"
            f"    static ::base::core::SmartPtr<{c.x}> create({params});\n"
        )
    overrides = "    void bindRelationships() override;\n" * bool(c.binds)
    if c.port_kind:
        overrides += f"    ::engine::PortKind getPortKind() const override {{ return ::engine::PortKind{{{c.port_kind}}}; }}\n"
    overrides += (
        "    ::base::core::UUID getUuid() const override { return uuid_; }\n"
        "    void setUuid(const ::base::core::UUID& value) override { uuid_ = value; }\n"
    ) * c.unique_root
    accessors = "".join(member_declaration(member) for member in c.members)
    sections = [s for s in (lifetime, pool, create, overrides, accessors) if s]
    public = "public:\n" + "\n".join(sections) if sections else ""
    fields = f"\nprotected:\n    friend class {c.klass};\n\n{_lines(c.fields)}" if c.fields else ""
    pooled_note = "\n// Instances come from the program's block pools and go back there." * c.pooled_note
    return f"""
// The generated base of "{c.qualified_name}": its own members' fields and accessors.{pooled_note}
class {c.base} : public {parents}
{{
{public}{fields}}};
"""


def member_declaration(member) -> str:
    if isinstance(member, AttributeFacts):
        a = member
        if a.overrides:
            when = "stored when it differs, then posted in every case" if a.always else "stored and posted when it differs"
            return (
                f"    // A value from the application: {when}, as this class's own message.\n"
                f"    void apply{a.stem}({a.parameter_type} value) override;\n"
            )
        out = f"    {a.getter_result} get{a.stem}() const {{ return {a.field}; }}\n"
        if a.setter == "store":
            out += f"    void set{a.stem}({a.parameter_type} value) {{ {a.field} = value; }}\n"
        elif a.setter:
            virtual = "virtual " if a.setter == "virtual" else ""
            if a.past_refusal and a.array:
                out += "    // Records the change for the application past the definition's refusal; stores nothing.\n"
            elif a.past_refusal:
                out += "    // Records the change for the application past the definition's refusal, then stores it.\n"
            else:
                out += "    // Records the change for the application, then stores it.\n"
            out += f"    {virtual}void set{a.stem}({a.parameter_type} value);\n"
        if a.apply:
            posted = ", then posted to the engine node" if a.message else ""
            posted = ", then posted in every case" if a.always else posted
            refused = "refused beyond the delay bound, else " if a.delay else ""
            out += f"    // A value from the application: {refused}stored when it differs{posted}.\n"
            out += f"    virtual void apply{a.stem}({a.parameter_type} value);\n"
        return out
    if isinstance(member, OneToOneFacts):
        r = member
        out = f"    {r.target}* get{r.stem}() const;\n"
        return out + f"    virtual void set{r.stem}({r.target}* target);\n" * r.settable
    if isinstance(member, OneToManyFacts):
        r = member
        return (
            f"    std::int32_t {r.count}() const {{ return static_cast<std::int32_t>({r.field}.size()); }}\n"
            f"    {r.target}* {r.element_lower}At(std::int32_t index) const;\n"
            f"    std::int32_t indexOf{r.element}({r.target}* item) const;\n"
            f"    virtual void insert{r.element}({r.target}* item, std::int32_t index);\n"
            f"    virtual void remove{r.element}({r.target}* item, std::int32_t index, bool deleted = true);\n"
            f"    virtual void clear{r.stem}();\n"
        )
    o: OperationFacts = member
    if o.recorded and o.sync:
        return (
            f'    // Invokes "{o.name}" on the application\'s copy at once and returns when the application has\n'
            f"    // answered, or at the client's time limit, or as soon as the connection ends.\n"
            f"    virtual void {o.operation}({o.params});\n"
        )
    if o.recorded:
        return f'    // Invokes "{o.name}" on the application\'s copy.\n    virtual void {o.operation}({o.params});\n'
    if o.handwritten:
        return f'    // Run when the application invokes "{o.name}"; written by hand.\n    virtual void {o.operation}({o.params}) = 0;\n'
    return ""


def class_declaration(c: ClassFacts) -> str:
    aliases = "".join(definition_alias(d) for d in c.definitions)
    members = "    void initializeMembers() override;\n" * bool(c.initialize_members)
    factories = _lines(
        f"    {d.slot_type}* create{d.stem}Definition() override;"
        if d.inherited
        else f"    virtual {d.slot_type}* create{d.stem}Definition();"
        for d in c.definitions
    )
    if factories:
        factories = "\n    // One factory per own member: a subclass that re-declares a member overrides it.\n" + factories
    slots = _lines(f"    ::base::core::SmartPtr<{d.slot_type}> {d.slot};" for d in c.definitions if d.slot)
    return f"""
// The definition of "{c.qualified_name}" (class id {c.id}).
class {c.klass} : public {c.class_parent}
{{
public:
{aliases}{chr(10) if aliases else ""}    {c.klass}();
    using GeneratedClass::GeneratedClass;
{members}{factories}{chr(10) if slots else ""}{slots}}};
"""


def definition_alias(d: DefinitionFacts) -> str:
    if d.inherited:
        return (
            "    // Re-declared: the inherited member with this class's facts.\n"
            f"    class {d.name} : public {d.inherited}\n    {{\n    public:\n        using {d.inherited}::{d.name};\n    }};\n"
        )
    return f"    using {d.name} = {d.stands_for};\n"


# The area sources.


def area_source(m: ModuleFacts, a: AreaFacts) -> Output:
    return Output(
        a.path,
        f"""{m.banner}
{_includes(a.includes)}
#include <limits>

namespace {m.ns} {{
{"".join(class_source(c) for c in a.classes)}
}} // namespace {m.ns}

// What makes instances of each class, instantiated here only.
{_lines(f"template class {c.instance};" for c in a.classes)}""",
    )


def class_source(c: ClassFacts) -> str:
    out = [f"\n// {c.name}\n"]
    # Out of line, so that the module source, which makes every class's definition, instantiates
    # none of the definition templates: each is compiled once, here, with the members it makes.
    out.append(f"{c.klass}::{c.klass}() : GeneratedClass({c.name_literal}, {c.id}) {{}}\n\n")
    if c.outline_lifetime:
        out.append(f"{c.base}::{c.base}() = default;\n\n{c.base}::~{c.base}() = default;\n")
    if c.create is not None:
        params = ", ".join(f"{t} {name}" for t, name, _ in c.create)
        sets = _lines(f"    object->set{stem}({name});" for _, name, stem in c.create)
        out.append(
            f"\n::base::core::SmartPtr<{c.x}> {c.base}::create({params})\n{{\n"
            f"    ::base::core::SmartPtr<{c.x}> object = newInstance();\n{sets}    return object;\n}}\n"
        )
    if c.binds:
        # The inherited relationships are the superclass's to bind.
        first = f"    {c.bind_super}::bindRelationships();\n" if c.bind_super else ""
        binds = _lines(f"    {b}Handle_.bind(this, definition->{b}.get());" for b in c.binds)
        out.append(
            f"\nvoid {c.base}::bindRelationships()\n{{\n{first}"
            f"    auto* definition = static_cast<{c.klass}*>(getDefinition());\n{binds}}}\n"
        )
    out += [member_source(c, member) for member in c.members]
    if c.initialize_members:
        adds = _lines(f"    addMember({slot}, create{stem}Definition());" for slot, stem in c.initialize_members)
        adds += _lines(f"    {slot}->setOperationToSendFirst({first}.get());" for slot, first in c.send_first)
        out.append(
            f"\nvoid {c.klass}::initializeMembers()\n{{\n    {c.sup_class}::initializeMembers();\n{adds}}}\n"
        )
    out += [factory(c, d) for d in c.definitions]
    return "".join(out)


def member_source(c: ClassFacts, member) -> str:
    base = c.base
    if isinstance(member, AttributeFacts):
        a = member
        out = ""
        if a.setter in ("virtual", "plain") and a.past_refusal:
            out += (
                f"\nvoid {base}::set{a.stem}({a.parameter_type} value)\n{{\n"
                f"    static_cast<const {a.definition}*>(static_cast<{c.klass}*>(getDefinition())->{a.slot}.get())\n"
                f"        ->recordPastRefusal(this, value);\n}}\n"
            )
        elif a.setter in ("virtual", "plain"):
            out += (
                f"\nvoid {base}::set{a.stem}({a.parameter_type} value)\n{{\n"
                f"    static_cast<{c.klass}*>(getDefinition())->{a.slot}->setValue(this, value);\n}}\n"
            )
        # A delay beyond the bound is refused before anything is stored or posted.
        check = f'    checkDelayFrames(*this, "{a.delay}", value);\n' if a.delay else ""
        if a.apply and a.message:
            # An int32 goes to the node as an int64, sign-extended from its field, unless the node
            # reads it as an int32.
            wide = a.parameter_type == "std::int32_t" and not a.int32_message
            posted = "std::int64_t{value}" if wide else "value"
            post = "storeAndPostAlways" if a.always else "storeAndPost"
            out += f"\nvoid {base}::apply{a.stem}({a.parameter_type} value)\n{{\n{check}    {post}({a.message}, {a.field}, {posted});\n}}\n"
        elif a.apply:
            out += f"\nvoid {base}::apply{a.stem}({a.parameter_type} value)\n{{\n{check}    ::olvest::core::storeIfChanged({a.field}, value);\n}}\n"
        return out
    if isinstance(member, OneToOneFacts):
        r = member
        out = f"\n{r.target}* {base}::get{r.stem}() const\n{{\n    return {r.field}{r.get};\n}}\n"
        if r.settable:
            out += (
                f"\nvoid {base}::set{r.stem}({r.target}* target)\n{{\n"
                f"    ::olvest::core::setOneToOneTarget(this, &{r.field[:-1]}Handle_, {r.field}, target);\n}}\n"
            )
        return out
    if isinstance(member, OneToManyFacts):
        r = member
        handle = f"&{r.field[:-1]}Handle_"
        return (
            f"\n{r.target}* {base}::{r.element_lower}At(std::int32_t index) const\n{{\n"
            f"    return {r.field}[static_cast<std::size_t>(index)]{r.get};\n}}\n"
            f"\nstd::int32_t {base}::indexOf{r.element}({r.target}* item) const\n{{\n"
            f"    return ::olvest::core::indexOfItem({r.field}, item);\n}}\n"
            f"\nvoid {base}::insert{r.element}({r.target}* item, std::int32_t index)\n{{\n"
            f"    ::olvest::core::insertOneToManyItem(this, {handle}, {r.field}, item, index);\n}}\n"
            f"\nvoid {base}::remove{r.element}({r.target}* item, std::int32_t index, bool deleted)\n{{\n"
            f"    ::olvest::core::removeOneToManyItem(this, {handle}, {r.field}, item, index, deleted);\n}}\n"
            f"\nvoid {base}::clear{r.stem}()\n{{\n"
            f"    if (!{r.field}.empty())\n"
            f"        ::olvest::core::clearOneToManyItems(this, {handle}, {r.field});\n}}\n"
        )
    o: OperationFacts = member
    if not o.recorded:
        return ""
    send = "invokeAndWait" if o.sync else "recordInvocation"
    return (
        f"\nvoid {base}::{o.operation}({o.params})\n{{\n"
        f"    static_cast<{c.klass}*>({c.class_slot})->{o.operation}->{send}(this, {{{o.boxes}}});\n}}\n"
    )


def factory(c: ClassFacts, d: DefinitionFacts) -> str:
    head = f"\n{d.slot_type}* {c.klass}::create{d.stem}Definition()\n{{\n"
    if not d.parameters:
        return f"{head}    return new {d.name}({{{d.facts}}});\n}}\n"
    adds = _lines(f"    definition->addParameter({p});" for p in d.parameters)
    return f"{head}    auto* definition = new {d.name}({{{d.facts}}});\n{adds}    return definition;\n}}\n"


def print_module(facts) -> list[Output]:
    module, enums, classes, areas = facts
    return (
        [module_header(module), module_source(module)]
        + [class_header(module, c) for c in classes]
        + [enum_header(module, e) for e in enums]
        + [area_source(module, a) for a in areas]
    )


def messages_header(m: MessagesFacts) -> Output:
    namespaces = "\n".join(
        f"namespace {cls} {{\n" + _lines(f"constexpr std::int32_t {name} = {value}; // {carries}" for name, value, carries in rows) + f"}} // namespace {cls}\n"
        for cls, rows in m.classes
    )
    return Output(
        m.path,
        f"""{m.banner}#pragma once
// The messages that the generated apply hooks post to the engine nodes after storing a value from
// the application, by the class that declares (or re-declares) the attribute, with what each carries.

#include <cstdint>

namespace {m.ns} {{

{namespaces}
}} // namespace {m.ns}
""",
    )

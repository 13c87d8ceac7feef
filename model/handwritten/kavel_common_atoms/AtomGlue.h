#pragma once
// What every atom of this module shares on top of its generated class: its processor's creator,
// its settings for the processor and its commands. An atom's own header is then one line of glue,
//
//     class AddAtom : public AtomOf<AddAtomBase, engine::AddProcessor> {};
//
// and, where the atom has settings, an overload of processorSettings for its class (in
// AtomSettings.h), which the creator calls on the atom that owns the record. Processors with
// settings take them as a third constructor argument: P(record, parameters, settings).
//
// Model thread only; the creators are immutable once made.

#include "kavel_common_atoms/AtomSettings.h"
#include "kavel_core/Atom.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "olvest/core/attributes/AttributeField.h"
#include "olvest/core/types/EnumValue.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <typeinfo>

namespace kvl::common_atoms {

// Whether atoms of class A hand settings to their processors.
template <class A>
concept HasProcessorSettings = requires(const A& atom)
{
    processorSettings(atom);
};

// The creator of processor P for atoms of class A: P is built with the settings that
// processorSettings reads from the record's owner (the defaults without one). One function-static
// instance per pair, made on first use.
template <class P, class A> class AtomProcessorCreator final : public engine::ProcessorCreator
{
public:
    static const AtomProcessorCreator& instance()
    {
        static const AtomProcessorCreator creator;
        return creator;
    }

    engine::Processable*
    constructInPlace(void* memory, const engine::ProcessorCreationRecord& record,
                     const engine::ProcessorCreationParameters& parameters) const override
    {
        return memory ? new (memory) P(record, parameters, settingsOf(record)) : nullptr;
    }
    engine::Processable* create(const engine::ProcessorCreationRecord& record,
                                const engine::ProcessorCreationParameters& parameters) const override
    {
        return new (std::nothrow) P(record, parameters, settingsOf(record));
    }
    base::core::String typeName() const override { return engine::demangledTypeName(typeid(P)); }

private:
    AtomProcessorCreator() = default;

    static auto settingsOf(const engine::ProcessorCreationRecord& record)
    {
        using Settings = decltype(processorSettings(std::declval<const A&>()));
        const auto* atom = dynamic_cast<const A*>(record.owner);
        return atom ? processorSettings(*atom) : Settings{};
    }
};

// The creator of P for atoms of class A: with settings where A has them.
template <class P, class A> const engine::ProcessorCreator& atomProcessorCreator()
{
    if constexpr (HasProcessorSettings<A>)
        return AtomProcessorCreator<P, A>::instance();
    else
        return engine::ProcessorCreatorSingleton<P>::instance();
}

// An atom of generated class Base whose processor is P.
template <class Base, class P> class AtomOf : public Base
{
public:
    const engine::ProcessorCreator* getProcessorCreator() const override
    {
        return &atomProcessorCreator<P, Base>();
    }
};

// An atom of generated class Base for which the engine has no processor: it asks for none, so a
// document holding it loads and its node stays idle.
template <class Base> class IdleAtomOf : public Base
{
public:
    const engine::ProcessorCreator* getProcessorCreator() const override { return nullptr; }
};

// The ordinal of an enumeration value as the int32 that the atoms' commands carry; 0 for none.
inline std::int32_t ordinalOf(const olvest::core::EnumValue* value)
{
    return value ? value->getValueId() : 0;
}

// The hook of an enumeration setting: stores `value` in `field` when it differs, then posts command
// `command` with the held ordinal (int32) in every case.
inline void storeAndPostOrdinal(kvl::core::EngineObject& atom, std::int32_t command,
                                olvest::core::EnumValue*& field, olvest::core::EnumValue* value)
{
    olvest::core::storeIfChanged(field, value);
    if (atom.engineNodeIfCreated())
        atom.postAttributeChange(command, engine::Arguments::withInt32(ordinalOf(field)));
}

// A constant atom: its `constant_value` setter stores the value when it differs and posts command
// 0 with it in every case, so that setting the same value again still wakes a processor that has
// switched itself off.
template <class Base, class P> class ConstantAtomOf : public AtomOf<Base, P>
{
public:
    static constexpr std::int32_t valueCommand = 0;
    using Value = std::remove_cvref_t<decltype(std::declval<const Base&>().getConstantValue())>;

    void applyConstantValue(Value value) override
    {
        this->storeAndPostAlways(valueCommand, this->constantValue_, value);
    }
};

} // namespace kvl::common_atoms

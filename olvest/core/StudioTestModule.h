/*
 * Sets up a small hand-written model and logs what happens to its objects. Studio puts a
 * StudioModule into a new Model and initializes its classes, and its factories then create objects
 * and bind their relationship handles. The class definitions reach plain fields of the objects
 * through member pointers, paired with the apply, insert, remove or set methods that change them.
 * Relationship edits hand the owner, the handle and the field to shared helpers, so
 * bindRelationships has to come before the first edit. StudioObject and ChangeLog turn the
 * callbacks into lines of text.
 */
#pragma once

// A second hand-written test module, shaped like generated code, for relationships of every kind,
// enumerations, arrays, operations and paths: module "studio" with
//   document (id 200, root): tracks strong 1-n track, transport strong 1-1 transport, focus weak
//     1-1 track, pinned shared 1-1 track, favourites shared 1-n track, recent weak 1-n track
//   track (id 201): name string, filter filter_type default lowpass, mode filter_type without
//     default, data byte[], gains float[], ids int32[], set_volume(value double, ramp int32),
//     clips strong 1-n clip
//   transport (id 202): tempo double
//   clip (id 203): name string
//   enumeration filter_type (id 210): bypass 13, lowpass 2, highpass 4, bell 8

#include "olvest/core/ArrayAttributeDefinition.h"
#include "olvest/core/AttributeField.h"
#include "olvest/core/CoreModuleDefinition.h"
#include "olvest/core/EnumAttributeDefinition.h"
#include "olvest/core/Model.h"
#include "olvest/core/ModelChangeListener.h"
#include "olvest/core/ModelPath.h"
#include "olvest/core/ModuleDefinition.h"
#include "olvest/core/ObjectClassDefinition.h"
#include "olvest/core/Operation.h"
#include "olvest/core/PrimitiveTypes.h"
#include "olvest/core/RelationshipField.h"

#include "base/core/Double.h"

#include <string>
#include <vector>

namespace olvest::core::studio {

// Each value names its enumeration itself, so the name and the id 210 must be kept in step with
// FilterType, which passes "filter_type" and 210 to its base.
class FilterTypeValue : public EnumValue
{
public:
    using EnumValue::EnumValue;
    base::core::String getQualifiedEnumName() const override { return "studio.filter_type"; }
    std::int32_t getEnumId() const override { return 210; }
};

// Inline variables, so all source files that include this header share one object per value and
// can compare values by address. FilterType and the fields of Track hold these addresses.
inline FilterTypeValue bypass("bypass", 13);
inline FilterTypeValue lowpass("lowpass", 2);
inline FilterTypeValue highpass("highpass", 4);
inline FilterTypeValue bell("bell", 8);

class FilterType : public EnumDefinition
{
public:
    FilterType() : EnumDefinition("filter_type", 210)
    {
        // Registers the shared objects by address and creates none of its own, so two modules
        // offer the same four values. The order is that of declaration, not of id: 13, 2, 4, 8.
        for (EnumValue* value : {static_cast<EnumValue*>(&bypass), static_cast<EnumValue*>(&lowpass),
                                 static_cast<EnumValue*>(&highpass), static_cast<EnumValue*>(&bell)})
            addValue(value);
    }
};

class Track;
class Transport;
class Clip;

// Observer hooks and the model class's definition, as every generated object has.
class StudioObject : public ModelObject
{
public:
    explicit StudioObject(ClassDefinition* definition) : definition_(definition) {}
    ClassDefinition* getDefinition() const override { return definition_; }
    // Answered from a plain field, so a test can switch observing on or off for a single object.
    bool observesDescendants() const override { return observing; }
    void attachedToObserver(ModelObject* observer) override { note("attach", observer); }
    void detachedFromObserver(ModelObject* observer, bool deleted) override
    {
        // Both words go through the same note, which joins with "to": a track "a" leaving "doc"
        // logs "detach a to doc", or "delete a to doc" when deleted is true.
        note(deleted ? "delete" : "detach", observer);
    }

    std::string label;
    bool observing = false;
    // Not owned, and null by default, which turns logging off. Several objects may share one log
    // to show the order of their callbacks.
    std::vector<std::string>* log = nullptr;

private:
    void note(const char* what, ModelObject* observer)
    {
        // The observer is cast without a check, so while a log is set it must be a StudioObject.
        if (log)
            log->push_back(std::string(what) + " " + label + " to " +
                           static_cast<StudioObject*>(observer)->label);
    }

    // A plain pointer to the class that created the object; the module owning that class must
    // outlive the object.
    ClassDefinition* definition_;
};

class Clip : public StudioObject
{
public:
    using StudioObject::StudioObject;
    base::core::String name;
};

class Transport : public StudioObject
{
public:
    using StudioObject::StudioObject;
    // The same number is boxed as the default of "tempo" in TransportClass; change both together.
    double tempo = 120.0;
};

class Track : public StudioObject
{
public:
    using StudioObject::StudioObject;
    void bindRelationships() override;

    // The apply methods are handed to the attribute fields in TrackClass as template arguments.
    // They just store the value, so whatever checks or notices a write needs must come from the
    // caller.
    void applyName(const base::core::String& value) { name = value; }
    void applyFilter(EnumValue* value) { filter = value; }
    void applyData(const std::vector<std::int8_t>& value) { data = value; }
    void applyGains(const std::vector<float>& value) { gains = value; }
    // The target of SetVolumeOperation. Both arguments are kept in fields that no attribute
    // describes, so a test can see what the operation passed on.
    void setVolume(double value, std::int32_t ramp)
    {
        volume = value;
        volumeRamp = ramp;
    }
    void insertClip(Clip* clip, std::int32_t index)
    {
        // The helper gets the vector itself along with the handle, so the change to clips happens
        // in there and not here.
        insertOneToManyItem(this, clipsHandle.get(), clips, clip, index);
    }
    void removeClip(std::int32_t index, bool deleted)
    {
        removeOneToManyItem(this, clipsHandle.get(), clips, index, deleted);
    }

    base::core::String name;
    // Equal to the default that FilterAttribute answers, id 2, so a new track starts at its
    // default filter.
    EnumValue* filter = &lowpass;
    // A starting value of the field alone: ModeAttribute declares no default to go with it.
    EnumValue* mode = &bell;
    std::vector<std::int8_t> data;
    std::vector<float> gains;
    std::vector<std::int32_t> ids;
    double volume = 0.0;
    std::int32_t volumeRamp = 0;
    std::vector<base::core::SmartPtr<Clip>> clips;
    // Empty until bindRelationships has run; insertClip and removeClip pass it on as it is.
    base::core::SmartPtr<OneToManyRelationship> clipsHandle;
};

class Document : public StudioObject
{
public:
    using StudioObject::StudioObject;
    void bindRelationships() override;

    void insertTrack(Track* track, std::int32_t index)
    {
        insertOneToManyItem(this, tracksHandle.get(), tracks, track, index);
    }
    void removeTrack(std::int32_t index, bool deleted)
    {
        removeOneToManyItem(this, tracksHandle.get(), tracks, index, deleted);
    }
    // Of the to-many relationships in this module, "tracks" alone is given a clear method;
    // "favourites" and "recent" are given just an insert method.
    void clearTracks() { clearOneToManyItems(this, tracksHandle.get(), tracks); }
    void setTransport(Transport* target)
    {
        setOneToOneTarget(this, transportHandle.get(), transport, target);
    }
    // The same helper serves all three kinds of one-to-one relationship, whether the field is a
    // plain pointer as here or a counted one as for transport and pinned.
    void setFocus(Track* target) { setOneToOneTarget(this, focusHandle.get(), focus, target); }
    void setPinned(Track* target) { setOneToOneTarget(this, pinnedHandle.get(), pinned, target); }
    void insertFavourite(Track* track, std::int32_t index)
    {
        insertOneToManyItem(this, favouritesHandle.get(), favourites, track, index);
    }
    void insertRecent(Track* track, std::int32_t index)
    {
        insertOneToManyItem(this, recentHandle.get(), recent, track, index);
    }

    std::vector<base::core::SmartPtr<Track>> tracks;
    base::core::SmartPtr<Transport> transport;
    // Weak, hence a plain pointer: it does not keep the track alive.
    Track* focus = nullptr;
    // Shared, hence counted: a pinned track stays alive through this field even after it has left
    // tracks.
    base::core::SmartPtr<Track> pinned;
    std::vector<base::core::SmartPtr<Track>> favourites;
    // Weak like focus: the entries hold no reference, whereas those of favourites do.
    std::vector<Track*> recent;

    // One handle for each relationship field above, all filled together by bindRelationships from
    // the definitions that DocumentClass keeps.
    base::core::SmartPtr<OneToManyRelationship> tracksHandle;
    base::core::SmartPtr<OneToOneRelationship> transportHandle;
    base::core::SmartPtr<OneToOneRelationship> focusHandle;
    base::core::SmartPtr<OneToOneRelationship> pinnedHandle;
    base::core::SmartPtr<OneToManyRelationship> favouritesHandle;
    base::core::SmartPtr<OneToManyRelationship> recentHandle;
};

// A generated member answers its declaring class from its module; a relationship its target too.
template <class Base> class Declared : public Base
{
public:
    // Takes the class name off the front and forwards the rest unchanged to Base, so one wrapper
    // fits attributes, relationships and operations with their differing constructors.
    template <class... Arguments>
    explicit Declared(const char* declaringClass, Arguments&&... arguments)
        : Base(std::forward<Arguments>(arguments)...), declaringClass_(declaringClass)
    {
    }
    ClassDefinition* getDeclaringClass() const override
    {
        // Looked up by name on each call, so it works once the member has an owner class and that
        // class has a module, and not during construction.
        return this->getOwnerClass()->getModule()->findClassByName(declaringClass_);
    }

private:
    // The pointer is kept and the text is not copied, so pass a string literal or other text that
    // outlives the member.
    const char* declaringClass_;
};

template <class Base> class Targeted : public Declared<Base>
{
public:
    // The target class comes first and the declaring class second: "clip", "track", "clips", 67
    // describes the relationship "clips" declared by track and pointing to clip. Swapping the two
    // names would still compile.
    template <class... Arguments>
    Targeted(const char* targetClass, const char* declaringClass, Arguments&&... arguments)
        : Declared<Base>(declaringClass, std::forward<Arguments>(arguments)...), targetClass_(targetClass)
    {
    }
    ClassDefinition* getTargetClass() const override
    {
        // Going by name lets a class point to one that is created later, as document does with
        // track and clip's siblings.
        return this->getOwnerClass()->getModule()->findClassByName(targetClass_);
    }

private:
    const char* targetClass_;
};

// Supplies what the four classes share. T must have a constructor taking its ClassDefinition, and
// its objects keep this definition as their class.
template <class T> class StudioClass : public ObjectClassDefinition
{
public:
    using ObjectClassDefinition::ObjectClassDefinition;
    bool isAbstract() const override { return false; }
    base::core::SmartPtr<ModelObject> createInstance() const override
    {
        // The new object has no relationship handles yet; Studio::make binds them.
        return new T(const_cast<StudioClass*>(this));
    }
    // The module must already belong to a model, because coreModuleOf gives null before that and
    // the result is used unchecked.
    void initializeSupertypes() override { setSuperclass(coreModuleOf(this)->getObjectClass()); }
};

class FilterAttribute
    : public Declared<AttributeField<EnumAttributeDefinition, Track, &Track::filter, &Track::applyFilter>>
{
public:
    using Declared::Declared;
    EnumDefinition* getEnumDefinition() const override { return getModule()->findEnumByName("filter_type"); }
    // Id 2 is lowpass, the value that Track::filter starts with. The enumeration must be
    // registered in the module under its name by the time this is called.
    EnumValueDefinition* getDefaultValue() const override { return getEnumDefinition()->findValueById(2); }
};

// Shares the enumeration of FilterAttribute but leaves getDefaultValue to the base class, and
// names no apply method for its field.
class ModeAttribute : public Declared<AttributeField<EnumAttributeDefinition, Track, &Track::mode>>
{
public:
    using Declared::Declared;
    EnumDefinition* getEnumDefinition() const override { return getModule()->findEnumByName("filter_type"); }
};

class SetVolumeOperation : public Declared<OperationDefinition>
{
public:
    SetVolumeOperation() : Declared("track", "set_volume", 66)
    {
        // The order fixes the argument positions: invoke reads index 0 as a double and index 1 as
        // an int32, so a change here needs the same change there.
        addParameter(new Parameter("value", DoubleType::instance()));
        addParameter(new Parameter("ramp", Int32Type::instance()));
    }
    base::core::SmartPtr<base::core::Object> invoke(ModelObject* object,
                                                    const OperationArguments& arguments) const override
    {
        // Comes before the unchecked cast and the argument reads, so if it throws, the track is
        // left untouched.
        checkInvocation(object, arguments);
        static_cast<Track*>(object)->setVolume(argument<double>(arguments, 0),
                                               argument<std::int32_t>(arguments, 1));
        // The operation has no result to box.
        return nullptr;
    }

private:
    class Parameter : public ParameterDefinition
    {
    public:
        Parameter(const char* name, Type* type) : ParameterDefinition(name), type_(type) {}
        base::core::SmartPtr<Type> getType() const override { return type_; }

    private:
        // Held without a reference; getType makes a counted pointer from it on each call.
        Type* type_;
    };
};

class TrackClass : public StudioClass<Track>
{
public:
    TrackClass() : StudioClass("track", 201) {}
    void initializeMembers() override
    {
        // Registers the inherited ID attribute before the members of the class itself.
        ObjectClassDefinition::initializeMembers();
        // After the declaring class come name, member id, flags, hasDefault, default text and
        // extra text, so "name" has an empty string as a declared default.
        addMemberDefinition(
            new Declared<AttributeField<StringAttributeDefinition, Track, &Track::name, &Track::applyName>>(
                "track", "name", 60, 0, true, "", ""));
        addMemberDefinition(new FilterAttribute("track", "filter", 61, 0));
        addMemberDefinition(new ModeAttribute("track", "mode", 62, 0));
        addMemberDefinition(
            new Declared<
                ArrayAttributeField<ByteArrayAttributeDefinition, Track, &Track::data, &Track::applyData>>(
                "track", "data", 63));
        addMemberDefinition(
            new Declared<
                ArrayAttributeField<FloatArrayAttributeDefinition, Track, &Track::gains, &Track::applyGains>>(
                "track", "gains", 64));
        // Unlike "data" and "gains", this field is given no apply method.
        addMemberDefinition(
            new Declared<ArrayAttributeField<Int32ArrayAttributeDefinition, Track, &Track::ids>>("track",
                                                                                                 "ids", 65));
        addMemberDefinition(new SetVolumeOperation());
        // Kept in a typed field besides being registered, because Track::bindRelationships needs
        // this very definition for its handle.
        clips = new Targeted<OneToManyRelationshipField<Track, &Track::clips, &Track::clipsHandle,
                                                        &Track::insertClip, &Track::removeClip>>(
            "clip", "track", "clips", 67, RelationshipDefinition::strongKind(), "clip", false, 0, 0, false);
        addMemberDefinition(clips.get());
    }

    base::core::SmartPtr<OneToManyRelationshipDefinition> clips;
};

class DocumentClass : public StudioClass<Document>
{
public:
    DocumentClass() : StudioClass("document", 200) {}
    void initializeMembers() override
    {
        using R = RelationshipDefinition;
        ObjectClassDefinition::initializeMembers();
        // The template arguments tie the definition to the field, its handle and the editing
        // methods of Document. A relationship that names fewer methods, such as "favourites",
        // simply leaves the trailing ones out.
        tracks = new Targeted<OneToManyRelationshipField<Document, &Document::tracks, &Document::tracksHandle,
                                                         &Document::insertTrack, &Document::removeTrack,
                                                         &Document::clearTracks>>(
            "track", "document", "tracks", 50, R::strongKind(), "track", false, 0, 0, false);
        transport = new Targeted<
            OneToOneRelationshipField<OneToOneRelationshipDefinition, Document, &Document::transport,
                                      &Document::transportHandle, &Document::setTransport>>(
            "transport", "document", "transport", 51, R::strongKind(), "transport", false, true);
        focus =
            new Targeted<OneToOneRelationshipField<OneToOneRelationshipDefinition, Document, &Document::focus,
                                                   &Document::focusHandle, &Document::setFocus>>(
                "track", "document", "focus", 52, R::weakKind(), "focus", false, true);
        pinned = new Targeted<
            OneToOneRelationshipField<OneToOneRelationshipDefinition, Document, &Document::pinned,
                                      &Document::pinnedHandle, &Document::setPinned>>(
            "track", "document", "pinned", 53, R::sharedKind(), "pinned", false, true);
        favourites =
            new Targeted<OneToManyRelationshipField<Document, &Document::favourites,
                                                    &Document::favouritesHandle, &Document::insertFavourite>>(
                "track", "document", "favourites", 54, R::sharedKind(), "favourite", false, 0, 0, false);
        recent = new Targeted<OneToManyRelationshipField<Document, &Document::recent, &Document::recentHandle,
                                                         &Document::insertRecent>>(
            "track", "document", "recent", 55, R::weakKind(), "recent", false, 0, 0, false);
        // Registers in the order of the member ids, 50 to 55. The casts give the list a single
        // element type, which the mix of one-to-many and one-to-one definitions would not have by
        // itself.
        for (MemberDefinition* member :
             {static_cast<MemberDefinition*>(tracks.get()), static_cast<MemberDefinition*>(transport.get()),
              static_cast<MemberDefinition*>(focus.get()), static_cast<MemberDefinition*>(pinned.get()),
              static_cast<MemberDefinition*>(favourites.get()), static_cast<MemberDefinition*>(recent.get())})
            addMemberDefinition(member);
    }

    base::core::SmartPtr<OneToManyRelationshipDefinition> tracks;
    base::core::SmartPtr<OneToOneRelationshipDefinition> transport;
    base::core::SmartPtr<OneToOneRelationshipDefinition> focus;
    base::core::SmartPtr<OneToOneRelationshipDefinition> pinned;
    base::core::SmartPtr<OneToManyRelationshipDefinition> favourites;
    base::core::SmartPtr<OneToManyRelationshipDefinition> recent;
};

class TransportClass : public StudioClass<Transport>
{
public:
    TransportClass() : StudioClass("transport", 202) {}
    void initializeMembers() override
    {
        ObjectClassDefinition::initializeMembers();
        // The boxed default repeats the starting value of Transport::tempo, so a new transport is
        // at its default.
        addMemberDefinition(
            new Declared<AttributeField<DoubleAttributeDefinition, Transport, &Transport::tempo>>(
                "transport", "tempo", 70, 0, new base::core::Double(120.0), nullptr, nullptr));
    }
};

class ClipClass : public StudioClass<Clip>
{
public:
    ClipClass() : StudioClass("clip", 203) {}
    void initializeMembers() override
    {
        ObjectClassDefinition::initializeMembers();
        addMemberDefinition(new Declared<AttributeField<StringAttributeDefinition, Clip, &Clip::name>>(
            "clip", "name", 80, 0, true, "", ""));
    }
};

class StudioModule : public ModuleDefinition
{
public:
    // Creates all definitions before registering them. They refer to each other by name and on
    // demand, so none needs another at this point; members and superclasses follow when Studio
    // calls initializeClasses.
    StudioModule()
        : ModuleDefinition("studio"), document(new DocumentClass()), track(new TrackClass()),
          transport(new TransportClass()), clip(new ClipClass()), filterType(new FilterType())
    {
        addClassDefinition(document.get());
        addClassDefinition(track.get());
        addClassDefinition(transport.get());
        addClassDefinition(clip.get());
        addEnumDefinition(filterType.get());
    }

    // Counted pointers with the concrete types, so the factories of Studio can pick a class
    // without looking it up by name.
    base::core::SmartPtr<DocumentClass> document;
    base::core::SmartPtr<TrackClass> track;
    base::core::SmartPtr<TransportClass> transport;
    base::core::SmartPtr<ClipClass> clip;
    base::core::SmartPtr<FilterType> filterType;
};

inline void Track::bindRelationships()
{
    // Defined down here because it needs the complete TrackClass. The cast relies on the track
    // having been created by a TrackClass, and clips must already have been set by
    // initializeMembers, or the handle would get a null definition.
    clipsHandle = new OneToManyRelationship(this, static_cast<TrackClass*>(getDefinition())->clips.get());
}

inline void Document::bindRelationships()
{
    // As for Track: the object must come from a DocumentClass whose members are initialized.
    auto* definition = static_cast<DocumentClass*>(getDefinition());
    tracksHandle = new OneToManyRelationship(this, definition->tracks.get());
    transportHandle = new OneToOneRelationship(this, definition->transport.get());
    focusHandle = new OneToOneRelationship(this, definition->focus.get());
    pinnedHandle = new OneToOneRelationship(this, definition->pinned.get());
    favouritesHandle = new OneToManyRelationship(this, definition->favourites.get());
    recentHandle = new OneToManyRelationship(this, definition->recent.get());
}

// A model with the studio module installed, and object factories.
struct Studio
{
    Studio() : model(new Model()), module(new StudioModule())
    {
        // The order matters. Adding the module to the model comes first, since finding the core
        // object class goes through the model; the core module is then named as required, and the
        // classes are initialized last.
        model->addModule(module.get());
        module->addRequiredModule(model->getCoreModule());
        module->initializeClasses();
    }

    template <class T> base::core::SmartPtr<T> make(ClassDefinition* definition, const char* label) const
    {
        // Holds a reference for the whole function, so the object survives until the returned
        // pointer has taken its own.
        base::core::SmartPtr<ModelObject> object = definition->createInstance();
        object->bindRelationships();
        // Unchecked, so T must be the type that the definition creates; the four factories below
        // each pair the two correctly.
        auto* typed = static_cast<T*>(object.get());
        typed->label = label;
        return typed;
    }
    base::core::SmartPtr<Document> document(const char* label = "doc") const
    {
        return make<Document>(module->document.get(), label);
    }
    base::core::SmartPtr<Track> track(const char* label) const
    {
        return make<Track>(module->track.get(), label);
    }
    base::core::SmartPtr<Transport> transport(const char* label = "transport") const
    {
        return make<Transport>(module->transport.get(), label);
    }
    base::core::SmartPtr<Clip> clip(const char* label) const { return make<Clip>(module->clip.get(), label); }

    base::core::SmartPtr<Model> model;
    base::core::SmartPtr<StudioModule> module;
};

// Writes every model change it hears as one line.
class ChangeLog : public ModelChangeListener
{
public:
    void oneToOneChanged(Relationship* relationship, ModelObject* newTarget, bool deleteOld) override
    {
        // Replacing the transport by nothing with deleteOld set gives "set transport to null
        // deleting".
        add("set " + name(relationship) + " to " + label(newTarget) + (deleteOld ? " deleting" : ""));
    }
    void itemInserted(Relationship* relationship, ModelObject* item, std::int32_t index) override
    {
        // For a track "a" put first, the line is "insert a into tracks at 0".
        add("insert " + label(item) + " into " + name(relationship) + " at " + std::to_string(index));
    }
    void itemRemoved(Relationship* relationship, ModelObject* item, std::int32_t index,
                     bool deleteItem) override
    {
        add("remove " + label(item) + " from " + name(relationship) + " at " + std::to_string(index) +
            (deleteItem ? " deleting" : ""));
    }
    // Clearing gives one line naming the relationship, without the items that were in it.
    void allItemsRemoved(Relationship* relationship) override { add("clear " + name(relationship)); }

    std::vector<std::string> lines;

private:
    void add(const std::string& line) { lines.push_back(line); }
    static std::string name(Relationship* relationship) { return relationship->getName().toUtf8(); }
    static std::string label(ModelObject* object)
    {
        // Null is allowed here because a one-to-one relationship can be emptied; anything else
        // must be a StudioObject.
        return object ? static_cast<StudioObject*>(object)->label : std::string("null");
    }
};

} // namespace olvest::core::studio

/*
 * Builds the "studio" model used by tests, tying member definitions to the fields and methods of
 * Document, Track, Transport and Clip. Setup has two phases: StudioModule's constructor creates
 * and registers the classes and the enumeration, and Studio's constructor then puts the module in
 * a model and has the superclasses and members filled in. Objects come from Studio's factories,
 * which create an instance, bind its relationship handles and label it. Relationship changes made
 * through the objects' methods go to shared helpers, together with the bound handle and the field.
 * StudioObject::note and ChangeLog turn reported events into text lines that can be compared.
 */
#include "olvest/core/testing/StudioTestModule.h"

#include "olvest/core/attributes/AttributeField.h"
#include "olvest/core/operations/OperationField.h"
#include "olvest/core/relationships/RelationshipField.h"
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/core/types/PrimitiveTypes.h"

namespace olvest::core::studio {

// The ids are not consecutive and do not follow the order in which FilterType adds the values:
// bypass comes first but has id 13. These objects are shared by every FilterType in the process,
// and Track's field initialisers take the addresses of lowpass and bell.
FilterTypeValue bypass("bypass", 13);
FilterTypeValue lowpass("lowpass", 2);
FilterTypeValue highpass("highpass", 4);
FilterTypeValue bell("bell", 8);

namespace {

using R = RelationshipDefinition;

using TracksRelationship =
    OneToManyRelationshipField<Document, &Document::tracks, &Document::tracksHandle, &Document::insertTrack,
                               &Document::removeTrack, &Document::clearTracks>;
using TransportRelationship =
    OneToOneRelationshipField<OneToOneRelationshipDefinition, Document, &Document::transport,
                              &Document::transportHandle, &Document::setTransport>;
using FocusRelationship =
    OneToOneRelationshipField<OneToOneRelationshipDefinition, Document, &Document::focus,
                              &Document::focusHandle, &Document::setFocus>;
using PinnedRelationship =
    OneToOneRelationshipField<OneToOneRelationshipDefinition, Document, &Document::pinned,
                              &Document::pinnedHandle, &Document::setPinned>;
using FavouritesRelationship =
    OneToManyRelationshipField<Document, &Document::favourites, &Document::favouritesHandle,
                               &Document::insertFavourite>;
using RecentRelationship =
    OneToManyRelationshipField<Document, &Document::recent, &Document::recentHandle, &Document::insertRecent>;

using NameAttribute = AttributeField<StringAttributeDefinition, Track, &Track::name, &Track::applyName>;
using FilterAttribute = AttributeField<EnumAttributeDefinition, Track, &Track::filter, &Track::applyFilter>;
using ModeAttribute = AttributeField<EnumAttributeDefinition, Track, &Track::mode>;
using DataAttribute = AttributeField<ByteArrayAttributeDefinition, Track, &Track::data, &Track::applyData>;
using GainsAttribute =
    AttributeField<FloatArrayAttributeDefinition, Track, &Track::gains, &Track::applyGains>;
using IdsAttribute = AttributeField<Int32ArrayAttributeDefinition, Track, &Track::ids>;
using SetVolumeOperation = OperationField<Track, &Track::setVolume>;
using ClipsRelationship = OneToManyRelationshipField<Track, &Track::clips, &Track::clipsHandle,
                                                     &Track::insertClip, &Track::removeClip>;

using TempoAttribute = AttributeField<DoubleAttributeDefinition, Transport, &Transport::tempo>;
using ClipNameAttribute = AttributeField<StringAttributeDefinition, Clip, &Clip::name>;

// A parameter of one of the module's operations, with its type.
class Parameter : public ParameterDefinition
{
public:
    // The type is kept as a raw pointer, so it must outlive the parameter; the types passed in
    // below come from instance() functions.
    Parameter(const char* name, Type* type) : ParameterDefinition(name), type_(type) {}
    base::core::SmartPtr<Type> getType() const override { return base::core::SmartPtr<Type>(type_); }

private:
    Type* type_;
};

// The cast is unchecked and the module is dereferenced, so the class definition must already have
// been added to a StudioModule, as that module's constructor does.
StudioModule& moduleOf(const ClassDefinition* classDefinition)
{
    return *static_cast<StudioModule*>(classDefinition->getModule());
}

std::string nameOf(Relationship* relationship)
{
    return relationship->getName().toUtf8();
}

// A null object gives the text "null", so that clearing a one-to-one relationship can be logged
// too. Any other object must be a StudioObject, because the cast is unchecked.
std::string labelOf(ModelObject* object)
{
    return object ? static_cast<StudioObject*>(object)->label : std::string("null");
}

} // namespace

// The id 210 has to agree with FilterTypeValue::getEnumId, which returns the same number for each
// value.
FilterType::FilterType() : EnumDefinition("filter_type", 210)
{
    for (EnumValue* value : {static_cast<EnumValue*>(&bypass), static_cast<EnumValue*>(&lowpass),
                             static_cast<EnumValue*>(&highpass), static_cast<EnumValue*>(&bell)})
        addValue(value);
}

// Writes lines such as "attach lead to doc". The word "to" is fixed, so a detach reads "detach
// lead to doc". Without a log nothing is written and the observer is not touched; with one, the
// observer must be a StudioObject.
void StudioObject::note(const char* what, ModelObject* observer)
{
    if (log)
        log->push_back(std::string(what) + " " + label + " to " +
                       static_cast<StudioObject*>(observer)->label);
}

// Needs a TrackClass whose initializeMembers has run, because clips is assigned there and would
// still be null before it.
void Track::bindRelationships()
{
    clipsHandle.bind(this, static_cast<TrackClass*>(getDefinition())->clips.get());
}

// ClipsRelationship names this method as its inserter, so the signature has to stay in step with
// that template's arguments.
void Track::insertClip(Clip* clip, std::int32_t index)
{
    insertOneToManyItem(this, &clipsHandle, clips, clip, index);
}

void Track::removeClip(std::int32_t index, bool deleted)
{
    removeOneToManyItem(this, &clipsHandle, clips, index, deleted);
}

// Each handle is paired with the definition that DocumentClass stored under the same name. A
// relationship added to the class needs its line here as well, or its handle stays unbound.
void Document::bindRelationships()
{
    auto* definition = static_cast<DocumentClass*>(getDefinition());
    tracksHandle.bind(this, definition->tracks.get());
    transportHandle.bind(this, definition->transport.get());
    focusHandle.bind(this, definition->focus.get());
    pinnedHandle.bind(this, definition->pinned.get());
    favouritesHandle.bind(this, definition->favourites.get());
    recentHandle.bind(this, definition->recent.get());
}

// Passes the handle along with the vector, so bindRelationships must have run on this document
// first.
void Document::insertTrack(Track* track, std::int32_t index)
{
    insertOneToManyItem(this, &tracksHandle, tracks, track, index);
}

void Document::removeTrack(std::int32_t index, bool deleted)
{
    removeOneToManyItem(this, &tracksHandle, tracks, index, deleted);
}

void Document::clearTracks()
{
    clearOneToManyItems(this, &tracksHandle, tracks);
}

void Document::setTransport(Transport* target)
{
    setOneToOneTarget(this, &transportHandle, transport, target);
}

// focus is a raw pointer, unlike transport and pinned, so pointing at a track here does not keep
// that track alive.
void Document::setFocus(Track* target)
{
    setOneToOneTarget(this, &focusHandle, focus, target);
}

// pinned is a SmartPtr, so the document shares ownership of the track even though the track may
// also stand in tracks.
void Document::setPinned(Track* target)
{
    setOneToOneTarget(this, &pinnedHandle, pinned, target);
}

// Document has no method to remove or clear favourites, and FavouritesRelationship is accordingly
// given only this inserter.
void Document::insertFavourite(Track* track, std::int32_t index)
{
    insertOneToManyItem(this, &favouritesHandle, favourites, track, index);
}

// recent holds raw pointers, so an entry does not keep its track alive, whereas an entry in
// favourites does.
void Document::insertRecent(Track* track, std::int32_t index)
{
    insertOneToManyItem(this, &recentHandle, recent, track, index);
}

// Defined here rather than in the header, which is why the explicit instantiations below are
// needed.
template <class T> void StudioClass<T>::initializeSupertypes()
{
    setSuperclass(coreModuleOf(this)->getObjectClass());
}

// These emit the members of StudioClass for each object type, so that other source files can link
// against them. A new object class needs its own line, placed after the definition above.
template class StudioClass<Document>;
template class StudioClass<Track>;
template class StudioClass<Transport>;
template class StudioClass<Clip>;

// Keeps the definitions in fields as well as registering them, because Document::bindRelationships
// fetches them from there. The target classes can be named in any order, since StudioModule's
// constructor has created them all before members are initialised.
void DocumentClass::initializeMembers()
{
    ObjectClassDefinition::initializeMembers();
    StudioModule& module = moduleOf(this);
    ClassDefinition* document = module.document.get();
    ClassDefinition* track = module.track.get();
    tracks.assign(new TracksRelationship({.name = "tracks",
                                          .id = 50,
                                          .kind = R::strongKind(),
                                          .elementName = "track",
                                          .declaringClass = document,
                                          .targetClass = track}));
    transport.assign(new TransportRelationship({.name = "transport",
                                                .id = 51,
                                                .kind = R::strongKind(),
                                                .elementName = "transport",
                                                .declaringClass = document,
                                                .targetClass = module.transport.get()}));
    // The weak kind goes with the raw pointer field Document::focus; the strong and shared
    // relationships of this class use SmartPtr fields.
    focus.assign(new FocusRelationship({.name = "focus",
                                        .id = 52,
                                        .kind = R::weakKind(),
                                        .elementName = "focus",
                                        .declaringClass = document,
                                        .targetClass = track}));
    pinned.assign(new PinnedRelationship({.name = "pinned",
                                          .id = 53,
                                          .kind = R::sharedKind(),
                                          .elementName = "pinned",
                                          .declaringClass = document,
                                          .targetClass = track}));
    favourites.assign(new FavouritesRelationship({.name = "favourites",
                                                  .id = 54,
                                                  .kind = R::sharedKind(),
                                                  .elementName = "favourite",
                                                  .declaringClass = document,
                                                  .targetClass = track}));
    recent.assign(new RecentRelationship({.name = "recent",
                                          .id = 55,
                                          .kind = R::weakKind(),
                                          .elementName = "recent",
                                          .declaringClass = document,
                                          .targetClass = track}));
    // The casts give the braced list a single element type, which it needs because it mixes
    // one-to-many and one-to-one definitions. Members are added in id order, 50 to 55.
    for (MemberDefinition* member :
         {static_cast<MemberDefinition*>(tracks.get()), static_cast<MemberDefinition*>(transport.get()),
          static_cast<MemberDefinition*>(focus.get()), static_cast<MemberDefinition*>(pinned.get()),
          static_cast<MemberDefinition*>(favourites.get()), static_cast<MemberDefinition*>(recent.get())})
        addMemberDefinition(member);
}

void TrackClass::initializeMembers()
{
    ObjectClassDefinition::initializeMembers();
    StudioModule& module = moduleOf(this);
    ClassDefinition* track = module.track.get();
    EnumDefinition* filterType = module.filterType.get();
    addMemberDefinition(
        new NameAttribute({.name = "name", .id = 60, .declaringClass = track, .defaultValue = ""}));
    // The default is the same value that Track's initialiser gives the filter field; change both
    // together.
    addMemberDefinition(new FilterAttribute({.name = "filter",
                                             .id = 61,
                                             .declaringClass = track,
                                             .defaultValue = &lowpass,
                                             .enumeration = filterType}));
    // No default is named here, while the mode field of a new Track starts at bell. ModeAttribute
    // also has no apply method, unlike FilterAttribute.
    addMemberDefinition(
        new ModeAttribute({.name = "mode", .id = 62, .declaringClass = track, .enumeration = filterType}));
    addMemberDefinition(new DataAttribute({.name = "data", .id = 63, .declaringClass = track}));
    addMemberDefinition(new GainsAttribute({.name = "gains", .id = 64, .declaringClass = track}));
    addMemberDefinition(new IdsAttribute({.name = "ids", .id = 65, .declaringClass = track}));
    // The SmartPtr holds the operation while its parameters are added, before the class receives
    // it.
    base::core::SmartPtr<SetVolumeOperation> setVolume(
        new SetVolumeOperation({.name = "set_volume", .id = 66, .declaringClass = track}));
    // The parameters must follow the order and types of Track::setVolume(double, int32): arguments
    // 0.5 and 20 end up as volume 0.5 and volumeRamp 20.
    setVolume->addParameter(new Parameter("value", DoubleType::instance()));
    setVolume->addParameter(new Parameter("ramp", Int32Type::instance()));
    addMemberDefinition(setVolume.get());
    // Stored in the field because Track::bindRelationships reads it from there.
    clips.assign(new ClipsRelationship({.name = "clips",
                                        .id = 67,
                                        .kind = R::strongKind(),
                                        .elementName = "clip",
                                        .declaringClass = track,
                                        .targetClass = module.clip.get()}));
    addMemberDefinition(clips.get());
}

void TransportClass::initializeMembers()
{
    ObjectClassDefinition::initializeMembers();
    // The default 120.0 repeats the initialiser of Transport::tempo, so a new object starts at its
    // definition's default.
    addMemberDefinition(new TempoAttribute({.name = "tempo",
                                            .id = 70,
                                            .declaringClass = moduleOf(this).transport.get(),
                                            .defaultValue = 120.0}));
}

void ClipClass::initializeMembers()
{
    ObjectClassDefinition::initializeMembers();
    // Track has an attribute called "name" too, with id 60; this one has id 80 and another
    // declaring class.
    addMemberDefinition(new ClipNameAttribute(
        {.name = "name", .id = 80, .declaringClass = moduleOf(this).clip.get(), .defaultValue = ""}));
}

// Only creates and registers. Superclasses and members wait for initializeClasses, which needs the
// module to be in a model.
StudioModule::StudioModule()
    : ModuleDefinition("studio"), document(new DocumentClass()), track(new TrackClass()),
      transport(new TransportClass()), clip(new ClipClass()), filterType(new FilterType())
{
    addClassDefinition(document.get());
    addClassDefinition(track.get());
    addClassDefinition(transport.get());
    addClassDefinition(clip.get());
    addEnumDefinition(filterType.get());
}

Studio::Studio() : model(new Model()), module(new StudioModule())
{
    // The order matters: the module joins the model, then requires the core module, and only then
    // are its classes initialised, because their superclass comes from the core module.
    model->addModule(module.get());
    module->addRequiredModule(model->getCoreModule());
    module->initializeClasses();
}

namespace {

// T must be the object type that the definition creates, as the cast is unchecked. Binding happens
// here because createInstance only constructs the object, and the relationship methods need bound
// handles.
template <class T> base::core::SmartPtr<T> make(ClassDefinition* definition, const char* label)
{
    base::core::SmartPtr<ModelObject> object = definition->createInstance();
    object->bindRelationships();
    auto* typed = static_cast<T*>(object.get());
    typed->label = label;
    // Makes a second SmartPtr from the raw pointer while the first still holds the object, which
    // relies on the reference count living in the object itself.
    return base::core::SmartPtr<T>(typed);
}

} // namespace

base::core::SmartPtr<Document> Studio::document(const char* label) const
{
    return make<Document>(module->document.get(), label);
}

base::core::SmartPtr<Track> Studio::track(const char* label) const
{
    return make<Track>(module->track.get(), label);
}

base::core::SmartPtr<Transport> Studio::transport(const char* label) const
{
    return make<Transport>(module->transport.get(), label);
}

base::core::SmartPtr<Clip> Studio::clip(const char* label) const
{
    return make<Clip>(module->clip.get(), label);
}

// Gives "set focus to lead", or "set transport to null deleting" when the target is cleared and
// the old one is to be deleted.
void ChangeLog::oneToOneChanged(Relationship* relationship, ModelObject* newTarget, bool deleteOld)
{
    lines.push_back("set " + nameOf(relationship) + " to " + labelOf(newTarget) +
                    (deleteOld ? " deleting" : ""));
}

void ChangeLog::itemInserted(Relationship* relationship, ModelObject* item, std::int32_t index)
{
    lines.push_back("insert " + labelOf(item) + " into " + nameOf(relationship) + " at " +
                    std::to_string(index));
}

// Gives "remove lead from tracks at 0 deleting". The item's label is read here, so the item must
// still exist when the listener is called.
void ChangeLog::itemRemoved(Relationship* relationship, ModelObject* item, std::int32_t index,
                            bool deleteItem)
{
    lines.push_back("remove " + labelOf(item) + " from " + nameOf(relationship) + " at " +
                    std::to_string(index) + (deleteItem ? " deleting" : ""));
}

// Writes one line, such as "clear tracks", however many items were in the relationship.
void ChangeLog::allItemsRemoved(Relationship* relationship)
{
    lines.push_back("clear " + nameOf(relationship));
}

} // namespace olvest::core::studio

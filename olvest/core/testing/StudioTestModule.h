#pragma once

// A second hand-written test module, in the shape the schema generator gives its output, for
// relationships of every kind, enumerations, arrays, operations and paths: module "studio" with
//   document (id 200, root): tracks strong 1-n track, transport strong 1-1 transport, focus weak
//     1-1 track, pinned shared 1-1 track, favourites shared 1-n track, recent weak 1-n track
//   track (id 201): name string, filter filter_type default lowpass, mode filter_type without
//     default, data byte[], gains float[], ids int32[], set_volume(value double, ramp int32),
//     clips strong 1-n clip
//   transport (id 202): tempo double
//   clip (id 203): name string
//   enumeration filter_type (id 210): bypass 13, lowpass 2, highpass 4, bell 8
// The member definitions live in StudioTestModule.cpp; this header only declares the objects and
// the classes.

#include "olvest/core/definitions/EnumDefinition.h"
#include "olvest/core/definitions/Model.h"
#include "olvest/core/definitions/ModuleDefinition.h"
#include "olvest/core/objects/ModelChangeListener.h"
#include "olvest/core/relationships/OneToManyRelationship.h"
#include "olvest/core/relationships/OneToOneRelationship.h"
#include "olvest/core/schema/ObjectClassDefinition.h"
#include "olvest/core/types/EnumValue.h"

#include <string>
#include <vector>

namespace olvest::core::studio {

class FilterTypeValue : public EnumValue
{
public:
    using EnumValue::EnumValue;
    base::core::String getQualifiedEnumName() const override { return "studio.filter_type"; }
    std::int32_t getEnumId() const override { return 210; }
};

extern FilterTypeValue bypass;
extern FilterTypeValue lowpass;
extern FilterTypeValue highpass;
extern FilterTypeValue bell;

class FilterType : public EnumDefinition
{
public:
    FilterType();
};

// Observer hooks and the model class's definition, as every generated object has.
class StudioObject : public ModelObject
{
public:
    explicit StudioObject(ClassDefinition* definition) : definition_(definition) {}
    ClassDefinition* getDefinition() const override { return definition_; }
    bool observesDescendants() const override { return observing; }
    void attachedToObserver(ModelObject* observer) override { note("attach", observer); }
    void detachedFromObserver(ModelObject* observer, bool deleted) override
    {
        note(deleted ? "delete" : "detach", observer);
    }

    std::string label;
    bool observing = false;
    std::vector<std::string>* log = nullptr;

private:
    void note(const char* what, ModelObject* observer);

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
    double tempo = 120.0;
};

class Track : public StudioObject
{
public:
    using StudioObject::StudioObject;
    void bindRelationships() override;

    void applyName(const base::core::String& value) { name = value; }
    void applyFilter(EnumValue* value) { filter = value; }
    void applyData(const std::vector<std::int8_t>& value) { data = value; }
    void applyGains(const std::vector<float>& value) { gains = value; }
    void setVolume(double value, std::int32_t ramp)
    {
        volume = value;
        volumeRamp = ramp;
    }
    void insertClip(Clip* clip, std::int32_t index);
    void removeClip(std::int32_t index, bool deleted);

    base::core::String name;
    EnumValue* filter = &lowpass;
    EnumValue* mode = &bell;
    std::vector<std::int8_t> data;
    std::vector<float> gains;
    std::vector<std::int32_t> ids;
    double volume = 0.0;
    std::int32_t volumeRamp = 0;
    std::vector<base::core::SmartPtr<Clip>> clips;
    OneToManyRelationship clipsHandle;
};

class Document : public StudioObject
{
public:
    using StudioObject::StudioObject;
    void bindRelationships() override;

    void insertTrack(Track* track, std::int32_t index);
    void removeTrack(std::int32_t index, bool deleted);
    void clearTracks();
    void setTransport(Transport* target);
    void setFocus(Track* target);
    void setPinned(Track* target);
    void insertFavourite(Track* track, std::int32_t index);
    void insertRecent(Track* track, std::int32_t index);

    std::vector<base::core::SmartPtr<Track>> tracks;
    base::core::SmartPtr<Transport> transport;
    Track* focus = nullptr;
    base::core::SmartPtr<Track> pinned;
    std::vector<base::core::SmartPtr<Track>> favourites;
    std::vector<Track*> recent;

    OneToManyRelationship tracksHandle;
    OneToOneRelationship transportHandle;
    OneToOneRelationship focusHandle;
    OneToOneRelationship pinnedHandle;
    OneToManyRelationship favouritesHandle;
    OneToManyRelationship recentHandle;
};

// A concrete class of the module whose objects are of class T.
template <class T> class StudioClass : public ObjectClassDefinition
{
public:
    using ObjectClassDefinition::ObjectClassDefinition;
    bool isAbstract() const override { return false; }
    base::core::SmartPtr<ModelObject> createInstance() const override
    {
        return base::core::SmartPtr<ModelObject>(new T(const_cast<StudioClass*>(this)));
    }
    void initializeSupertypes() override;
};

class DocumentClass : public StudioClass<Document>
{
public:
    DocumentClass() : StudioClass("document", 200) {}
    void initializeMembers() override;

    base::core::SmartPtr<OneToManyRelationshipDefinition> tracks;
    base::core::SmartPtr<OneToOneRelationshipDefinition> transport;
    base::core::SmartPtr<OneToOneRelationshipDefinition> focus;
    base::core::SmartPtr<OneToOneRelationshipDefinition> pinned;
    base::core::SmartPtr<OneToManyRelationshipDefinition> favourites;
    base::core::SmartPtr<OneToManyRelationshipDefinition> recent;
};

class TrackClass : public StudioClass<Track>
{
public:
    TrackClass() : StudioClass("track", 201) {}
    void initializeMembers() override;

    base::core::SmartPtr<OneToManyRelationshipDefinition> clips;
};

class TransportClass : public StudioClass<Transport>
{
public:
    TransportClass() : StudioClass("transport", 202) {}
    void initializeMembers() override;
};

class ClipClass : public StudioClass<Clip>
{
public:
    ClipClass() : StudioClass("clip", 203) {}
    void initializeMembers() override;
};

class StudioModule : public ModuleDefinition
{
public:
    StudioModule();

    base::core::SmartPtr<DocumentClass> document;
    base::core::SmartPtr<TrackClass> track;
    base::core::SmartPtr<TransportClass> transport;
    base::core::SmartPtr<ClipClass> clip;
    base::core::SmartPtr<FilterType> filterType;
};

// A model with the studio module installed, and object factories.
struct Studio
{
    Studio();

    base::core::SmartPtr<Document> document(const char* label = "doc") const;
    base::core::SmartPtr<Track> track(const char* label) const;
    base::core::SmartPtr<Transport> transport(const char* label = "transport") const;
    base::core::SmartPtr<Clip> clip(const char* label) const;

    base::core::SmartPtr<Model> model;
    base::core::SmartPtr<StudioModule> module;
};

// Writes every model change it hears as one line.
class ChangeLog : public ModelChangeListener
{
public:
    void oneToOneChanged(Relationship* relationship, ModelObject* newTarget, bool deleteOld) override;
    void itemInserted(Relationship* relationship, ModelObject* item, std::int32_t index) override;
    void itemRemoved(Relationship* relationship, ModelObject* item, std::int32_t index,
                     bool deleteItem) override;
    void allItemsRemoved(Relationship* relationship) override;

    std::vector<std::string> lines;
};

} // namespace olvest::core::studio

#include "SyntheticDocument.h"

#include "EngineTestModel.h"

#include "kavel_core/AudioRenderingSubTask.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/FilePreviewPlayer.h"
#include "kavel_core/InstrumentNoteClipContentTimeline.h"
#include "kavel_core/InstrumentNoteClipEvent.h"
#include "kavel_core/InstrumentNoteEvent.h"
#include "kavel_core/InstrumentNoteEventTimeline.h"
#include "kavel_core/MonitoringAudioDestination.h"
#include "kavel_core/NoteClipEventTimeline.h"
#include "kavel_core/PerUserEngineSettings.h"
#include "kavel_core/PreviewTrackGroup.h"
#include "kavel_core/RenderingTask.h"
#include "kavel_core/SampleBitDepth.h"
#include "kavel_core/TempoValueAtom.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackGroup.h"
#include "kavel_core/TrackTimeline.h"
#include "kavel_core/Transport.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/definitions/Model.h"
#include "olvest/core/definitions/ModuleDefinition.h"
#include "olvest/core/definitions/PropertyDefinition.h"
#include "olvest/core/relationships/OneToManyRelationshipDefinition.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"

#include "base/core/String.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using olvest::core::ClassDefinition;
using olvest::core::ModelObject;
using namespace kvl::core;

// Makes the objects of one document. The schema requires many one-to-ones (a track's mixer, device
// chain and routing points, a note's expression timelines...): every object made gets one of the
// first concrete class its required strong relationships accept, and, once the graph stands, its
// required weak and shared ones point at an object of the graph that they accept, as the
// application's documents always hold them. Every object made may become such a target, so none
// is replaced once made.
class Builder
{
public:
    template <class T> SmartPtr<T> make()
    {
        SmartPtr<T> object = T::newInstance();
        prepare(object.get(), 0);
        return object;
    }

    // Points every required weak or shared one-to-one left empty at an object of the graph; a
    // shared one that finds none gets an object of its own, which the writer then writes in full
    // where it first meets it.
    void link()
    {
        for (std::size_t i = 0; i < unlinked_.size(); ++i) {
            const auto [object, relationship] = unlinked_[i];
            if (relationship->getTarget(object))
                continue;
            ModelObject* target = candidateFor(object, relationship);
            if (!target && relationship->isShared()) {
                SmartPtr<ModelObject> made = make(concreteFor(relationship), 0);
                relationship->setTargetRaw(object, made.get());
                continue;
            }
            if (!target)
                throw std::logic_error("the document holds no target for the required \"" +
                                       relationship->getName().toUtf8() + "\" of a " +
                                       object->getDefinition()->getName().toUtf8());
            relationship->setTargetRaw(object, target);
        }
        unlinked_.clear();
    }

private:
    using OneToOne = olvest::core::OneToOneRelationshipDefinition;

    SmartPtr<ModelObject> make(const ClassDefinition* clazz, int depth)
    {
        SmartPtr<ModelObject> object = clazz->createInstance();
        object->bindRelationships();
        prepare(object.get(), depth);
        return object;
    }

    void prepare(ModelObject* object, int depth)
    {
        const ClassDefinition* clazz = object->getDefinition();
        byClass_[clazz].push_back(object);
        for (olvest::core::PropertyDefinition* property : clazz->getProperties())
            property->resetToDefault(object);
        for (const auto& member : clazz->getMembers()) {
            const olvest::core::MemberKind kind = member->getMemberKind();
            if (kind == olvest::core::MemberKind::oneToOne ||
                kind == olvest::core::MemberKind::movableOneToOne) {
                auto* relationship = static_cast<OneToOne*>(member.get());
                if (relationship->getMinCount() == 0)
                    continue;
                if (!relationship->isStrong())
                    unlinked_.emplace_back(object, relationship);
                else if (depth < maxDepth)
                    relationship->storeTarget(object, make(concreteFor(relationship), depth + 1).get());
            } else if (kind == olvest::core::MemberKind::oneToMany) {
                auto* relationship =
                    static_cast<olvest::core::OneToManyRelationshipDefinition*>(member.get());
                for (auto count = static_cast<std::uint64_t>(relationship->getCount(object));
                     relationship->isStrong() && count < relationship->getMinCount() && depth < maxDepth;
                     ++count)
                    relationship->appendItem(object, make(concreteFor(relationship), depth + 1).get());
            }
        }
    }

    // The first concrete class of the engine's modules that a relationship accepts.
    const ClassDefinition* concreteFor(const olvest::core::RelationshipDefinition* relationship)
    {
        const ClassDefinition* target = relationship->getTargetClass();
        auto [found, added] = concrete_.try_emplace(target, nullptr);
        if (added) {
            for (const ClassDefinition* clazz : engineModel().getClasses())
                if (!clazz->isAbstract() && clazz->isSubclassOf(target)) {
                    found->second = clazz;
                    break;
                }
            if (!found->second)
                throw std::logic_error("no concrete class for a required relationship");
        }
        return found->second;
    }

    // The first object made that the relationship accepts; a counted (shared) reference never
    // points at the object itself or an ancestor, which would make a cycle that nothing frees.
    ModelObject* candidateFor(ModelObject* object, const OneToOne* relationship) const
    {
        const ClassDefinition* target = relationship->getTargetClass();
        for (const auto& [clazz, objects] : byClass_) {
            if (!clazz->isSubclassOf(target))
                continue;
            auto found = std::find_if(objects.begin(), objects.end(), [&](ModelObject* candidate) {
                return !relationship->isShared() ||
                       (candidate != object && !object->isDescendantOf(candidate));
            });
            if (found != objects.end())
                return *found;
        }
        return nullptr;
    }

    static constexpr int maxDepth = 8;
    std::unordered_map<const ClassDefinition*, std::vector<ModelObject*>> byClass_;
    std::unordered_map<const ClassDefinition*, const ClassDefinition*> concrete_;
    std::vector<std::pair<ModelObject*, const OneToOne*>> unlinked_;
};

// Sets a one-to-one that the engine may not change (the reader's way in).
void setOwned(ModelObject* owner, const char* name, ModelObject* target)
{
    auto* relationship = static_cast<olvest::core::OneToOneRelationshipDefinition*>(
        owner->getDefinition()->findRelationshipByName(base::core::String(name)));
    relationship->storeTarget(owner, target);
}

// Points a weak one-to-one at target.
void setWeak(ModelObject* owner, const char* name, ModelObject* target)
{
    auto* relationship = static_cast<olvest::core::OneToOneRelationshipDefinition*>(
        owner->getDefinition()->findRelationshipByName(base::core::String(name)));
    relationship->setTargetRaw(owner, target);
}

base::core::String label(const char* prefix, std::int32_t number)
{
    return base::core::String::fromUtf8((prefix + std::to_string(number)).c_str());
}

} // namespace

namespace {

SmartPtr<KavelDocument> buildDocument(Builder& builder, const DocumentSize& size);

} // namespace

namespace {

// New objects carry no defaults: the document's transport plays at the application's usual 120 bpm.
void playAtUsualTempo(KavelDocument& document)
{
    if (Transport* transport = document.getTransport(); transport && transport->getTempo())
        transport->getTempo()->applyValue(120);
}

} // namespace

SmartPtr<KavelDocument> syntheticDocument(const DocumentSize& size)
{
    engineModel();
    Builder builder;
    SmartPtr<KavelDocument> document = buildDocument(builder, size);
    builder.link();
    playAtUsualTempo(*document);
    return document;
}

SmartPtr<KavelDocument> renderDocument(const DocumentSize& size, const std::vector<RenderTaskSpec>& tasks)
{
    engineModel();
    Builder builder;
    SmartPtr<KavelDocument> document = buildDocument(builder, size);
    for (const RenderTaskSpec& spec : tasks) {
        SmartPtr<RenderingTask> task = builder.make<RenderingTask>();
        task->applyStartBeatTime(spec.startBeat);
        task->applyEndBeatTime(spec.endBeat);
        task->applyBitDepth(&SampleBitDepth::values[spec.bitDepth]);
        task->applyDither(spec.dither);
        task->getEngineSharedMemoryHelper()->applyOffsetIntoSharedMemory(spec.cellOffset);
        for (std::size_t i = 0; i < spec.subTasks.size(); ++i) {
            const RenderSubTaskSpec& subSpec = spec.subTasks[i];
            SmartPtr<AudioRenderingSubTask> sub = builder.make<AudioRenderingSubTask>();
            sub->applyOutputFile(base::core::String::fromUtf8(subSpec.outputFile.c_str()));
            sub->applyOutputLatency(subSpec.outputLatency);
            setWeak(sub.get(), "source_object",
                    subSpec.fromPreviewDestination
                        ? static_cast<ModelObject*>(document->getPreviewAudioDestination())
                        : static_cast<ModelObject*>(document.get()));
            task->insertSubTask(sub.get(), static_cast<std::int32_t>(i));
        }
        document->insertQueuedRenderingTask(task.get(), document->queuedRenderingTasksCount());
    }
    builder.link();
    playAtUsualTempo(*document);
    // The protocol names objects by id: each object gets its own, the document 1, in tree order.
    std::int32_t next = 1;
    std::vector<ModelObject*> pending{document.get()};
    while (!pending.empty()) {
        ModelObject* object = pending.back();
        pending.pop_back();
        object->setObjectId(next++);
        std::vector<ModelObject*> children;
        object->getChildren(children);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return document;
}

namespace {

SmartPtr<KavelDocument> buildDocument(Builder& builder, const DocumentSize& size)
{
    SmartPtr<KavelDocument> document = builder.make<KavelDocument>();
    // The builder filled the required track group (with its master track): the tracks go there.
    TrackGroup* group = document->getTrackGroup();

    std::vector<TrackGroup*> nested;
    for (std::int32_t g = 0; g < size.groups; ++g) {
        TrackGroup* parent = nested.empty() ? group : nested.back();
        SmartPtr<TrackGroup> inner = builder.make<TrackGroup>();
        parent->insertOwnedMainTrack(inner.get(), parent->ownedMainTracksCount());
        nested.push_back(inner.get());
    }

    std::vector<NoteClipEventTimeline*> clipTimelines;
    Track* firstTrack = nullptr;
    for (std::int32_t t = 0; t < size.tracks; ++t) {
        SmartPtr<Track> track = builder.make<Track>();
        if (t == 0)
            firstTrack = track.get();
        track->applyPitchBendRangeUp(1 + t % 24);
        TrackTimeline* timeline = track->getTimeline();
        timeline->applyTitle(label("Track ", t + 1));
        setOwned(timeline, "track", track.get());
        TrackGroup* owner = nested.empty() ? group : nested[static_cast<std::size_t>(t % size.groups)];
        owner->insertOwnedMainTrack(track.get(), owner->ownedMainTracksCount());
        group->insertTrack(track.get(), t);
        clipTimelines.push_back(timeline->getClipTimeline());
    }

    for (std::int32_t c = 0; c < size.clips && size.tracks > 0; ++c) {
        NoteClipEventTimeline* clips = clipTimelines[static_cast<std::size_t>(c % size.tracks)];
        SmartPtr<InstrumentNoteClipEvent> clip = builder.make<InstrumentNoteClipEvent>();
        clip->applyTime(16.0 * (c / size.tracks));
        clip->applyDuration(16.0);
        clip->applyName(label("Clip ", c + 1));
        clip->applyBPM(90.0 + c % 60);
        auto* content = static_cast<InstrumentNoteClipContentTimeline*>(clip->getContentTimeline());
        NoteEventTimeline* notes = content->getNoteTimeline();

        const auto first = static_cast<std::int32_t>(std::int64_t{size.notes} * c / size.clips);
        const auto end = static_cast<std::int32_t>(std::int64_t{size.notes} * (c + 1) / size.clips);
        for (std::int32_t n = first; n < end; ++n) {
            SmartPtr<InstrumentNoteEvent> note = builder.make<InstrumentNoteEvent>();
            const std::int32_t step = n - first;
            note->applyTime(0.25 * step);
            note->applyDuration(0.125 + 0.0625 * (n % 4));
            note->applyPitch(36 + n % 60);
            note->applyNoteOnVelocity((1 + n % 127) / 127.0);
            note->applyNoteOffVelocity(0.5);
            notes->insertEvent(note.get(), step);
        }
        clips->insertEvent(clip.get(), clips->eventsCount());
    }

    if (size.users > 0) {
        // A transport of the document's own: the players' transports are theirs. The document only
        // shares it; the first track owns it, which puts it in the document's tree.
        SmartPtr<Transport> transport = builder.make<Transport>();
        setOwned(document.get(), "transport", transport.get());
        if (firstTrack)
            setOwned(firstTrack, "transport", transport.get());
    }
    for (std::int32_t u = 0; u < size.users; ++u) {
        SmartPtr<PerUserEngineSettings> settings = builder.make<PerUserEngineSettings>();
        for (std::int32_t p = 0; p < size.playersPerUser; ++p) {
            SmartPtr<FilePreviewPlayer> player = builder.make<FilePreviewPlayer>();
            SmartPtr<Track> track = builder.make<Track>();
            setOwned(track->getTimeline(), "track", track.get());
            player->getPreviewTrackGroup()->insertOwnedMainTrack(track.get(), 0);
            settings->insertFilePreviewPlayer(player.get(), p);
        }
        document->insertPerUserEngineSettings(settings.get(), u);
    }
    return document;
}

} // namespace

DocumentSize countDocument(const KavelDocument& document)
{
    DocumentSize counted;
    TrackGroup* group = document.getTrackGroup();
    if (!group)
        return counted;
    counted.tracks = group->ownedMainTracksCount();
    for (std::int32_t t = 0; t < counted.tracks; ++t) {
        auto* track = static_cast<Track*>(group->ownedMainTrackAt(t));
        NoteClipEventTimeline* clips = track->getTimeline()->getClipTimeline();
        counted.clips += clips->eventsCount();
        for (std::int32_t c = 0; c < clips->eventsCount(); ++c) {
            auto* clip = static_cast<InstrumentNoteClipEvent*>(clips->eventAt(c));
            auto* content = static_cast<InstrumentNoteClipContentTimeline*>(clip->getContentTimeline());
            counted.notes += content->getNoteTimeline()->eventsCount();
        }
    }
    return counted;
}

} // namespace model::test

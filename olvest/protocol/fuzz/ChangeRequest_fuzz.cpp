// Bytes from the application through the protocol reader, as the client's reader takes them, and
// every object read applied to a small document of the test module as the client applies it: root
// 1 holds items 2 and 3, item 2 holds item 4. Only the serialization family and the stream's own
// errors may end the reading; an object that cannot be applied is refused, never a crash. After
// each one every object of the tree must still be found by its id: a request that changed an
// identity (member 14) or left a freed object in the id map is a fault.
#include "olvest/protocol/ClientOrServer.h"
#include "olvest/protocol/ProtocolModel.h"
#include "olvest/protocol/RequestApplication.h"

#include "olvest/core/managers/DefaultObjectManager.h"
#include "olvest/core/managers/EventDrivenThread.h"
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/io/CompactBinaryObjectInput.h"
#include "olvest/io/ObjectGraph.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/io/SerializationException.h"

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace olvest;
using base::core::SmartPtr;

namespace {

class Document : public protocol::ClientOrServer
{
public:
    Document()
    {
        root = node(1);
        root->insertItem(node(2).get(), 0);
        root->insertItem(node(3).get(), 1);
        root->items[0]->insertItem(node(4).get(), 0);
        manager->setRootOnThread(root.get(), &thread);
    }

    core::ModelObject* findObjectById(std::int32_t objectId) override
    {
        return manager->findObjectById(objectId);
    }
    const core::ReadOptions& getReadOptions() override { return core::allPropertiesReadOptions(); }
    const core::WriteOptions& getWriteOptions() override { return core::defaultWriteOptions(); }
    core::Model* getModel() override { return test.model.get(); }
    bool passesObjectsByReference(core::ModelObject*) override { return true; }

    SmartPtr<core::test::Node> node(std::int32_t id) const
    {
        SmartPtr<core::test::Node> made = test.newNode();
        made->setObjectId(id);
        return made;
    }

    // Every node of the tree is what its id finds.
    void checkIds(core::test::Node* at)
    {
        if (findObjectById(at->getObjectId()) != at)
            std::abort();
        for (const auto& item : at->items)
            checkIds(item.get());
        if (at->child)
            checkIds(at->child.get());
    }

    core::test::TestModel test;
    SmartPtr<core::test::Node> root;
    core::EventDrivenThread thread{"Object Manager", 1};
    SmartPtr<core::DefaultObjectManager> manager{new core::DefaultObjectManager()};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 16)
        return 0;
    protocol::ProtocolModel* model = protocol::ProtocolModel::instance();
    Document document;
    SmartPtr<base::core::InputStream> stream(new base::core::MemoryInputStream(data, size));
    core::CompactBinaryObjectInput input(stream, SmartPtr<core::Model>(model),
                                         SmartPtr<const core::ReadOptions>(&core::defaultReadOptions()));
    const core::ClassDefinition* anyObject = model->getCoreModule()->getObjectClass();
    try {
        for (;;) {
            SmartPtr<core::ModelObject> received =
                core::readObject(input, *model, anyObject, core::defaultReadOptions());
            protocol::ApplyReceivedAction action(document, received, [](const protocol::ApplyOutcome&) {});
            action.setManager(document.manager.get());
            action.run();
            document.checkIds(document.root.get());
        }
    } catch (const io::SerializationException&) {
    } catch (const base::core::IOException&) {
    }
    return 0;
}

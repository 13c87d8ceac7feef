/*
 * Checks how a manager names and numbers its users, and how a user's locks are counted, refused to
 * others and announced. The fixture builds a manager with a root and a second object to lock, and
 * registers a listener that turns each event into a line of text. The tests drive the users
 * directly and compare those lines, so both the number and the order of announcements matter.
 */
#include "olvest/core/managers/User.h"

#include "olvest/core/managers/DefaultObjectManager.h"
#include "olvest/core/managers/EventDrivenThread.h"
#include "olvest/core/managers/Lock.h"
#include "olvest/core/managers/ObjectManagerAdapter.h"
#include "olvest/core/testing/TestModule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvest::core {
namespace {

using base::core::SmartPtr;

// Writes user and lock events as short strings in one list, in order of arrival. The object of a
// lock event is left out, so the log alone does not show what was locked.
class LockLog : public ObjectManagerAdapter
{
public:
    void userAdded(ObjectManager*, User* user) override
    {
        log.push_back("added " + user->getName().toUtf8());
    }
    void userRemoved(ObjectManager*, User* user) override
    {
        log.push_back("removed " + user->getName().toUtf8());
    }
    void lockAcquired(ObjectManager*, User* user, ModelObject*) override
    {
        log.push_back("acquired by " + user->getName().toUtf8());
    }
    void lockReleased(ObjectManager*, User* user, ModelObject*) override
    {
        log.push_back("released by " + user->getName().toUtf8());
    }

    std::vector<std::string> log;
};

// Users are touched on the manager's thread only; the thread here is never started, so the test
// thread plays that part.
class UserTest : public testing::Test
{
protected:
    UserTest()
        : root(model.newNode()), object(model.newNode()), manager(new DefaultObjectManager()),
          log(new LockLog())
    {
        manager->setRootOnThread(root.get(), &thread);
        manager->addListener(log.get());
    }

    // Declared before the nodes because members are initialized in declaration order and both
    // nodes come from model.newNode().
    test::TestModel model;
    SmartPtr<test::Node> root, object;
    // The manager is given this thread's address, so it is declared first and outlives the
    // fixture's reference to the manager.
    EventDrivenThread thread{"unused", 3};
    SmartPtr<DefaultObjectManager> manager;
    SmartPtr<LockLog> log;
};

TEST_F(UserTest, CreatedUsersGetUniqueNamesAndCountingIds)
{
    User* first = manager->createUser("guest");
    User* second = manager->createUser("guest");
    User* third = manager->createUser("guest");
    User* other = manager->createUser("host");
    // The first user keeps the plain name; the repeats get a number starting at 2.
    EXPECT_EQ(first->getName().toUtf8(), "guest");
    EXPECT_EQ(second->getName().toUtf8(), "guest2");
    EXPECT_EQ(third->getName().toUtf8(), "guest3");
    EXPECT_EQ(other->getName().toUtf8(), "host");
    // Ids count across all names, so host gets 3 although its name is new.
    EXPECT_EQ((std::vector<std::int32_t>{first->getId(), second->getId(), third->getId(), other->getId()}),
              (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(first->getObjectManager(), manager.get());
    EXPECT_EQ(first->getRoot(), root.get());
    EXPECT_EQ(manager->findUserByName("guest2"), second);
    manager->removeUser(second);
    EXPECT_EQ(manager->findUserByName("guest2"), nullptr);
    EXPECT_EQ(log->log.back(), "removed guest2");
}

TEST_F(UserTest, HoldsAreCountedAndOnlyTheLastReleaseIsAnnounced)
{
    User* alice = manager->createUser("alice");
    User* bob = manager->createUser("bob");
    // Drops what creating the users logged, so the whole-log comparisons below see lock events
    // only.
    log->log.clear();
    Lock* lock = alice->acquireLock(object.get());
    ASSERT_NE(lock, nullptr);
    // Acquiring again returns the same lock with one more hold: one createLock and two addHold
    // calls make the count of 3 checked below.
    EXPECT_EQ(alice->acquireLock(object.get()), lock);
    EXPECT_EQ(alice->acquireLock(object.get()), lock);
    EXPECT_EQ(lock->getHoldCount(), 3);
    EXPECT_EQ(manager->findUser(object.get()), alice);
    // Claimed by alice: bob cannot have it.
    EXPECT_EQ(bob->acquireLock(object.get()), nullptr);
    lock->releaseHold();
    lock->releaseHold();
    // Two of three holds are gone: the lock stays, and neither the repeated acquisitions nor these
    // releases added a line.
    EXPECT_EQ(log->log, (std::vector<std::string>{"acquired by alice"}));
    EXPECT_TRUE(alice->hasLock(object.get()));
    // The last hold takes the lock out of alice's set, which drops its reference, so lock is not
    // used after this.
    lock->releaseHold();
    EXPECT_EQ(log->log, (std::vector<std::string>{"acquired by alice", "released by alice"}));
    EXPECT_FALSE(alice->hasLock(object.get()));
    EXPECT_EQ(manager->findUser(object.get()), nullptr);
    // The object is free again, so the same request that was refused above now gives bob a lock of
    // his own.
    Lock* bobs = bob->acquireLock(object.get());
    ASSERT_NE(bobs, nullptr);
    EXPECT_EQ(bobs->getUser(), bob);
    EXPECT_EQ(bobs->getObject(), object.get());
    bobs->releaseHold();
    EXPECT_TRUE(bob->getLocks().empty());
}

} // namespace
} // namespace olvest::core

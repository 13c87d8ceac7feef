/*
 * Checks the reference count inside Object, the SmartPtr that drives it, and the default names and
 * texts of objects. The test classes report through pointers to the test's own local counters, so
 * a deletion can still be seen after the object is gone. Single-threaded tests follow exact counts
 * through copies, moves, casts and assignments; the threaded ones join every thread before reading
 * the results, since those counters are plain integers.
 */
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace base::core {
namespace {

// Counts destructions so that every test can check an object is deleted exactly once.
class Tracked : public Object
{
public:
    // deletions must outlive the object, as the destructor writes through it.
    explicit Tracked(int* deletions, bool deleteNow = true) : deletions_(deletions), deleteNow_(deleteNow) {}
    ~Tracked() override { ++*deletions_; }
    bool prepareForDeletion() override
    {
        ++asked;
        return deleteNow_;
    }
    int asked = 0;

private:
    int* deletions_;
    bool deleteNow_;
};

TEST(SmartPtrTest, LastReferenceDeletesOnce)
{
    int deletions = 0;
    auto* object = new Tracked(&deletions);
    // A plain new takes no reference; counting starts with the first SmartPtr.
    EXPECT_EQ(object->referenceCount(), 0);
    {
        SmartPtr<Tracked> first(object);
        EXPECT_EQ(object->referenceCount(), 1);
        {
            SmartPtr<Tracked> copy(first);
            EXPECT_EQ(object->referenceCount(), 2);
        }
        EXPECT_EQ(object->referenceCount(), 1);
        EXPECT_EQ(deletions, 0);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(SmartPtrTest, DecliningDeletionLeavesTheObjectAlone)
{
    int deletions = 0;
    auto* object = new Tracked(&deletions, false);
    {
        // Leaving this block drops the count to 0 and asks prepareForDeletion once; its false
        // answer keeps the object, so the test can still read it through the raw pointer.
        SmartPtr<Tracked> held(object);
    }
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(object->asked, 1);
    EXPECT_EQ(object->referenceCount(), 0);
    delete object; // the object took its deletion over
}

TEST(SmartPtrTest, AssignSelfNullAndOther)
{
    int deletions = 0;
    SmartPtr<Tracked> a(new Tracked(&deletions));
    Tracked* raw = a.get();
    // Were the old reference dropped before the new one is taken, the count would reach 0 and the
    // object would be deleted in the middle of the assignment.
    a.assign(raw); // its own object
    EXPECT_EQ(raw->referenceCount(), 1);
    a = a;
    EXPECT_EQ(raw->referenceCount(), 1);

    // An object only the old reference keeps alive survives being assigned through it.
    SmartPtr<Tracked> b(new Tracked(&deletions));
    // a held the last reference to the first object, which is deleted here; b's object goes from 1
    // to 2.
    a = b;
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(b->referenceCount(), 2);
    a = nullptr;
    EXPECT_EQ(b->referenceCount(), 1);
    a.reset();
    b.reset();
    EXPECT_EQ(deletions, 2);
}

TEST(SmartPtrTest, ConvertsToBaseAndMoves)
{
    int deletions = 0;
    SmartPtr<Tracked> derived(new Tracked(&deletions));
    SmartPtr<Object> base(derived);
    EXPECT_EQ(derived->referenceCount(), 2);
    // A move hands the reference over, so the count stays at 2 and the source becomes null.
    SmartPtr<Object> moved(std::move(base));
    EXPECT_EQ(derived->referenceCount(), 2);
    EXPECT_FALSE(base);
    EXPECT_TRUE(moved == derived);
    derived = nullptr;
    moved = nullptr;
    EXPECT_EQ(deletions, 1);
}

// Keeps a reference to itself from its constructor on, until release.
class SelfHolder : public Tracked
{
public:
    // Taking the reference here brings the count to 1 before the creating code has its own
    // pointer.
    explicit SelfHolder(int* deletions) : Tracked(deletions), self(this) {}
    SmartPtr<SelfHolder> self;
};

TEST(SmartPtrTest, FreshObjectsAndTakenOverReferences)
{
    int deletions = 0;
    SmartPtr<Tracked> fresh = SmartPtr<Tracked>::fromNew(new Tracked(&deletions));
    EXPECT_EQ(fresh->referenceCount(), 1);
    SmartPtr<SelfHolder> holder = SmartPtr<SelfHolder>::fromNew(new SelfHolder(&deletions));
    EXPECT_EQ(holder->referenceCount(), 2); // its own reference is not lost
    // The object's reference to itself has to be dropped by hand; otherwise holder.reset() would
    // leave the count at 1 and the object would never be deleted.
    holder->self.reset();
    EXPECT_EQ(holder->referenceCount(), 1);

    Tracked* raw = fresh.get();
    SmartPtr<Object> base(std::move(fresh));
    EXPECT_FALSE(fresh);
    EXPECT_EQ(raw->referenceCount(), 1);
    // Casting from a moved pointer takes its reference over, so the count stays at 1 and base is
    // left null.
    SmartPtr<Tracked> back = staticPointerCast<Tracked>(std::move(base));
    EXPECT_FALSE(base);
    EXPECT_EQ(back.get(), raw);
    EXPECT_EQ(raw->referenceCount(), 1);
    EXPECT_FALSE(staticPointerCast<Tracked>(SmartPtr<Object>()));
    back.reset();
    holder.reset();
    EXPECT_EQ(deletions, 2);
}

TEST(ObjectTest, CopyStartsAtCountZero)
{
    int deletions = 0;
    SmartPtr<Tracked> a(new Tracked(&deletions));
    SmartPtr<Tracked> b(a), c(a);
    EXPECT_EQ(a->referenceCount(), 3);
    // The copy also shares the deletions pointer, so its own destructor adds one more at the end
    // of the test, after the last check.
    Tracked copy(*a);
    EXPECT_EQ(copy.referenceCount(), 0);
    a.reset();
    b.reset();
    c.reset();
    EXPECT_EQ(deletions, 1);
}

TEST(ObjectTest, SelfIsTheObject)
{
    Object object;
    const Object& constant = object;
    EXPECT_EQ(object.self(), &object);
    EXPECT_EQ(constant.self(), &object);
    EXPECT_TRUE(object.prepareForDeletion());
}

TEST(SmartPtrTest, CountsAcrossThreadsDeleteOnce)
{
    int deletions = 0;
    SmartPtr<Tracked> shared(new Tracked(&deletions));
    std::vector<std::thread> threads;
    // Each thread's copy is made here, before the thread starts, so the count cannot reach 0 while
    // the loops below take and drop references.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([copy = shared]() mutable {
            for (int i = 0; i < 10000; ++i) {
                SmartPtr<Tracked> local(copy);
                copy = local;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(shared->referenceCount(), 1);
    shared.reset();
    EXPECT_EQ(deletions, 1);
}

// Each thread writes its own slot, then drops its reference; whichever drops the last one,
// through a locked decrement or finding the count at 1, deletes the object, and the destructor must
// see every slot written (ThreadSanitizer checks the ordering).
class Slots : public Object
{
public:
    Slots(int* sum, int* deletions) : sum_(sum), deletions_(deletions) {}
    ~Slots() override
    {
        // The slots are plain integers, so reading them here without a race depends on the
        // ordering given by the reference count alone.
        for (int value : values)
            *sum_ += value;
        ++*deletions_;
    }
    int values[4] = {};

private:
    int* sum_;
    int* deletions_;
};

TEST(SmartPtrTest, LastReleaseOnAnyThreadSeesEveryWrite)
{
    // Which thread releases last varies from run to run, so many rounds are needed to meet the
    // different orders.
    for (int round = 0; round < 200; ++round) {
        int sum = 0;
        int deletions = 0;
        std::vector<std::thread> threads;
        {
            // The inner block drops this thread's reference while the others may still be running,
            // so this thread can be the last holder too.
            SmartPtr<Slots> shared = makeCounted<Slots>(&sum, &deletions);
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([copy = shared, t]() mutable {
                    copy->values[t] = t + 1;
                    copy.reset();
                });
        }
        for (auto& thread : threads)
            thread.join();
        ASSERT_EQ(deletions, 1);
        // 1 + 2 + 3 + 4 = 10; a smaller sum would mean the destructor missed a write.
        ASSERT_EQ(sum, 10);
    }
}

} // namespace
} // namespace base::core

namespace outer::inner {
// Declared outside the unnamed namespace, which would otherwise appear in the demangled name.
class Sample : public base::core::Object
{
};
template <class T, int N> class Holder : public base::core::Object
{
};
} // namespace outer::inner

namespace base::core {
namespace {

TEST(ObjectTest, ClassNameAndDefaultText)
{
    outer::inner::Sample sample;
    EXPECT_EQ(Object::className(sample).toUtf8(), "class outer::inner::Sample");
    // The class argument gets the word "class", the number 3 does not, and the blank after the
    // comma is removed.
    outer::inner::Holder<outer::inner::Sample, 3> holder;
    EXPECT_EQ(Object::className(holder).toUtf8(), "class outer::inner::Holder<class outer::inner::Sample,3>");

    char address[32];
    std::snprintf(address, sizeof address, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&sample)));
    EXPECT_EQ(sample.toString().toUtf8(), std::string("class outer::inner::Sample@") + address);
}

} // namespace
} // namespace base::core

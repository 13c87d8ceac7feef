#pragma once

namespace engine {

template <class T> class Held;
template <class T> class Holders;

// What hears that a T it holds (a clip, a launcher slot) was removed.
template <class T> class RemovalListener
{
public:
    // `target` was removed: every Held naming it is emptied before this returns (what is not, the
    // list empties after the call). Audio thread, as the batch that removes `target` applies.
    virtual void heldRemoved(T* target) noexcept = 0;

protected:
    ~RemovalListener() = default;
};

// A reference to a T that something keeps from one slice to the next without owning it (a track
// sequencer's launched clip, the slot it records into). While it names a target it is listed with
// that target's Holders, so that the target's removal reaches its owner in the batch that removes
// it, whether the owner runs in that slice or not. Linked in place: taking and leaving a target
// allocate nothing. Audio thread, but for construction and the model thread's set-up before the
// owner is reachable.
template <class T> class Held
{
public:
    explicit Held(RemovalListener<T>& owner) noexcept : owner_(&owner) {}
    ~Held() { reset(nullptr); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    T* get() const noexcept { return target_; }
    operator T*() const noexcept { return target_; }
    T* operator->() const noexcept { return target_; }
    Held& operator=(T* target) noexcept
    {
        reset(target);
        return *this;
    }
    void reset(T* target) noexcept
    {
        if (target == target_)
            return;
        if (target_)
            leave(target_->holders());
        if (target)
            join(target);
    }

private:
    friend class Holders<T>;

    void join(T* target) noexcept
    {
        Holders<T>& list = target->holders();
        target_ = target;
        prev_ = nullptr;
        next_ = list.head_;
        if (next_)
            next_->prev_ = this;
        list.head_ = this;
    }
    void leave(Holders<T>& list) noexcept
    {
        if (prev_)
            prev_->next_ = next_;
        else
            list.head_ = next_;
        if (next_)
            next_->prev_ = prev_;
        prev_ = next_ = nullptr;
        target_ = nullptr;
    }

    RemovalListener<T>* owner_;
    T* target_ = nullptr;
    Held* prev_ = nullptr;
    Held* next_ = nullptr;
};

// The Held references naming a T: a member of the T, which tells them as it is removed.
template <class T> class Holders
{
public:
    Holders() noexcept = default;
    // Goes without a removal (the engine's end): the references still listed are emptied, their
    // owners not told.
    ~Holders()
    {
        while (head_)
            head_->leave(*this);
    }
    // A copy of a target is held by no one; an assigned one keeps its own holders.
    Holders(const Holders&) noexcept {}
    Holders& operator=(const Holders&) noexcept { return *this; }

    // Tells the owner of each reference that `target` was removed; every reference is emptied.
    void tellRemoved(T* target) noexcept
    {
        while (Held<T>* held = head_) {
            held->owner_->heldRemoved(target);
            if (head_ == held)
                held->leave(*this);
        }
    }
    bool empty() const noexcept { return head_ == nullptr; }

private:
    friend class Held<T>;
    Held<T>* head_ = nullptr;
};

} // namespace engine

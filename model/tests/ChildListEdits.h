#pragma once
// The check that a node's child list follows a one-to-many list of the model through random
// edits, for the hooks that keep the two in step.

#include "HookBench.h"

#include "kavel_core/EngineObject.h"

#include "engine/mirror/EngineMessages.h"
#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/relationships/OneToManyRelationshipDefinition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace model::test {

// How often each edit ran: items inserted whose node was made on insert, items inserted with a
// node given, items inserted again, clears and refused removals.
struct ListEdits
{
    std::int32_t made = 0, given = 0, again = 0, clears = 0, refused = 0;
};

// Random inserts, removals, refused removals and clears of list `name` of `owner` through the
// definition, as the application makes them; the list is relation `relation` of the owner's node. `newItem`
// answers a fresh item, some with a node given and some whose class makes one; items that left the list may
// come back. After every step a list rebuilt from the commands that reached the owner's node equals the
// model's list; a removal and a clear are posted while their items are still listed, an insert once the item
// is; every inserted item has a node then, and an item that had one keeps it. Answers how often each kind of
// edit ran (each at least once).
template <class Item>
ListEdits expectNodeFollowsRandomEdits(HookBench& bench, olvest::core::ModelObject& owner, const char* name,
                                       std::function<base::core::SmartPtr<Item>(bool withNode)> newItem,
                                       std::uint32_t seed,
                                       std::int32_t relation = kvl::core::messages::childrenRelation)
{
    using kvl::mirror::EngineCommand;
    const auto* member = owner.getDefinition()->findMemberByName(base::core::String(name));
    EXPECT_NE(member, nullptr) << name;
    const auto& list = *static_cast<const olvest::core::OneToManyRelationshipDefinition*>(member);
    const auto listed = [&] {
        std::vector<const void*> ids;
        for (std::int32_t i = 0; i < list.getCount(&owner); ++i)
            ids.push_back(dynamic_cast<const kvl::core::EngineObject*>(list.getItem(&owner, i)));
        return ids;
    };
    std::vector<std::string> faults;
    std::vector<const void*> before;
    bench.onPlanned = [&](const Row& row) {
        const std::vector<const void*> now = listed();
        const auto at = [&](std::int64_t index) {
            return index >= 0 && index < static_cast<std::int64_t>(now.size()) &&
                   now[static_cast<std::size_t>(index)] == std::get<const void*>(row.arguments[0]);
        };
        if (row.command == EngineCommand::Type::childRemoved && (now != before || !at(row.index)))
            faults.push_back("a removal posted after the list changed at " + std::to_string(row.index));
        if (row.command == EngineCommand::Type::relationCleared && now != before)
            faults.push_back("a clear posted after the list changed");
        if (row.command == EngineCommand::Type::childInserted && !at(row.index))
            faults.push_back("an insert posted before the item was listed");
    };

    std::mt19937 random(seed);
    std::vector<base::core::SmartPtr<Item>> known;
    // The command applied to a mirror of the owner's node's list.
    std::vector<const void*> mirror;
    const auto mirrorRow = [&mirror, relation](const Row& row) {
        ASSERT_EQ(row.id, relation);
        const auto at = mirror.begin() + row.index;
        switch (row.command) {
        case EngineCommand::Type::childInserted:
            ASSERT_LE(row.index, static_cast<std::int64_t>(mirror.size()));
            mirror.insert(at, std::get<const void*>(row.arguments[0]));
            break;
        case EngineCommand::Type::childRemoved:
            ASSERT_LT(row.index, static_cast<std::int64_t>(mirror.size()));
            ASSERT_EQ(*at, std::get<const void*>(row.arguments[0]));
            mirror.erase(at);
            break;
        case EngineCommand::Type::relationCleared:
            mirror.clear();
            break;
        default:
            FAIL() << "unexpected command";
        }
    };
    ListEdits edits;
    for (std::int32_t step = 0; step < 400; ++step) {
        before = listed();
        const auto count = static_cast<std::int32_t>(before.size());
        const std::uint32_t choice = random() % 20;
        if (choice == 0) {
            list.removeAllItems(&owner);
            ++edits.clears;
        } else if (choice < 8 && count > 0) {
            const auto index = static_cast<std::int32_t>(random() % count);
            list.removeItem(&owner, list.getItem(&owner, index), index, true);
        } else if (choice == 8 && count > 1) {
            const auto index = static_cast<std::int32_t>(random() % count);
            EXPECT_THROW(list.removeItem(&owner, list.getItem(&owner, (index + 1) % count), index, true),
                         olvest::core::IllegalArgumentException);
            ++edits.refused;
        } else {
            base::core::SmartPtr<Item> item;
            // An item that was listed before and still has its node, when one is free.
            if (choice == 9) {
                for (const base::core::SmartPtr<Item>& old : known) {
                    if (!old->getParent() && old->engineNodeIfCreated() &&
                        std::find(before.begin(), before.end(), old.get()) == before.end()) {
                        item = old;
                        ++edits.again;
                        break;
                    }
                }
            }
            const bool withNode = random() % 2;
            if (!item) {
                item = newItem(withNode);
                known.push_back(item);
                ++(withNode ? edits.given : edits.made);
            }
            kvl::mirror::EngineObjectNode* own = item->engineNodeIfCreated();
            list.insertItem(&owner, item.get(), static_cast<std::int32_t>(random() % (count + 1)));
            EXPECT_NE(item->engineNodeIfCreated(), nullptr);
            if (own) {
                EXPECT_EQ(item->engineNodeIfCreated(), own) << "no second node";
            }
        }
        for (const Row& row : bench.commit()) {
            if (row.object == &owner)
                mirrorRow(row);
        }
        bench.queue.runModelActions();
        if (mirror != listed()) {
            ADD_FAILURE() << "step " << step;
            break;
        }
    }
    bench.onPlanned = nullptr;
    EXPECT_EQ(faults, std::vector<std::string>{});
    EXPECT_GT(edits.made, 0);
    EXPECT_GT(edits.given, 0);
    EXPECT_GT(edits.again, 0);
    EXPECT_GT(edits.clears, 0);
    EXPECT_GT(edits.refused, 0);
    return edits;
}

} // namespace model::test

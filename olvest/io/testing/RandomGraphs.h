/*
 * Builds random test objects from one seeded generator. Every choice goes through below, so with a
 * given standard library the same seed and order of calls give the same graphs, and one call more
 * or less shifts what follows. treeWithLinks first grows a whole tree by recursion, collecting its
 * nodes in a list, and then picks the link targets from that list.
 */
#pragma once

#include "olvest/core/testing/TestModule.h"

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/UUID.h"

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace olvest::core::test {

// Random object graphs over the framework's test module, for the round trips of the encodings:
// trees of nodes and special nodes with weak links anywhere in the tree, and objects holding every
// attribute kind. Texts include escapes, wide characters and code points above U+FFFF.
class RandomGraphs
{
public:
    explicit RandomGraphs(const TestModel& testModel, std::uint32_t seed = 20261213)
        : testModel_(testModel), random_(seed)
    {
    }

    // Gives 0 to n - 1, both included, so n has to be at least 1.
    std::int32_t below(std::int32_t n)
    {
        return std::uniform_int_distribution<std::int32_t>(0, n - 1)(random_);
    }

    base::core::String text()
    {
        static const char* const texts[] = {
            "", "a", "node", "\xc3\xa9t\xc3\xa9", "\xf0\x9f\x8e\xb9 keys", "\"quoted\"\t\\ \xe4\xb8\xad\n",
        };
        // The 6 is the number of entries in texts and has to change with it.
        return texts[below(6)];
    }

    // A tree depth levels deep at most; about a third of its nodes link to a node of the tree.
    base::core::SmartPtr<Node> treeWithLinks(int depth)
    {
        std::vector<Node*> all;
        base::core::SmartPtr<Node> root = tree(all, depth);
        // Links are set once the tree is complete, so one can point up, down, sideways or at its
        // own node.
        for (Node* node : all) {
            if (below(3) == 0)
                node->link = all[static_cast<std::size_t>(below(static_cast<std::int32_t>(all.size())))];
        }
        return root;
    }

    base::core::SmartPtr<EveryKind> everyKind()
    {
        base::core::SmartPtr<EveryKind> object = testModel_.newEveryKind();
        object->flag = below(2) == 1;
        object->count = below(1 << 30) - (1 << 29);
        object->total = std::int64_t{below(1 << 30)} * below(1 << 30) - (std::int64_t{1} << 58);
        // Keeps the float finite and normal: bit 30 stays clear, so the exponent field is at most
        // 127 and the value below 2, and the bit that is forced on keeps the field at 2 or more.
        object->gain = std::bit_cast<float>(below(1 << 30) | 0x01000000);
        object->level = std::bit_cast<double>(std::int64_t{below(1 << 30)} << 32 | below(1 << 30));
        object->text = text();
        base::core::UUID::Bytes id;
        for (auto& byte : id)
            byte = static_cast<std::uint8_t>(below(256));
        object->id = base::core::UUID(id);
        object->colour = below(2) ? static_cast<EnumValue*>(&green) : &blue;
        // Drawn once, 0 to 19: the eight lists have the same length and can all be empty.
        for (std::int32_t i = below(20); i > 0; --i) {
            object->bytes.push_back(static_cast<std::int8_t>(below(256) - 128));
            object->shorts.push_back(static_cast<std::int16_t>(below(65536) - 32768));
            object->ints.push_back(below(1 << 30) * (below(2) ? -1 : 1));
            object->longs.push_back(std::int64_t{below(1 << 30)} << 31);
            object->floats.push_back(static_cast<float>(below(1000)) / 3.0f);
            object->doubles.push_back(below(1000) / 3.0);
            object->texts.push_back(text());
            object->flags.push_back(below(2) == 1);
        }
        return object;
    }

private:
    // A node has at most one child and three items, each a tree of depth - 1, so depth 4 gives at
    // most 1 + 4 + 16 + 64 + 256 = 341 nodes.
    base::core::SmartPtr<Node> tree(std::vector<Node*>& all, int depth)
    {
        base::core::SmartPtr<Node> node;
        if (below(3) == 0) {
            base::core::SmartPtr<SpecialNode> special = testModel_.newSpecialNode();
            special->extra = static_cast<std::int8_t>(below(256) - 128);
            special->locked = below(1000);
            special->trigger = below(2) == 1;
            node = special;
        } else {
            node = testModel_.newNode();
        }
        all.push_back(node.get());
        node->count = 2 + below(98);
        node->big = (std::int64_t{below(1 << 30)} << 33) - below(1000);
        node->gain = static_cast<float>(below(1000)) / 7.0f;
        node->level = below(1001) / 1000.0;
        node->enabled = below(2) == 1;
        node->label = text();
        node->setObjectId(below(100000));
        // The SmartPtr returned by tree is gone after this statement, so the parent has to hold
        // the child by then; the raw pointers in all rely on that.
        if (depth > 0 && below(2) == 0)
            node->setChild(tree(all, depth - 1).get());
        const std::int32_t items = depth > 0 ? below(4) : 0;
        for (std::int32_t i = 0; i < items; ++i)
            node->insertItem(tree(all, depth - 1).get(), i);
        return node;
    }

    const TestModel& testModel_;
    std::mt19937 random_;
};

} // namespace olvest::core::test

/*
 * Packs a channel routing into an arguments record and reads it back without copying the bytes:
 * the returned span points into the block that the record holds, so both functions have to agree
 * on one layout.
 */
#include "engine/mirror/routing/RoutingMessages.h"

#include "engine/core/graph/Arguments.h"

#include <cstring>

namespace kvl::core::routing_messages {

namespace {
constexpr std::size_t bytesOffset = sizeof(std::int32_t);
}

engine::Arguments* channelRoutingArguments(std::span<const std::int8_t> routing)
{
    const auto count = static_cast<std::int32_t>(routing.size());
    auto* block = static_cast<std::byte*>(engine::Arguments::allocateBlock(bytesOffset + routing.size()));
    std::memcpy(block, &count, sizeof count);
    if (!routing.empty())
        std::memcpy(block + bytesOffset, routing.data(), routing.size());
    auto* arguments = new engine::Arguments;
    arguments->appendOwnedBlock(block);
    return arguments;
}

std::span<const std::int8_t> channelRoutingOf(const engine::Arguments& arguments) noexcept
{
    // Any other record, such as a lone int32, gives an empty span before its contents are read as
    // a block.
    if (arguments.count() != 1 || arguments.tag(0) != engine::Arguments::Tag::ownedBlock)
        return {};
    const auto* block = static_cast<const std::byte*>(arguments.ownedBlockAt(0));
    std::int32_t count = 0;
    // Copying the count out makes no demand on the block's alignment.
    std::memcpy(&count, block, sizeof count);
    if (count <= 0)
        return {};
    return {reinterpret_cast<const std::int8_t*>(block + bytesOffset), static_cast<std::size_t>(count)};
}

} // namespace kvl::core::routing_messages

#pragma once

namespace olvest::core {

// The definition a lookup table holds under key, or null.
template <class Map> typename Map::mapped_type findIn(const Map& map, const typename Map::key_type& key)
{
    auto entry = map.find(key);
    return entry == map.end() ? nullptr : entry->second;
}

} // namespace olvest::core

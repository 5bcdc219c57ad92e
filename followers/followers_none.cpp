// SPDX-License-Identifier: MIT
#include "followers/followers.h"

namespace tavro {

// No /proc here: which programs follow the level can't be known.
std::optional<std::vector<Follower>> find_followers(const std::string&)
{
    return std::nullopt;
}

}  // namespace tavro

#pragma once

#include "olvest/core/errors/SerializationException.h"

namespace olvest::io {

// The object model raises the family's errors itself, so its base lives in the model's library.
using core::SerializationException;

} // namespace olvest::io

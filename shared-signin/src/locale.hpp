// The locale helpers the sign-in library uses come from the bottom layer.
#pragma once

#include "src/common/locale.hpp"
#include "src/common/unicode_space.hpp"

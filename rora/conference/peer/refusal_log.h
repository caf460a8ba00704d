// The refusal log gate is shared by every peer of the engine.
#pragma once

#include "rora/common/refusal_log.h"

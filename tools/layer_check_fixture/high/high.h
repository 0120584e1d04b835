// A file of the upper layer that includes one of the lower layer: allowed.
#pragma once
#include "low/low.h"

// A file of the lower layer that includes one of the upper layer: the check reports it.
#pragma once
#include "high/high.h"
#include "low/low_too.h"

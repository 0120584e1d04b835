// A file of a layer beside the upper one that includes one of it: the check reports it.
#pragma once
#include "high/high.h"
#include "low/low.h"

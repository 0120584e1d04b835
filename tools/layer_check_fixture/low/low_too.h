// Included from its own layer: allowed.
#pragma once

#include "sim/far_side.h"

#pragma once
// General image routines of the engine: border handling, Gaussian weights, colour conversions
// of float planes.
#include "nxborder.h"
#include "nxcolorplanes.h"
#include "nxgausskernels.h"

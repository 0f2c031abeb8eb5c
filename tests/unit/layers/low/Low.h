#pragma once
// A low module that reaches up: the layer check must refuse it.
#include "stage/high/Above.h"
#include "stage/low/Fine.h"

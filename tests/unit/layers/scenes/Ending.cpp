#include "Ending.h"

#include "Game.h"

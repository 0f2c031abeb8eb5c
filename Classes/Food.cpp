/*
 * Builds a resting cabbage, leaving set-up to the shared finishCreate().
 */
#include "Food.h"

stage::RefPtr<Food> Food::create() {
    return finishCreate(stage::RefPtr<Food>(new Food()));
}

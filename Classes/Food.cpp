#include "Food.h"

stage::RefPtr<Food> Food::create() {
    stage::RefPtr<Food> food(new Food());
    if (!food->initFood()) {
        return nullptr;
    }
    food->initCharacter();
    return food;
}

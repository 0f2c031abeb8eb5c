#pragma once
#include "WanderingFood.h"
#include "stage/base/Ref.h"

/// The cabbage (it grows back with real time).
class Food : public WanderingFood {
public:
    /// A cabbage resting at a random grid point; null when its picture is missing from the sheets.
    static stage::RefPtr<Food> create();

private:
    Food() : WanderingFood("cabbage_") {}
};

#pragma once
#include "WanderingFood.h"
#include "stage/base/Ref.h"

/// The carrot (it falls from the sky when the phone is shaken).
class Food2 : public WanderingFood {
public:
    /// A carrot resting at a random grid point; null when its picture is missing from the sheets.
    static stage::RefPtr<Food2> create();
    /// Drops from far above the screen onto a random grid point and bounces once; it wanders only
    /// after landing.
    void fall();

private:
    Food2() : WanderingFood("carrot_") {}
};

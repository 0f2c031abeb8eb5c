#pragma once
#include "stage/scene/Action.h"

namespace stage {

/// Plays an action with eased time: starts slowly and speeds up (t^rate).
class EaseIn : public ActionInterval {
public:
    static RefPtr<EaseIn> create(RefPtr<FiniteTimeAction> action, float rate);
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

private:
    EaseIn(RefPtr<FiniteTimeAction> action, float rate);
    RefPtr<FiniteTimeAction> inner_;
    float rate_;
};

} // namespace stage

#pragma once

namespace stage {

/// A node that shows a percentage (the progress bar); progress actions drive it through this.
class PercentageTarget {
public:
    virtual ~PercentageTarget() = default;
    /// Sets the shown percentage, 0-100.
    virtual void setPercentage(float percentage) = 0;
    virtual float getPercentage() const = 0;
};

} // namespace stage

#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stage/base/Ref.h"

namespace stage {

/// Named broadcast notifications. Observers are registered per target and are removed all at
/// once for a target. Nodes do so themselves when they are destroyed; other targets must remove
/// their observers before they go. Posting is synchronous; an
/// observer may add or remove observers meanwhile: removed ones are not called afterwards in that
/// post, added ones only from the next post.
class NotificationCenter {
public:
    static NotificationCenter* getInstance();

    /// Calls `callback` with the posted object whenever `name` is posted. A second registration of
    /// the same target and name is ignored.
    void addObserver(Ref* target, const std::string& name, std::function<void(Ref*)> callback);
    void removeObserver(Ref* target, const std::string& name);
    /// Removes every observer of `target`; returns how many there were.
    int removeAllObservers(Ref* target);
    /// Calls the observers of `name`, in the order they were added. The target is held during its
    /// call.
    void postNotification(const std::string& name, Ref* object = nullptr);
    /// Number of observers of `name`.
    int observerCount(const std::string& name) const;
    void clear();

private:
    NotificationCenter() = default;
    struct Observer {
        Ref* target;
        std::string name;
        std::function<void(Ref*)> callback;
        bool dead = false;
    };
    void compact();

    std::vector<std::unique_ptr<Observer>> observers_;
    int posting_ = 0;
};

} // namespace stage

#include "stage/events/NotificationCenter.h"

#include <algorithm>

namespace stage {

NotificationCenter* NotificationCenter::getInstance() {
    // Never destroyed: nodes torn down at exit still unregister themselves here.
    static NotificationCenter* instance = new NotificationCenter();
    return instance;
}

void NotificationCenter::addObserver(Ref* target, const std::string& name,
                                     std::function<void(Ref*)> callback) {
    for (const auto& o : observers_) {
        if (!o->dead && o->target == target && o->name == name) {
            return;
        }
    }
    observers_.push_back(std::make_unique<Observer>(Observer{target, name, std::move(callback)}));
}

void NotificationCenter::removeObserver(Ref* target, const std::string& name) {
    for (const auto& o : observers_) {
        if (o->target == target && o->name == name) {
            o->dead = true;
        }
    }
    compact();
}

int NotificationCenter::removeAllObservers(Ref* target) {
    int count = 0;
    for (const auto& o : observers_) {
        if (!o->dead && o->target == target) {
            o->dead = true;
            ++count;
        }
    }
    compact();
    return count;
}

void NotificationCenter::postNotification(const std::string& name, Ref* object) {
    ++posting_;
    // Observers added meanwhile lie beyond this count; removed ones are marked dead, never freed
    // while a post runs.
    const std::size_t count = observers_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Observer* o = observers_[i].get();
        if (o->dead || o->name != name || !o->callback) {
            continue;
        }
        // Held for the call, unless nothing owns it yet (holding would delete it on release).
        RefPtr<Ref> hold(o->target && o->target->referenceCount() > 0 ? o->target : nullptr);
        o->callback(object);
    }
    --posting_;
    compact();
}

int NotificationCenter::observerCount(const std::string& name) const {
    return static_cast<int>(std::count_if(observers_.begin(), observers_.end(),
                                          [&](const auto& o) { return !o->dead && o->name == name; }));
}

void NotificationCenter::compact() {
    if (posting_ == 0) {
        std::erase_if(observers_, [](const std::unique_ptr<Observer>& o) { return o->dead; });
    }
}

void NotificationCenter::clear() {
    if (posting_ == 0) {
        observers_.clear();
        return;
    }
    for (const auto& o : observers_) {
        o->dead = true;
    }
}

} // namespace stage

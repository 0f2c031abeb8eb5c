/*
 * Keeps integer settings in a dictionary that is read from a file on first use and written back
 * only by flush. Setters change memory alone, so whatever was not flushed is lost on reload.
 */
#include "stage/io/UserDefault.h"

#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Plist.h"

namespace stage {

UserDefault& UserDefault::getInstance() {
    static UserDefault instance;
    return instance;
}

std::string UserDefault::filePath() const {
    return FileUtils::getInstance().getWritablePath() + kFileName;
}

void UserDefault::ensureLoaded() {
    if (!loaded_) {
        values_ = Plist::readDictionary(filePath());
        loaded_ = true;
    }
}

int UserDefault::getIntegerForKey(const std::string& key, int defaultValue) {
    ensureLoaded();
    const auto it = values_.find(key);
    return it == values_.end() ? defaultValue : it->second.asInt();
}

void UserDefault::setIntegerForKey(const std::string& key, int value) {
    ensureLoaded();
    values_[key] = Value(value);
}

bool UserDefault::flush() {
    // Without this, a flush before any other access would replace the stored settings with an
    // empty dictionary.
    ensureLoaded();
    // A directory or damaged file in the settings' place would otherwise refuse every write.
    if (const auto kept = Plist::setAsideUnreadable(filePath())) {
        Log::write("settings: %s was unreadable; %s", filePath().c_str(),
                   kept->empty() ? "it could not be kept aside" : ("kept it as " + *kept).c_str());
    }
    if (!Plist::writeFile(Value(values_), filePath())) {
        Log::write("settings: write of %s failed", filePath().c_str());
        return false;
    }
    return true;
}

// Reads nothing itself: the next get, set or flush loads the file again.
void UserDefault::reload() {
    loaded_ = false;
    values_.clear();
}

} // namespace stage

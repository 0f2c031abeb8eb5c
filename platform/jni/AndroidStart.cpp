#include "AndroidStart.h"

#include "JniServices.h"

#ifdef __ANDROID__
#include <SDL_system.h>
#endif

namespace usagi {

void installAndroidServices() {
#ifdef __ANDROID__
    // SDL attaches the game's thread to the VM and keeps its environment; asking each time is
    // cheap and stays right should the thread ever be attached anew.
    JniServices::installForActivity([] { return static_cast<JNIEnv*>(SDL_AndroidGetJNIEnv()); });
#endif
}

} // namespace usagi

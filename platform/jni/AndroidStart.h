#pragma once

namespace usagi {

/// The Android start of the device services: installs JniServices for the build's activity class,
/// with the JNI environment of SDL's main thread (the thread the game runs on). Declared without
/// JNI types, so that the application shell can call it without depending on jni.h. Does nothing
/// off Android, where there is no activity to call.
void installAndroidServices();

} // namespace usagi

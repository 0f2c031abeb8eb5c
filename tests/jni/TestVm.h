#pragma once
#include <jni.h>

#include <string>
#include <vector>

/// The one Java VM of the JNI test program, started on first use with JNI checking on and the contract
/// classes on its class path (a process can start only one). Also reads back what the VM printed and how
/// many JNI local references are alive, which is how the tests see faults the VM would otherwise only
/// complain about.
class TestVm {
public:
    /// The VM, started if needed; the calling thread is the one that started it.
    static JavaVM* vm();
    /// The JNI environment of the calling thread, or null when it is not attached.
    static JNIEnv* env();
    /// Everything the VM printed since the last clearOutput (its warnings go here, not to the console).
    static std::string output();
    /// Forgets the VM's output so far.
    static void clearOutput();
    /// The JNI local references alive in all threads right now.
    static int localRefCount();
};

/// Java strings as UTF-16, so that what arrived is compared code unit by code unit.
using JavaCall = std::vector<std::u16string>;

/// The calls AppActivity recorded since the last take (each: method name, then its arguments).
std::vector<JavaCall> takeJavaCalls(JNIEnv* env);
/// Calls a static method of AppActivity that returns nothing; the arguments follow the signature.
void callActivity(JNIEnv* env, const char* name, const char* signature, ...);
/// Makes AppActivity.isInstalled answer true for `packageId` (ASCII).
void registerInstalled(JNIEnv* env, const char* packageId);
/// The number of calls AppActivity counted since its last reset.
int javaCallCount(JNIEnv* env);
/// Makes AppActivity.getSafeInsets answer exactly `values` (a Java null when null) and tell the game.
void answerSafeInsets(JNIEnv* env, const std::vector<jint>* values);
/// Reads one static boolean field of a contract class.
bool staticBoolean(JNIEnv* env, const char* className, const char* field);

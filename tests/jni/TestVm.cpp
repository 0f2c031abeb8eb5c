/*
 * Starts one Java VM inside the test process and gives the tests static calls into Java classes
 * plus two probes: the text the VM printed and the number of live local references. The first
 * request for the VM builds it, and later ones reuse it. The call helpers work on the caller's
 * JNIEnv and open and pop a local frame around their work, so they leave no references behind to
 * disturb a count taken before and after. The captured text can be written from several threads
 * and is guarded by a mutex.
 */
#include "TestVm.h"

#include <jvmti.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

constexpr const char* kActivity = "jp/example/usagi/AppActivity";

std::mutex gOutputMutex;
std::string gOutput;

// The VM prints its JNI checker warnings through this hook, on whichever thread made the bad call.
jint JNICALL captureOutput(FILE* stream, const char* format, va_list args) {
    // Formatting takes two passes, one to measure and one to print, and a pass uses up its
    // va_list, so the measuring pass gets a copy.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) {
        return n;
    }
    // vsnprintf also writes a closing NUL: a message of 5 characters needs 6 bytes here, and the
    // resize brings the string back to 5.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    std::fputs(text.c_str(), stream != nullptr ? stream : stderr);
    std::lock_guard lock(gOutputMutex);
    gOutput += text;
    return n;
}

// Has no destructor, so the VM lives until the process ends. If the constructor throws, the static
// in theVm() stays unbuilt and the next call tries again.
struct Vm {
    JavaVM* vm = nullptr;
    jvmtiEnv* tools = nullptr;

    Vm() {
        // The options keep bare pointers into this string, so it must outlive JNI_CreateJavaVM.
        std::string classPath = std::string("-Djava.class.path=") + USAGI_JAVA_CLASSES_DIR;
        JavaVMOption options[3] = {};
        options[0].optionString = const_cast<char*>("-Xcheck:jni");
        options[1].optionString = classPath.data();
        options[2].optionString = const_cast<char*>("vfprintf");
        options[2].extraInfo = reinterpret_cast<void*>(&captureOutput);
        JavaVMInitArgs args = {};
        args.version = JNI_VERSION_1_8;
        args.nOptions = 3;
        args.options = options;
        // An option the VM does not know fails the start instead of being dropped silently.
        args.ignoreUnrecognized = JNI_FALSE;
        JNIEnv* env = nullptr;
        if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
            throw std::runtime_error("cannot start the Java VM");
        }
        if (vm->GetEnv(reinterpret_cast<void**>(&tools), JVMTI_VERSION_1_2) != JNI_OK) {
            throw std::runtime_error("no tool interface in the Java VM");
        }
        jvmtiCapabilities wanted = {};
        wanted.can_tag_objects = 1; // FollowReferences needs it
        if (tools->AddCapabilities(&wanted) != JVMTI_ERROR_NONE) {
            throw std::runtime_error("the Java VM cannot walk its references");
        }
    }
};

Vm& theVm() {
    static Vm vm;
    return vm;
}

// The walk reports each JNI local reference as a root, whichever thread holds it; userData is the
// int counter of localRefCount.
jint JNICALL countLocalRoot(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo*, jlong, jlong, jlong,
                            jlong*, jlong*, jint, void* userData) {
    if (kind == JVMTI_HEAP_REFERENCE_JNI_LOCAL) {
        ++*static_cast<int*>(userData);
    }
    return 0; // roots only: nothing below them is visited
}

std::u16string toUtf16(JNIEnv* env, jstring str) {
    if (str == nullptr) {
        return u"<null>";
    }
    const jsize length = env->GetStringLength(str);
    std::u16string out(static_cast<size_t>(length), u'\0');
    // Copies UTF-16 units by length, so an embedded NUL survives and U+1F430 arrives as its two
    // surrogates.
    env->GetStringRegion(str, 0, length, reinterpret_cast<jchar*>(out.data()));
    return out;
}

} // namespace

JavaVM* TestVm::vm() {
    return theVm().vm;
}

JNIEnv* TestVm::env() {
    JNIEnv* env = nullptr;
    // GetEnv only looks the thread up and never attaches it.
    if (vm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK) {
        return nullptr;
    }
    return env;
}

std::string TestVm::output() {
    std::lock_guard lock(gOutputMutex);
    return gOutput;
}

void TestVm::clearOutput() {
    std::lock_guard lock(gOutputMutex);
    gOutput.clear();
}

int TestVm::localRefCount() {
    jvmtiHeapCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.heap_reference_callback = &countLocalRoot;
    int count = 0;
    // With no starting object the walk begins at the heap roots. On failure the answer is -1,
    // which no real count can be.
    if (theVm().tools->FollowReferences(0, nullptr, nullptr, &callbacks, &count) != JVMTI_ERROR_NONE) {
        return -1;
    }
    return count;
}

std::vector<JavaCall> takeJavaCalls(JNIEnv* env) {
    std::vector<JavaCall> out;
    // The loops delete each element once read, so at most four references live at once (class,
    // outer array, call, part), however many calls were recorded.
    env->PushLocalFrame(16);
    jclass cls = env->FindClass(kActivity);
    jmethodID take = env->GetStaticMethodID(cls, "takeCalls", "()[[Ljava/lang/String;");
    auto calls = static_cast<jobjectArray>(env->CallStaticObjectMethod(cls, take));
    if (env->ExceptionCheck() == JNI_FALSE && calls != nullptr) {
        const jsize n = env->GetArrayLength(calls);
        for (jsize i = 0; i < n; ++i) {
            auto call = static_cast<jobjectArray>(env->GetObjectArrayElement(calls, i));
            JavaCall parts;
            for (jsize k = 0; k < env->GetArrayLength(call); ++k) {
                auto part = static_cast<jstring>(env->GetObjectArrayElement(call, k));
                parts.push_back(toUtf16(env, part));
                env->DeleteLocalRef(part);
            }
            env->DeleteLocalRef(call);
            out.push_back(std::move(parts));
        }
    }
    env->PopLocalFrame(nullptr);
    return out;
}

// The variadic arguments reach Java unconverted, so their types must match the signature.
void callActivity(JNIEnv* env, const char* name, const char* signature, ...) {
    env->PushLocalFrame(16);
    jclass cls = env->FindClass(kActivity);
    jmethodID method = env->GetStaticMethodID(cls, name, signature);
    va_list args;
    va_start(args, signature);
    env->CallStaticVoidMethodV(cls, method, args);
    va_end(args);
    // The result is dropped on purpose: asking is what satisfies the JNI checker, whose warning
    // would fail JniFixture's teardown. A thrown exception stays pending for the caller.
    env->ExceptionCheck();
    env->PopLocalFrame(nullptr);
}

void registerInstalled(JNIEnv* env, const char* packageId) {
    env->PushLocalFrame(16);
    jclass cls = env->FindClass(kActivity);
    env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, "registerInstalled", "(Ljava/lang/String;)V"),
                              env->NewStringUTF(packageId));
    env->ExceptionCheck();
    env->PopLocalFrame(nullptr);
}

int javaCallCount(JNIEnv* env) {
    env->PushLocalFrame(16);
    jclass cls = env->FindClass(kActivity);
    const jint count = env->CallStaticIntMethod(cls, env->GetStaticMethodID(cls, "callCount", "()I"));
    env->ExceptionCheck();
    env->PopLocalFrame(nullptr);
    return count;
}

void answerSafeInsets(JNIEnv* env, const std::vector<jint>* values) {
    env->PushLocalFrame(16);
    jclass cls = env->FindClass(kActivity);
    // A null pointer passes a Java null, while an empty vector passes an array of length 0.
    jintArray array = nullptr;
    if (values != nullptr) {
        array = env->NewIntArray(static_cast<jsize>(values->size()));
        env->SetIntArrayRegion(array, 0, static_cast<jsize>(values->size()), values->data());
    }
    env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, "answerSafeInsets", "([I)V"), array);
    env->ExceptionCheck();
    env->PopLocalFrame(nullptr);
}

bool staticBoolean(JNIEnv* env, const char* className, const char* field) {
    env->PushLocalFrame(16);
    jclass cls = env->FindClass(className);
    const jboolean value = env->GetStaticBooleanField(cls, env->GetStaticFieldID(cls, field, "Z"));
    env->PopLocalFrame(nullptr);
    return value == JNI_TRUE;
}

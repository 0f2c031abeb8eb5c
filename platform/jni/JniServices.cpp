#include "JniServices.h"

#include <atomic>
#include <limits>
#include <utility>

#include "Utf16.h"
#include "stage/base/Log.h"
#include "usagi/BuildSettings.h"

namespace usagi {

namespace {

// Owns one local reference for the length of a call.
template <class T> class LocalRef {
public:
    LocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;
    ~LocalRef() {
        if (ref_ != nullptr) {
            env_->DeleteLocalRef(ref_);
        }
    }
    T get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

private:
    JNIEnv* env_;
    T ref_;
};

// True (and cleared) when the previous JNI call left an exception. Checking after every call that can
// throw is also what keeps the JNI checker quiet.
bool clearPending(JNIEnv* env) {
    if (env->ExceptionCheck() == JNI_TRUE) {
        env->ExceptionClear();
        return true;
    }
    return false;
}

// A Java string from UTF-8 text; null (with nothing pending) when the VM cannot make one.
jstring makeString(JNIEnv* env, const std::string& text, const char* method) {
    bool replaced = false;
    const std::u16string utf16 = utf8ToUtf16(text, &replaced);
    if (replaced) {
        // The text still goes: a character shown as a box beats a notification or share that never comes.
        stage::Log::writeTagged("jni", "%s: text is not valid UTF-8; bad bytes replaced", method);
    }
    if (utf16.size() > static_cast<size_t>(std::numeric_limits<jsize>::max())) {
        return nullptr;
    }
    static_assert(sizeof(char16_t) == sizeof(jchar));
    jstring str =
        env->NewString(reinterpret_cast<const jchar*>(utf16.data()), static_cast<jsize>(utf16.size()));
    if (clearPending(env)) {
        return nullptr;
    }
    return str;
}

// One resolved static method of the activity class; empty when the class or method is missing.
class StaticMethod {
public:
    StaticMethod(JNIEnv* env, const std::string& className, const char* name, const char* signature)
        : cls_(env, env->FindClass(className.c_str())) {
        // A missing class raises NoClassDefFoundError, a missing method NoSuchMethodError: both are
        // an expected "not available here", so they are cleared without a word.
        if (clearPending(env) || !cls_) {
            return;
        }
        id_ = env->GetStaticMethodID(cls_.get(), name, signature);
        if (clearPending(env)) {
            id_ = nullptr;
        }
    }
    explicit operator bool() const { return id_ != nullptr; }
    jclass cls() const { return cls_.get(); }
    jmethodID id() const { return id_; }

private:
    LocalRef<jclass> cls_;
    jmethodID id_ = nullptr;
};

void reportThrown(JNIEnv* env, const char* method) {
    if (clearPending(env)) {
        // Only the method name: the arguments are the caller's business and stay out of the log.
        stage::Log::writeTagged("jni", "%s threw; exception cleared", method);
    }
}

// The shape shared by the four operations that pass one or two texts and return nothing.
void callWithTexts(JNIEnv* env, const std::string& className, const char* name, const char* signature,
                   const std::string& first, const std::string* second) {
    const StaticMethod method(env, className, name, signature);
    if (!method) {
        return;
    }
    const LocalRef<jstring> a(env, makeString(env, first, name));
    if (!a) {
        return;
    }
    if (second == nullptr) {
        env->CallStaticVoidMethod(method.cls(), method.id(), a.get());
    } else {
        const LocalRef<jstring> b(env, makeString(env, *second, name));
        if (!b) {
            return;
        }
        env->CallStaticVoidMethod(method.cls(), method.id(), a.get(), b.get());
    }
    reportThrown(env, name);
}

// Set by the activity's native call, on whatever thread it makes it; taken on the game's.
std::atomic<bool> gSafeInsetsChanged{false};

void JNICALL onSafeInsetsChanged(JNIEnv*, jclass) {
    gSafeInsetsChanged.store(true, std::memory_order_release);
}

// Binds the activity's `nativeSafeInsetsChanged()` to us. An activity that declares no such method
// (one older than the cut-out) cannot tell of changes; the size changes still bring new insets.
void bindChangeListener(JNIEnv* env, jclass cls) {
    JNINativeMethod method{const_cast<char*>("nativeSafeInsetsChanged"), const_cast<char*>("()V"),
                           reinterpret_cast<void*>(&onSafeInsetsChanged)};
    const bool bound = env->RegisterNatives(cls, &method, 1) == JNI_OK;
    if (clearPending(env) || !bound) {
        stage::Log::writeTagged("jni", "the activity tells no changes of its safe insets: they are read on "
                                       "size changes only");
    }
}
} // namespace

JniServices::JniServices(EnvProvider env, std::string activityClass)
    : env_(std::move(env)), activityClass_(std::move(activityClass)) {}

std::string JniServices::defaultActivityClass() {
    return settings::kActivityClass;
}

void JniServices::showLocalNotification(const std::string& message, int delaySeconds, int id) {
    JNIEnv* env = env_ ? env_() : nullptr;
    if (env == nullptr) {
        return;
    }
    const StaticMethod method(env, activityClass_, "showLocalNotification", "(Ljava/lang/String;II)V");
    if (!method) {
        return;
    }
    const LocalRef<jstring> jmessage(env, makeString(env, message, "showLocalNotification"));
    if (!jmessage) {
        return;
    }
    env->CallStaticVoidMethod(method.cls(), method.id(), jmessage.get(), static_cast<jint>(delaySeconds),
                              static_cast<jint>(id));
    reportThrown(env, "showLocalNotification");
}

void JniServices::showReview(const std::string& packageId) {
    if (JNIEnv* env = env_ ? env_() : nullptr) {
        callWithTexts(env, activityClass_, "showReview", "(Ljava/lang/String;)V", packageId, nullptr);
    }
}

void JniServices::openTweetDialog(const std::string& message, const std::string& imagePath) {
    if (JNIEnv* env = env_ ? env_() : nullptr) {
        callWithTexts(env, activityClass_, "openTweetDialog", "(Ljava/lang/String;Ljava/lang/String;)V",
                      message, &imagePath);
    }
}

void JniServices::trackerSendView(const std::string& screenName) {
    if (JNIEnv* env = env_ ? env_() : nullptr) {
        callWithTexts(env, activityClass_, "trackerSendView", "(Ljava/lang/String;)V", screenName, nullptr);
    }
}

void JniServices::openUrl(const std::string& url) {
    if (JNIEnv* env = env_ ? env_() : nullptr) {
        callWithTexts(env, activityClass_, "openUrl", "(Ljava/lang/String;)V", url, nullptr);
    }
}

bool JniServices::isInstalled(const std::string& packageId) {
    JNIEnv* env = env_ ? env_() : nullptr;
    if (env == nullptr) {
        return false;
    }
    const StaticMethod method(env, activityClass_, "isInstalled", "(Ljava/lang/String;)Z");
    if (!method) {
        return false;
    }
    const LocalRef<jstring> jpackage(env, makeString(env, packageId, "isInstalled"));
    if (!jpackage) {
        return false;
    }
    const jboolean answer = env->CallStaticBooleanMethod(method.cls(), method.id(), jpackage.get());
    if (clearPending(env)) {
        // A method that threw has no answer; "not installed" is the one the callers can live with.
        stage::Log::writeTagged("jni", "isInstalled threw; exception cleared");
        return false;
    }
    return answer == JNI_TRUE;
}

std::optional<stage::Insets> JniServices::safeInsets() {
    JNIEnv* env = env_ ? env_() : nullptr;
    if (env == nullptr) {
        return std::nullopt;
    }
    const StaticMethod method(env, activityClass_, "getSafeInsets", "()[I");
    if (!method) {
        return std::nullopt;
    }
    if (!changeListenerTried_) {
        changeListenerTried_ = true;
        bindChangeListener(env, method.cls());
    }
    const LocalRef<jintArray> answer(
        env, static_cast<jintArray>(env->CallStaticObjectMethod(method.cls(), method.id())));
    if (clearPending(env)) {
        stage::Log::writeTagged("jni", "getSafeInsets threw; exception cleared");
        return std::nullopt;
    }
    if (!answer) {
        // The view has not been laid out yet: nothing is known, which is no fault.
        return std::nullopt;
    }
    const jsize count = env->GetArrayLength(answer.get());
    if (count != 4) {
        stage::Log::writeTagged("jni", "getSafeInsets gave %d values, not top, left, bottom, right; refused",
                                static_cast<int>(count));
        return std::nullopt;
    }
    jint v[4] = {};
    env->GetIntArrayRegion(answer.get(), 0, 4, v);
    if (clearPending(env)) {
        return std::nullopt;
    }
    for (const jint value : v) {
        if (value < 0 || value > kMaxInsetPixels) {
            stage::Log::writeTagged("jni", "getSafeInsets gave %d %d %d %d, not a screen's insets; refused",
                                    static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                                    static_cast<int>(v[3]));
            return std::nullopt;
        }
    }
    return stage::Insets{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                         static_cast<float>(v[3])};
}

bool JniServices::takeSafeInsetsChange() {
    return gSafeInsetsChanged.exchange(false, std::memory_order_acq_rel);
}

JniServices& JniServices::installForActivity(EnvProvider env, std::string activityClass) {
    if (JNIEnv* e = env ? env() : nullptr) {
        LocalRef<jclass> cls(e, e->FindClass(activityClass.c_str()));
        const bool missing = clearPending(e) || !cls;
        stage::Log::writeTagged("jni", missing ? "activity class %s not found: device calls will do nothing"
                                               : "device services through %s",
                                activityClass.c_str());
    } else {
        stage::Log::writeTagged("jni", "no JNI environment on the main thread: device calls will do nothing");
    }
    return Services::emplace<JniServices>(std::move(env), std::move(activityClass));
}

} // namespace usagi

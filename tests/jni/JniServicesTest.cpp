#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "JniFixture.h"
#include "NativeCodeLauncher.h"
#include "jni/JniServices.h"
#include "stage/base/Log.h"

namespace {

using usagi::JniServices;

class JniServicesTest : public JniFixture<> {
protected:
    JniServices services(const char* activityClass = "jp/example/usagi/AppActivity") const {
        return JniServices([] { return TestVm::env(); }, activityClass);
    }
};

struct ContractCase {
    const char* what;
    std::function<void(JniServices&)> call;
    JavaCall expected;
};

TEST_F(JniServicesTest, EachOperationCallsItsMethodWithItsArgumentsIntact) {
    // Japanese text, a 4-byte character (U+1F430, a surrogate pair in Java), an embedded NUL and a
    // byte that is not UTF-8 at all, which must arrive as U+FFFD rather than abort the VM.
    const std::string japanese = "うさぎがお腹をすかせています🐰";
    const std::u16string japanese16 = u"うさぎがお腹をすかせています\U0001F430";
    const std::vector<ContractCase> cases = {
        {"notification",
         [&](JniServices& s) { s.showLocalNotification(japanese, 3000, 1); },
         {u"showLocalNotification", japanese16, u"3000", u"1"}},
        {"notification, negative and large numbers",
         [](JniServices& s) { s.showLocalNotification("", -1, 2147483647); },
         {u"showLocalNotification", u"", u"-1", u"2147483647"}},
        {"review",
         [](JniServices& s) { s.showReview("jp.example.usagi"); },
         {u"showReview", u"jp.example.usagi"}},
        {"share",
         [&](JniServices& s) { s.openTweetDialog(japanese + " #うさぎ", "/data/うさぎ/share_1.jpg"); },
         {u"openTweetDialog", japanese16 + u" #うさぎ", u"/data/うさぎ/share_1.jpg"}},
        {"screen view", [](JniServices& s) { s.trackerSendView("main"); }, {u"trackerSendView", u"main"}},
        {"address",
         [](JniServices& s) { s.openUrl("market://details?id=jp.example.other"); },
         {u"openUrl", u"market://details?id=jp.example.other"}},
        {"embedded NUL and invalid byte",
         [](JniServices& s) { s.trackerSendView(std::string("a\0b\xff", 4)); },
         {u"trackerSendView", std::u16string(u"a\0b\uFFFD", 4)}},
    };
    for (const auto& c : cases) {
        JniServices s = services();
        c.call(s);
        const auto calls = takeJavaCalls(env);
        ASSERT_EQ(calls.size(), 1u) << c.what;
        EXPECT_EQ(calls[0], c.expected) << c.what;
    }
    // Only the bad text is reported, and only by the operation's name.
    EXPECT_EQ(stage::Log::recent(),
              std::vector<std::string>{"[jni] trackerSendView: text is not valid UTF-8; bad bytes replaced"});
}

TEST_F(JniServicesTest, IsInstalledAnswersWhatTheActivitySays) {
    registerInstalled(env, "jp.example.other");
    JniServices s = services();
    EXPECT_TRUE(s.isInstalled("jp.example.other"));
    EXPECT_FALSE(s.isInstalled("jp.example.missing"));
    const auto calls = takeJavaCalls(env);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (JavaCall{u"isInstalled", u"jp.example.other"}));
    EXPECT_EQ(calls[1], (JavaCall{u"isInstalled", u"jp.example.missing"}));
}

void callEveryOperation(JniServices& s, std::vector<bool>* installedAnswers = nullptr) {
    s.showLocalNotification("うさぎ", 60, 1);
    s.showReview("jp.example.usagi");
    s.openTweetDialog("うさぎ🐰", "/tmp/share_1.jpg");
    s.trackerSendView("main");
    s.openUrl("https://example.invalid/");
    const bool installed = s.isInstalled("jp.example.other");
    if (installedAnswers != nullptr) {
        installedAnswers->push_back(installed);
    }
}

TEST_F(JniServicesTest, MissingClassOrMethodIsAQuietNo) {
    registerInstalled(env, "jp.example.other");
    // EmptyActivity has a showReview and an isInstalled of other signatures: found by name alone they
    // would be called with the wrong arguments.
    for (const char* activity : {"jp/example/usagi/EmptyActivity", "jp/example/usagi/NoSuchActivity", ""}) {
        JniServices s = services(activity);
        const int refsBefore = TestVm::localRefCount();
        std::vector<bool> answers;
        callEveryOperation(s, &answers);
        EXPECT_EQ(answers, std::vector<bool>{false}) << activity;
        EXPECT_FALSE(env->ExceptionCheck()) << activity;
        EXPECT_EQ(TestVm::localRefCount(), refsBefore) << activity;
    }
    EXPECT_FALSE(staticBoolean(env, "jp/example/usagi/EmptyActivity", "called"));
    EXPECT_TRUE(takeJavaCalls(env).empty());
    // Not finding the Java side is expected off the device's own activity, so it is not worth a line.
    EXPECT_TRUE(stage::Log::recent().empty());
}

TEST_F(JniServicesTest, ExceptionThrownByTheMethodIsCleared) {
    registerInstalled(env, "jp.example.other");
    callActivity(env, "setThrowOnCall", "(Z)V", JNI_TRUE);
    JniServices s = services();
    const int refsBefore = TestVm::localRefCount();
    std::vector<bool> answers;
    callEveryOperation(s, &answers);
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(TestVm::localRefCount(), refsBefore);
    // The method ran (and recorded) before it threw; a thrown isInstalled has no answer, so false.
    EXPECT_EQ(takeJavaCalls(env).size(), 6u);
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_TRUE(stage::Log::contains("openUrl threw"));
    for (const auto& line : stage::Log::recent()) {
        EXPECT_EQ(line.find("example.invalid"), std::string::npos)
            << "arguments stay out of the log: " << line;
    }
}

TEST_F(JniServicesTest, ThousandsOfCallsOnANativeThreadLeaveNoLocalReference) {
    // The game's loop never returns to Java, so every reference a call forgets stays alive for good.
    callActivity(env, "setCountOnly", "(Z)V", JNI_TRUE);
    constexpr int kRounds = 10000;
    int refsBefore = -1;
    int refsAfter = -1;
    int refsWithOneLeak = -1;
    std::thread game([&] {
        JavaVM* vm = TestVm::vm();
        JNIEnv* threadEnv = nullptr;
        ASSERT_EQ(vm->AttachCurrentThread(reinterpret_cast<void**>(&threadEnv), nullptr), JNI_OK);
        JniServices s([vm] {
            JNIEnv* e = nullptr;
            return vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_8) == JNI_OK ? e : nullptr;
        });
        refsBefore = TestVm::localRefCount();
        for (int i = 0; i < kRounds; ++i) {
            callEveryOperation(s);
        }
        refsAfter = TestVm::localRefCount();
        // The counter does see this thread's references: one made here on purpose shows up.
        jstring leak = threadEnv->NewStringUTF("x");
        refsWithOneLeak = TestVm::localRefCount();
        threadEnv->DeleteLocalRef(leak);
        EXPECT_FALSE(threadEnv->ExceptionCheck());
        vm->DetachCurrentThread();
    });
    game.join();
    EXPECT_EQ(javaCallCount(env), kRounds * 6);
    EXPECT_EQ(refsAfter, refsBefore);
    EXPECT_EQ(refsWithOneLeak, refsBefore + 1);
}

TEST_F(JniServicesTest, NoEnvironmentIsAQuietNo) {
    JniServices s([] { return static_cast<JNIEnv*>(nullptr); });
    std::vector<bool> answers;
    callEveryOperation(s, &answers);
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(javaCallCount(env), 0);
}

TEST(JniServicesSettings, DefaultActivityIsTheBuildsContractClass) {
    EXPECT_EQ(JniServices::defaultActivityClass(), "jp/example/usagi/AppActivity");
}

} // namespace

namespace {

// The Android start without its one device-only line: the environment comes from the test's VM
// instead of SDL's main thread, and the rest is what the shell runs at native start.
TEST_F(JniServicesTest, TheAndroidStartSendsTheGamesCallsToTheActivity) {
    JniServices::installForActivity([] { return TestVm::env(); });
    EXPECT_TRUE(stage::Log::contains("[jni] device services through jp/example/usagi/AppActivity"));
    registerInstalled(env, "jp.example.other");
    NativeCodeLauncher::setLocalNotification("うさぎがお腹をすかせています", 3000, 1);
    NativeCodeLauncher::sendView("main");
    EXPECT_TRUE(NativeCodeLauncher::isInstalled("jp.example.other"));
    const auto calls = takeJavaCalls(env);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (JavaCall{u"showLocalNotification", u"うさぎがお腹をすかせています", u"3000", u"1"}));
    EXPECT_EQ(calls[1], (JavaCall{u"trackerSendView", u"main"}));
    EXPECT_EQ(calls[2], (JavaCall{u"isInstalled", u"jp.example.other"}));

    // A build whose class path is wrong, or a thread without an environment, says so once at start.
    JniServices::installForActivity([] { return TestVm::env(); }, "jp/example/usagi/NoSuchActivity");
    EXPECT_TRUE(stage::Log::contains("[jni] activity class jp/example/usagi/NoSuchActivity not found"));
    JniServices::installForActivity([]() -> JNIEnv* { return nullptr; });
    EXPECT_TRUE(stage::Log::contains("[jni] no JNI environment on the main thread"));
    NativeCodeLauncher::sendView("main");
    EXPECT_TRUE(takeJavaCalls(env).empty());
    usagi::Services::install(nullptr);
}

} // namespace

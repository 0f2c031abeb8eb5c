#pragma once
#include <gtest/gtest.h>

#include <string>

#include "TestVm.h"
#include "stage/base/Log.h"

/// What the VM's JNI checker prints when native code skips an exception check, calls with an exception
/// pending, or outgrows its local reference capacity.
inline bool vmComplained(const std::string& output) {
    return output.find("WARNING in native method") != std::string::npos ||
           output.find("JNI local refs") != std::string::npos ||
           output.find("FATAL ERROR") != std::string::npos;
}

/// A fresh activity and an empty log before each test; afterwards, no Java exception left pending and
/// not a word from the VM's JNI checker.
template <class Base = testing::Test> class JniFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        env = TestVm::env();
        ASSERT_NE(env, nullptr);
        callActivity(env, "reset", "()V");
        takeJavaCalls(env);
        TestVm::clearOutput();
        stage::Log::clear();
    }

    void TearDown() override {
        EXPECT_FALSE(env->ExceptionCheck()) << "a Java exception was left pending";
        env->ExceptionClear();
        EXPECT_FALSE(vmComplained(TestVm::output())) << TestVm::output();
        Base::TearDown();
    }

    JNIEnv* env = nullptr;
};

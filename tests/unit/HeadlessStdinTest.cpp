// The step-by-step automation interface: another program writes one command at a time to a
// headless run and reads each dump before it sends the next.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <nlohmann/json.hpp>

namespace {

const std::string kApp = std::string(USAGI_BUILD_DIR) + "/tests/headless_stdin_app";

class Driver {
public:
    Driver() {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ::execl(kApp.c_str(), kApp.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = toChild[1];
        out_ = fromChild[0];
    }
    ~Driver() {
        if (in_ >= 0) {
            ::close(in_);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
        if (pid_ > 0) {
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void send(const std::string& line) {
        ASSERT_EQ(::write(in_, line.data(), line.size()), ssize_t(line.size()));
    }
    /// One line of output, or "" after 10 s without one.
    std::string readLine() {
        std::string line;
        char c = 0;
        while (true) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 10'000) <= 0 || ::read(out_, &c, 1) != 1) {
                return "";
            }
            if (c == '\n') {
                return line;
            }
            line += c;
        }
    }
    int exitCode() {
        ::close(in_);
        in_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
};

} // namespace

TEST(HeadlessStdin, EachCommandRunsAsItArrivesAndEveryDumpIsALine) {
    Driver driver;
    driver.send("frames 2\ndump\n");
    const std::string first = driver.readLine();
    ASSERT_FALSE(first.empty()) << "no dump while standard input stays open";
    const nlohmann::json a = nlohmann::json::parse(first);
    EXPECT_EQ(a["frame"], 2);
    EXPECT_EQ(a["epoch"], 1'000'000);

    driver.send("tap 120 340\nbad command\ndump\n");
    EXPECT_EQ(driver.readLine(), "error: line 4: unknown command: 'bad command'");
    const nlohmann::json b = nlohmann::json::parse(driver.readLine());
    EXPECT_EQ(b["frame"], 4);
    const nlohmann::json& marker = b["tree"]["children"][0]["children"][0];
    EXPECT_EQ(marker["x"], 120.0);
    EXPECT_EQ(marker["y"], 340.0);

    driver.send("quit\n");
    EXPECT_EQ(driver.exitCode(), 0);
}

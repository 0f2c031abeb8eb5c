// Feeds untrusted bytes to the info response handler as the body of a successful answer, then
// reads everything the cross-promotion window reads. Under ASan a list read past its end fails at
// once; the checks below fail on a state that no document may produce.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "DataManager.h"
#include "RemoteNames.h"
#include "services/RecordingServices.h"
#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"
#include "stage/net/HttpClient.h"
#include "stage/net/HttpResponse.h"
#include "stage/scene/Director.h"

namespace {
void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool setUp() {
    stage::Log::setEcho(false);
    // An empty directory of its own: no picture is ever cached, nothing of the player's is near.
    const auto dir =
        std::filesystem::temp_directory_path() / ("usagi-fuzz-info-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    stage::FileUtils::getInstance().setWritablePath(dir.string());
    // Picture requests fail without leaving the process.
    stage::HttpClient::getInstance().setNetworkEnabled(false);
    usagi::Services::emplace<usagi::RecordingServices>();
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = setUp();
    (void)ready;
    DataManager::resetInstance();
    DataManager& d = *DataManager::getInstance();
    stage::HttpResponse answer;
    answer.succeeded = true;
    answer.status = 200;
    answer.body.assign(reinterpret_cast<const char*>(data), size);
    d.onInfoResponse(answer);

    const stage::ValueMap info = d.infoSnapshot();
    const stage::ValueVector& lengths = info.at("entries").asValueVector();
    for (const stage::Value& n : lengths) {
        check(n.asInt() == lengths[0].asInt()); // one place in every list per entry
    }
    const int chosen = d.getYarbAdId();
    check(chosen >= -1 && chosen < lengths[0].asInt());
    for (int round = 0; round < 2; ++round) {
        d.checkYarbAd();
        const std::string name = d.getYarbAdName();
        const std::string url = d.getYarbAdUrl();
        check(name.empty() || RemoteNames::isPackageName(name));
        check(url.empty() == name.empty());
        for (const std::string& path : {d.getYarbAdFilePath1(), d.getYarbAdFilePath2()}) {
            check(path.empty()); // nothing is cached here
        }
        d.resetYarbAd();
    }
    // The refused picture requests: their answers run here and go nowhere.
    stage::Director::getInstance()->mainLoop(0);
    static_cast<usagi::RecordingServices&>(usagi::Services::active()).clearCalls();
    return 0;
}

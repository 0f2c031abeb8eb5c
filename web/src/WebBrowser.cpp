/*
 * Hands the game's requests for tabs, sharing and notifications to the browser through inline
 * JavaScript. PageBrowser passes its strings as C pointers, which the scripts turn into JavaScript
 * strings before they return, so later callbacks never read the caller's memory. Pending
 * notifications are kept by id in a map on Module.
 */
#include "WebBrowser.h"

#include <emscripten/emscripten.h>

#include <string>

// clang-format off
EM_JS(void, usagi_open_tab, (const char* url), {
    // noopener: the store or share page gets no handle on the game's page.
    window.open(UTF8ToString(url), "_blank", "noopener");
});

// Returns 1 once the sheet is requested, even if it is then refused or closed; 0 means the browser
// has no share function.
EM_JS(int, usagi_share, (const char* text, const char* imagePath), {
    if (!navigator.share) return 0;
    const data = {text: UTF8ToString(text)};
    const path = UTF8ToString(imagePath);
    try {
        if (path && FS.analyzePath(path).exists && navigator.canShare) {
            const bytes = FS.readFile(path);
            // Without a slash, lastIndexOf gives -1 and the whole path is kept; "/a/b.PNG" gives
            // "b.PNG", typed image/png.
            const name = path.slice(path.lastIndexOf("/") + 1);
            const file = new File([bytes], name, {type: name.toLowerCase().endsWith(".png") ? "image/png" : "image/jpeg"});
            if (navigator.canShare({files: [file]})) data.files = [file];
        }
    } catch (e) {
        console.log("share: the picture is left out: " + e);
    }
    // The sheet answers later; a player who closes it has simply not shared.
    navigator.share(data).catch(function(e) { console.log("share: " + e); });
    return 1;
});

// Scheduling an id again replaces its pending timer. A delay of 90 waits 90000 ms, a negative one
// counts as 0, and closing the page loses the timers.
EM_JS(int, usagi_notify_later, (const char* message, int delaySeconds, int id), {
    if (typeof Notification === "undefined" || Notification.permission !== "granted") return 0;
    const timers = Module.usagiNotifications || (Module.usagiNotifications = new Map());
    clearTimeout(timers.get(id));
    const text = UTF8ToString(message);
    timers.set(id, setTimeout(function() {
        timers.delete(id);
        new Notification(document.title, {body: text, tag: "usagi-" + id});
    }, Math.max(0, delaySeconds) * 1000));
    return 1;
});
// clang-format on

namespace usagi {

namespace {
class PageBrowser final : public Browser {
public:
    void openTab(const std::string& url) override { usagi_open_tab(url.c_str()); }
    bool share(const std::string& text, const std::string& imagePath) override {
        return usagi_share(text.c_str(), imagePath.c_str()) != 0;
    }
    bool notifyLater(const std::string& message, int delaySeconds, int id) override {
        return usagi_notify_later(message.c_str(), delaySeconds, id) != 0;
    }
};
} // namespace

std::unique_ptr<Browser> makePageBrowser() {
    return std::make_unique<PageBrowser>();
}

} // namespace usagi

/*
 * Builds the collection book as a page view with a fixed close button over it, and handles the
 * taps and page turns that come back from them. build() reads the round and level from DataManager
 * once, calls addPage() for each form to show, and ends by fitting the whole book into fitArea_.
 * The button callbacks hold a plain pointer to the book and look the page view up by its tag at
 * each tap, so the tag is the link between the built nodes and the handlers. Leaving goes
 * outwards: close() posts a notification, and complete() replaces the scene.
 */
#include "Book.h"

#include <algorithm>
#include <string>

#include "DataManager.h"
#include "GameSound.h"
#include "NativeCodeLauncher.h"
#include "Rabbit.h"
#include "ResourceGroups.h"
#include "SceneRoutes.h"
#include "WindowStyle.h"
#include "stage/base/Log.h"
#include "stage/events/NotificationCenter.h"
#include "stage/io/FileUtils.h"
#include "stage/scene/Director.h"
#include "stage/scene/Sprite.h"
#include "stage/scene/TransitionShrinkGrow.h"
#include "stage/text/Label.h"
#include "stage/ui/Menu.h"
#include "stage/ui/MenuItemSprite.h"
#include "stage/ui/PageView.h"
#include "stage/ui/Scale9Sprite.h"
#include "usagi/BuildSettings.h"

using namespace stage;
using windowstyle::kFont;

namespace {

constexpr Color4B kInk{0, 0, 0, 255};
constexpr Color3B kDarkMoon{100, 100, 100};

// Where each form's rabbit stands, as a share of the page height: the tall and the floating forms
// sit lower so that their heads stay clear of the top picture.
float rabbitHeight(int index) {
    // The index counts from 0, so case 8 is the ninth form, which addPage() draws as form 9.
    switch (index) {
    case 0:
    case 4:
    case 5:
        return 0.57f;
    case 1:
        return 0.56f;
    case 8:
        return 0.5f;
    default:
        return 0.54f;
    }
}

RefPtr<Sprite> frameSprite(const char* name) {
    return Sprite::createWithSpriteFrameName(name);
}

// A button of one sheet frame, pressed in the engine's grey when `greyPressed`, else unchanged.
RefPtr<MenuItemSprite> button(const char* frame, bool greyPressed, MenuItem::Callback callback) {
    // Two separate sprites of the same frame, so that greying the pressed one leaves the normal
    // one as it is. A missing frame gives null here, and the callers then leave the button out and
    // build the rest.
    auto normal = frameSprite(frame);
    auto pressed = frameSprite(frame);
    if (!normal || !pressed) {
        Log::write("book: the picture %s is missing", frame);
        return nullptr;
    }
    if (greyPressed) {
        pressed->setColor(Color3B::gray());
    }
    return MenuItemSprite::create(normal, pressed, std::move(callback));
}

RefPtr<Label> inkLabel(const std::string& text, float size) {
    auto label = Label::createWithTTF(text, kFont, size, {}, TextHAlign::Left, TextVAlign::Top);
    if (label) {
        label->setTextColor(kInk);
    }
    return label;
}

} // namespace

RefPtr<Book> Book::create() {
    return createNode<Book>();
}

bool Book::init() {
    if (!Layer::init()) {
        return false;
    }
    build();
    return true;
}

void Book::layOutAgain() {
    // The page index must be read before the old page view is removed. Both old nodes must be gone
    // before build() adds new ones under the same tags, or a lookup by tag could find the old one.
    PageView* old = pageView();
    const std::size_t current = old ? old->getCurrentPageIndex() : 0;
    if (old) {
        removeChildByTag(kPageViewTag);
    }
    if (getChildByTag(kCloseTag)) {
        removeChildByTag(kCloseTag);
    }
    build();
    if (PageView* pages = pageView()) {
        pages->setCurrentPageIndex(current);
    }
}

void Book::build() {
    const Director* director = Director::getInstance();
    const Size win = director->getWinSize();
    const Rect visible = director->getVisibleRect();
    const float centreX = visible.minX() + visible.size.width / 2;
    // The pages are as wide as the frame and lie side by side, so that a drag shows the next page's
    // frame right after this one's, and half a page is half of what the player sees of it.
    auto pages = PageView::create();
    pages->setTouchEnabled(true);
    pages->setContentSize({kFrameSize.width, win.height});
    pages->setPosition(centreX - kFrameSize.width / 2, 0);

    DataManager* data = DataManager::getInstance();
    // In round 1 a player at level 4 gets 4 pages; from round 2 on the count comes from
    // getMaxLevel(), whatever the present level is. The clamp below also turns a count of 0 into
    // one page, so the book has a page to show.
    const bool laterRound = data->getRound() > 1;
    int count = laterRound ? data->getMaxLevel() : data->getLevel();
    Log::debug("level============== %d", count);
    // One page per form: an experience table longer than the ten forms gets no pages without a form.
    count = std::clamp(count, 1, kForms);
    for (int i = 0; i < count; ++i) {
        addPage(*pages, i, count, laterRound);
    }
    pages->addEventListener([this](Ref* sender, int type) { pageviewCallBack(sender, type); });
    // The tag is passed as the drawing order too: the close button's 1026 puts it above the pages'
    // 1019.
    addChild(pages, kPageViewTag, kPageViewTag);

    // One close button for every page, over the frame's top right corner: it stays where it is while
    // the pages move under it.
    if (auto item = button("close.png", true, [this](Ref*) { close(); })) {
        // 512 / 2 - 60 = 196, and 40 more puts the button's centre 236 right of the middle, 20
        // inside the frame's edge at 256.
        const float c = kFrameSize.width / 2 - 60;
        item->setPosition(centreX + c + 40, 0.89f * visible.size.height);
        auto menu = Menu::create(item);
        menu->setPosition(0, 0);
        addChild(menu, kCloseTag, kCloseTag);
    }
    windowstyle::fitWindow(*this, fitArea_);
}

void Book::fitInto(Rect area) {
    // Kept as well as applied, so that build() fits the book into the same area when layOutAgain()
    // runs later.
    fitArea_ = area;
    windowstyle::fitWindow(*this, fitArea_);
}

void Book::addPage(PageView& pages, int i, int count, bool laterRound) {
    const Director* director = Director::getInstance();
    const Size win = director->getWinSize();
    const Size visible = director->getVisibleSize();
    const Vec2 origin = director->getVisibleOrigin();
    const float centreX = origin.x + visible.width / 2;
    const auto index = static_cast<size_t>(i);

    auto page = Node::create();
    page->setContentSize(win);

    const Size frameSize = kFrameSize;
    // The inner rectangle is the part that stretches, so the corners keep their shape while the
    // 100-point picture grows to 512 by 800.
    if (auto frame = Scale9Sprite::create("frame.png", Rect(0, 0, 100, 100), Rect(30, 30, 30, 30))) {
        frame->setContentSize(frameSize);
        frame->setPosition(centreX, 0.52f * visible.height + origin.y);
        page->addChild(frame);
    }
    if (auto rabbit = Rabbit::create()) {
        rabbit->setPosition(win.width / 2, win.height * rabbitHeight(i));
        // Forms count from 1 and pages from 0: page 0 shows form 1.
        rabbit->changeAppearance(i + 1);
        Rabbit* shown = rabbit.get();
        page->addChild(rabbit);
        shown->animStayLoop(i + 1);
    }
    if (auto top = frameSprite("h1.png")) {
        top->setPosition(centreX, 0.905f * visible.height);
        page->addChild(top);
    }
    if (auto name = inkLabel(_name[index], 32)) {
        name->setPosition(centreX, 0.52f * visible.height);
        name->setAnchorPoint({0.5f, 1.0f});
        page->addChild(name);
    }
    if (auto caption = inkLabel("希少度 : ", 24)) {
        caption->setPosition(0.29f * win.width, 0.45f * visible.height);
        page->addChild(caption);
    }
    if (auto text = inkLabel(_text[index], 24)) {
        text->setPosition(centreX, 0.4f * visible.height);
        // The text is wrapped at a width of 450 first; the size that results then becomes its box.
        // With the anchor at the top centre, a longer description grows downwards from the same
        // line.
        text->setDimensions(450, 0);
        const Size wrapped = text->getContentSize();
        text->setDimensions(wrapped.width, wrapped.height);
        text->setAnchorPoint({0.5f, 1.0f});
        page->addChild(text);
    }
    // Both menus of this row sit on one line. Share is anchored by its right edge and complete by
    // its left, which leaves 200 points between them whatever the widths of their pictures.
    const float buttonRowY = origin.y + visible.height / 2 + 300;
    if (auto shareItem = button("share.png", false, [this](Ref*) { share(); })) {
        shareItem->setAnchorPoint({1.0f, 0.0f});
        auto menu = Menu::create(shareItem);
        menu->setPosition(centreX - 100, buttonRowY);
        page->addChild(menu, kButtonTag, kButtonTag);
    }
    if (laterRound) {
        if (auto completeItem = button("complete.png", false, [this](Ref*) { complete(); })) {
            completeItem->setAnchorPoint({0.0f, 0.0f});
            auto menu = Menu::create(completeItem);
            menu->setPosition(centreX + 100, buttonRowY);
            page->addChild(menu, kButtonTag, kButtonTag);
        }
    }
    for (int j = 0; j < kForms; ++j) {
        auto moon = frameSprite("moon.png");
        if (!moon) {
            break;
        }
        moon->setPosition(0.37f * win.width + 32.0f * static_cast<float>(j), 0.45f * visible.height);
        // Moons up to the page's own index stay bright: page 2 shows three bright ones and darkens
        // the rest.
        if (j > i) {
            moon->setColor(kDarkMoon);
        }
        page->addChild(moon, kMoonTag, kMoonTag);
    }
    const float c = frameSize.width / 2 - 60;
    auto pageButton = [&](const char* frame, MenuItem::Callback callback, Vec2 at) {
        if (auto item = button(frame, true, std::move(callback))) {
            item->setPosition(at);
            auto menu = Menu::create(item);
            menu->setPosition(0, 0);
            page->addChild(menu, kButtonTag, kButtonTag);
        }
    };
    // The last page gets no right arrow and the first no left one, so a book of one page has
    // neither. next() relies on this, as it adds 1 to the index without a check.
    if (i < count - 1) {
        pageButton("c_right.png", [this](Ref*) { next(); }, {centreX + c, 0.63f * visible.height});
    }
    if (i > 0) {
        pageButton("c_left.png", [this](Ref*) { prev(); }, {centreX - c, 0.63f * visible.height});
    }
    // Laid out on the canvas above; the page starts at the frame's left edge.
    const float left = centreX - frameSize.width / 2;
    // With a visible area 768 wide starting at 0, left is 384 - 256 = 128, and the frame's centre
    // moves from 384 to 256, the middle of a 512-wide page. Only direct children are moved: an
    // arrow's menu goes from 0 to -128 and carries its item along. A child added after this loop
    // would miss the shift.
    for (const auto& child : page->getChildren()) {
        child->setPosition(child->getPositionX() - left, child->getPositionY());
    }
    pages.addPage(page);
}

PageView* Book::pageView() const {
    return dynamic_cast<PageView*>(getChildByTag(kPageViewTag));
}

void Book::share() {
    PageView* pages = pageView();
    if (!pages) {
        return;
    }
    const std::size_t p = pages->getCurrentPageIndex();
    // The pictures are numbered from 1, so page 0 shares share_1.jpg. The message ends in "#", so
    // the hashtag word must follow it directly, without a space.
    const std::string image =
        FileUtils::getInstance().fullPathForFilename("share/share_" + std::to_string(p + 1) + ".jpg");
    NativeCodeLauncher::openTweetDialog(std::string(kShareMessage) + usagi::settings::kShareHashtag + " " +
                                            usagi::settings::kShareUrl,
                                        image);
}

void Book::next() {
    GameSound::playEffect("btn.mp3");
    PageView* pages = pageView();
    if (!pages) {
        return;
    }
    Log::debug("next %d", static_cast<int>(pages->getPageCount()));
    pages->scrollToPage(pages->getCurrentPageIndex() + 1);
    setBtnDisabled();
}

void Book::prev() {
    GameSound::playEffect("btn.mp3");
    PageView* pages = pageView();
    if (!pages) {
        return;
    }
    Log::debug("next %d", static_cast<int>(pages->getPageCount()));
    const std::size_t current = pages->getCurrentPageIndex();
    // The index is unsigned: 0 - 1 would wrap to a huge page number, so the first page scrolls to
    // itself.
    pages->scrollToPage(current > 0 ? current - 1 : 0);
    setBtnDisabled();
}

void Book::setBtnDisabled() {
    if (PageView* pages = pageView()) {
        Log::debug("page size %ld", static_cast<long>(pages->getPageCount()));
        Log::debug("current index %ld", static_cast<long>(pages->getCurrentPageIndex()));
    }
}

void Book::close() {
    GameSound::playEffect("btn.mp3");
    // The book removes nothing itself. The game scene may take it away in answer to this, so the
    // post comes last and no member is used after it.
    NotificationCenter::getInstance()->postNotification("bookclose");
}

void Book::complete() {
    // A second tap during the transition must not start the ending twice.
    Director* director = Director::getInstance();
    if (director->isChangingScene()) {
        return;
    }
    // The files may arrive some time after the tap, and another scene change can have begun by
    // then, so the director is asked again inside. The callback captures nothing of the book.
    resources::whenArrived(this, resources::kEndings, [] {
        Director* director = Director::getInstance();
        if (!director->isChangingScene()) {
            director->replaceScene(TransitionShrinkGrow::create(0.5f, route::ending()));
        }
    });
}

void Book::pageviewCallBack(Ref*, int eventType) {
    Log::debug("type=%d", eventType);
    if (eventType == static_cast<int>(PageView::EventType::Turning)) {
        if (PageView* pages = pageView()) {
            Log::debug("%ld", static_cast<long>(pages->getCurrentPageIndex() + 1));
        }
    }
}

#pragma once
#include <array>
#include <string>

#include "FormTexts.h"
#include "stage/scene/Layer.h"

namespace stage {
class PageView;
}

/// The collection book: one page per form reached (every form from the second round on), each with
/// the form's rabbit, its name, ten rarity moons and its description, and buttons to share the
/// page, turn pages, close the book and, from the second round on, watch the ending again. The
/// pages show the progress at the moment the book was opened.
class Book : public stage::Layer {
public:
    static constexpr int kForms = FormTexts::kForms;
    /// The forms' texts, which live beneath the scenes so that the evolution window reads them too.
    static inline const std::array<std::string, kForms>& _name = FormTexts::_name;
    static inline const std::array<std::string, kForms>& _text = FormTexts::_text;

    /// A book with its pages built, or null when set-up fails.
    static stage::RefPtr<Book> create();
    bool init() override;

    /// The share button: the share dialog with the current page's picture.
    void share();
    /// The right arrow: scrolls to the next page.
    void next();
    /// The left arrow: scrolls to the previous page.
    void prev();
    /// The close button: the button sound and the broadcast "bookclose"; the game scene removes the book.
    void close();
    /// The complete button: the ending screen.
    void complete();
    /// The page view's event handler (type 0 = a page turned).
    void pageviewCallBack(stage::Ref* sender, int eventType);

    /// Builds the pages again for the screen as it now is, on the page the player was on.
    void layOutAgain();
    /// Fits the book into `area` (design points), scaled as a whole where it is larger: the game
    /// gives the safe area above the texts of its display, which the frame must not cut.
    void fitInto(stage::Rect area);
    /// The frame of every page; a page is as wide.
    static constexpr stage::Size kFrameSize{512, 800};

    /// The page view (tag 1019), null if it is missing.
    stage::PageView* pageView() const;

    /// Tags inside the book.
    static constexpr int kPageViewTag = 1019;
    static constexpr int kMoonTag = 1021;
    static constexpr int kButtonTag = 1022;
    static constexpr int kCloseTag = 1026;
    /// The text of the share message before the hashtag word.
    static constexpr const char* kShareMessage = "うさぎの新たな進化に刮目せよ！？【無料育成ゲーム】 #";

    Book() = default;

private:
    /// Builds the page view and its pages from the visible area as it is.
    void build();
    /// Where the book is fitted; the safe area until the game says otherwise.
    stage::Rect fitArea_{0, 0, -1, -1};
    /// Builds page `index` (form index + 1) of `pageCount` pages.
    void addPage(stage::PageView& pages, int index, int pageCount, bool laterRound);
    /// Logs the page count and current page (the arrows stay as they are).
    void setBtnDisabled();
};

// The platform's views as they appear over a frame of the game: an alert and a
// table view composited over a GL-drawn scene, read back from the framebuffer.
#include <cstdlib>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/gles/GL.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/TempDir.h"

namespace {

// Draws a flat-coloured scene with GL, composites the window's views over it and reads the
// framebuffer back. Two tests compare the result with stored pictures; the third compares it with
// what the overlay's own painter produces for the same views. SetUp gives each test a visible
// window, to which views are added before compositing. The order in compositeOverGame matters: the
// scene first, then layout, then the views on top of it.
class OverlayGolden : public kl::GLTest {
protected:
    OverlayGolden() : GLTest(480, 320) {}
    void SetUp() override {
        GLTest::SetUp();
        window = pf::make<pf::Window>(CGRectMake(0, 0, 320, 480));
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Alerts are shown through a static call and belong to no test object, so they are
        // dismissed here before the window and the run loop's state go.
        pf::AlertView::dismissAll();
        window = nullptr;
        pf::RunLoop::main().reset();
        GLTest::TearDown();
    }
    // A stand-in for a game frame: sky, hills, ground and a hero, in flat colours.
    void drawGameFrame() {
        // Takes y from the top, while GL counts from the bottom, hence the flip: the ground, 60
        // high at y = 260, gets a scissor y of 320 - 260 - 60 = 0.
        auto box = [&](int x, int y, int w, int h, float r, float g, float b) {
            glScissor(x, height_ - y - h, w, h);
            glClearColor(r, g, b, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        };
        // glClear respects the scissor box, which is what turns each clear into a rectangle.
        // Without the test every box would fill the whole frame.
        glEnable(GL_SCISSOR_TEST);
        box(0, 0, 480, 320, 0.45f, 0.72f, 0.95f);
        box(0, 200, 200, 60, 0.35f, 0.65f, 0.35f);
        box(260, 180, 220, 80, 0.30f, 0.60f, 0.32f);
        box(0, 260, 480, 60, 0.55f, 0.38f, 0.22f);
        box(90, 210, 30, 50, 0.95f, 0.55f, 0.15f);
        // Left on, the test would confine later drawing and clears to the last box.
        glDisable(GL_SCISSOR_TEST);
    }
    pf::RGBAImage compositeOverGame() {
        drawGameFrame();
        window->layoutIfNeeded();
        pf::overlay::composite(width_, height_);
        return readBack();
    }

    kl::ScopedBundle bundle{kl::bundleDir()};  // the fonts
    pf::Ref<pf::Window> window;
};

TEST_F(OverlayGolden, AnAlertOverTheGame) {
    pf::AlertView::show("Network", "The server cannot be reached. Try again later.", "Cancel", {"Retry"}, nullptr);
    EXPECT_TRUE(kl::matchesGolden(compositeOverGame(), "platform/alert_over_game", 8, 400));
}

class Scores : public pf::TableViewDataSource {
public:
    int tableViewNumberOfRowsInSection(pf::TableView*, int) override { return 8; }
    pf::TableViewCell* tableViewCellForRowAtIndexPath(pf::TableView* t, pf::IndexPath ip) override {
        // Rows scrolled away can hand their cell back under the same identifier. Everything that
        // differs between rows is therefore set below on every call, for new and reused cells
        // alike.
        pf::TableViewCell* cell = t->dequeueReusableCellWithIdentifier("s");
        if (!cell) cell = pf::autoreleaseNew(new pf::TableViewCell(pf::TableViewCell::CellStyleValue1, "s"));
        static const char* names[] = {"Mari", "Jaan", "Liis", "Toomas", "Kadri", "Peeter", "Anu", "Rein"};
        // names has one entry for each of the eight rows reported above; raising that number
        // without adding names would read past the array.
        cell->textLabel()->setText(std::to_string(ip.row + 1) + ". " + names[ip.row]);
        // Falls by 1375 a row, from 12000 in the first to 12000 - 7 * 1375 = 2375 in the last.
        cell->detailTextLabel()->setText(std::to_string(12000 - ip.row * 1375));
        cell->setAccessoryType(ip.row == 0 ? pf::TableViewCell::AccessoryCheckmark
                                           : pf::TableViewCell::AccessoryDisclosureIndicator);
        return cell;
    }
    std::string tableViewTitleForHeaderInSection(pf::TableView*, int) override { return "This week"; }
};

TEST_F(OverlayGolden, ATableViewUnderANavigationBarOverTheGame) {
    pf::Ref<pf::NavigationBar> bar = pf::make<pf::NavigationBar>(CGRectMake(60, 20, 360, 44));
    pf::Ref<pf::NavigationItem> item = pf::make<pf::NavigationItem>("Scores");
    item->setRightBarButtonItem(pf::make<pf::BarButtonItem>(pf::BarButtonItem::SystemItemDone, nullptr, nullptr));
    bar->pushNavigationItem(item);
    Scores source;
    pf::Ref<pf::TableView> table = pf::make<pf::TableView>(CGRectMake(60, 64, 360, 236));
    table->setDataSource(&source);
    window->addSubview(table);
    // Added after the table and so drawn above it. The bar ends at y = 64, just where the table
    // begins.
    window->addSubview(bar);
    table->reloadData();
    table->selectRowAtIndexPath(pf::IndexPath{0, 2}, false, pf::TableView::ScrollPositionNone);
    table->setContentOffset(CGPointMake(0, 10));
    EXPECT_TRUE(kl::matchesGolden(compositeOverGame(), "platform/table_over_game", 8, 400));
}

// The views are drawn over the frame exactly where a full-frame painting puts
// them, whichever part of the frame they cover, and again after they move.
TEST_F(OverlayGolden, ViewsLandWhereAFullFramePaintingPutsThem) {
    // Replaces the fixture's window with one of the framebuffer's size, so that view coordinates
    // are pixel coordinates.
    window = pf::make<pf::Window>(CGRectMake(0, 0, 480, 320));
    window->makeKeyAndVisible();
    pf::Ref<pf::View> corner = pf::make<pf::View>(CGRectMake(3, 5, 40, 20));
    corner->setBackgroundColor(0x20c040ff);
    pf::Ref<pf::View> half = pf::make<pf::View>(CGRectMake(400, 250, 50, 60));
    half->setBackgroundColor(0xe0406080);
    window->addSubview(corner);
    window->addSubview(half);
    auto expectSameAsPainting = [&](const char* when) {
        // Wipes what the previous pass left. Old pixels would otherwise hide whether the views
        // were drawn in their new places only.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        window->layoutIfNeeded();
        pf::overlay::composite(width_, height_);
        const pf::RGBAImage shown = readBack();
        pf::Raster painted;
        pf::overlay::paint(painted, width_, height_);
        int wrong = 0;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                for (int k = 0; k < 3; ++k)  // over black, a premultiplied colour shows as it is
                    if (std::abs(shown.pixel(x, y)[k] - painted.rgba[(size_t(y) * width_ + x) * 4 + k]) > 2) {
                        // Counts pixels, not channels: the break leaves the channel loop at the
                        // first one that is off by more than 2.
                        ++wrong;
                        break;
                    }
        EXPECT_EQ(wrong, 0) << when;
    };
    expectSameAsPainting("two views far apart");
    half->removeFromSuperview();
    // The old and new places do not overlap, so anything still drawn at the old one counts as
    // wrong.
    corner->setFrame(CGRectMake(200, 100, 30, 30));
    expectSameAsPainting("one view, moved");
    // Reaches from x = -10 to 490 and from y = 300 to 340; only a strip of 480 by 20 is inside the
    // frame.
    corner->setFrame(CGRectMake(-10, 300, 500, 40));
    expectSameAsPainting("a view wider than the frame, cut by its edges");
}

}  // namespace

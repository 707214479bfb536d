// The table view: geometry from the data source and delegate, cells only for
// the visible rows with reuse on scrolling, and selection by tapping.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace {

// Drives a table view from one object that is both its data source and its delegate, and checks
// the table's answers against what that object counted and logged. The fixture puts the table in
// the window and reloads it once, so each test starts with its rows laid out and then scrolls,
// drags or taps. The expected numbers rest on two sections of 3 and 40 rows, a 22-point header
// over the first section alone, and rows of 44 points except for row 0/1 with 60.
class Source : public pf::TableViewDataSource, public pf::TableViewDelegate {
public:
    std::vector<int> rows{3, 40};
    int made = 0;
    std::vector<std::string> log;
    std::optional<pf::IndexPath> redirect;
    bool refuse = false;

    int numberOfSectionsInTableView(pf::TableView*) override { return static_cast<int>(rows.size()); }
    // The index is unchecked, so only sections 0 and 1 may reach this; the table has to answer for
    // section 2 by itself.
    int tableViewNumberOfRowsInSection(pf::TableView*, int s) override { return rows[static_cast<size_t>(s)]; }
    pf::TableViewCell* tableViewCellForRowAtIndexPath(pf::TableView* t, pf::IndexPath ip) override {
        pf::TableViewCell* cell = t->dequeueReusableCellWithIdentifier("row");
        if (!cell) {
            // Counts only the cells the pool could not supply, which is how the tests tell reuse
            // from creation.
            ++made;
            cell = pf::autoreleaseNew(new pf::TableViewCell(pf::TableViewCell::CellStyleSubtitle, "row"));
        }
        // Set on both paths, since a reused cell was last filled for another row.
        cell->textLabel()->setText(std::to_string(ip.section) + "/" + std::to_string(ip.row));
        return cell;
    }
    std::string tableViewTitleForHeaderInSection(pf::TableView*, int s) override { return s == 0 ? "Top" : ""; }
    float tableViewHeightForRowAtIndexPath(pf::TableView*, pf::IndexPath ip) override {
        // A negative height asks for the table's default, 44 points here.
        return ip.section == 0 && ip.row == 1 ? 60 : -1;
    }
    std::optional<pf::IndexPath> tableViewWillSelectRowAtIndexPath(pf::TableView*, pf::IndexPath ip) override {
        // A refusal wins over a redirect when both are set, as they are at the end of the tap
        // test.
        if (refuse) return std::nullopt;
        return redirect ? redirect : ip;
    }
    void tableViewDidSelectRowAtIndexPath(pf::TableView*, pf::IndexPath ip) override {
        log.push_back("select " + std::to_string(ip.section) + "/" + std::to_string(ip.row));
    }
    void tableViewDidDeselectRowAtIndexPath(pf::TableView*, pf::IndexPath ip) override {
        log.push_back("deselect " + std::to_string(ip.section) + "/" + std::to_string(ip.row));
    }
};

class TableViewTest : public kl::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        table = pf::make<pf::TableView>(CGRectMake(0, 20, 480, 300));
        table->setDataSource(&source);
        table->setDelegate(&source);
        window->addSubview(table);
        table->reloadData();
    }
    std::string textAt(pf::IndexPath ip) {
        pf::TableViewCell* c = table->cellForRowAtIndexPath(ip);
        return c ? c->textLabel()->text() : "(none)";
    }
    // The rectangle is in the table's coordinates and taps are in the window's: row 0/2 spans 126
    // to 170, so its centre 148 becomes 168 under the table's origin at 20.
    CGPoint rowCentre(pf::IndexPath ip) { return centreOf(table, table->rectForRowAtIndexPath(ip)); }

    // Declared before the table so that it is destroyed after it: the table is given plain
    // pointers to this object.
    Source source;
    pf::Ref<pf::TableView> table;
};

TEST_F(TableViewTest, RowsAreLaidOutBelowTheirHeadersWithTheDelegatesHeights) {
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 40);
    EXPECT_EQ(table->numberOfRowsInSection(2), 0);
    EXPECT_EQ(table->rectForHeaderInSection(0), CGRectMake(0, 0, 480, 22));
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}), CGRectMake(0, 22, 480, 44));
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}), CGRectMake(0, 66, 480, 60));
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}), CGRectMake(0, 22 + 44 + 60 + 44, 480, 44));
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 40}), CGRectZero);
    EXPECT_EQ(table->contentSize().height, 22 + 44 * 2 + 60 + 44 * 40);
    // Row 0/1 spans 66 to 126, so y 100 falls inside it.
    const auto hit = table->indexPathForRowAtPoint(CGPointMake(10, 100));
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(*hit, (pf::IndexPath{0, 1}));
    EXPECT_FALSE(table->indexPathForRowAtPoint(CGPointMake(10, 5)).has_value());  // the header

    // Grouped tables inset their rows.
    pf::Ref<pf::TableView> grouped = pf::make<pf::TableView>(CGRectMake(0, 0, 300, 200), pf::TableView::StyleGrouped);
    grouped->setDataSource(&source);
    grouped->reloadData();
    EXPECT_EQ(grouped->rectForRowAtIndexPath({0, 0}).origin.x, 10);
    EXPECT_EQ(grouped->rectForRowAtIndexPath({0, 0}).size.width, 280);
}

TEST_F(TableViewTest, OnlyVisibleRowsHaveCellsAndScrolledOutCellsAreReused) {
    // 300 points show the header, 3 rows and 3 more (the last one in part).
    EXPECT_EQ(table->visibleCells().size(), 6u);
    EXPECT_EQ(source.made, 6);
    // Row 1/2 spans 258 to 302 and is cut at 300; row 1/3 starts at 302 and gets no cell.
    EXPECT_EQ(textAt({1, 2}), "1/2");
    EXPECT_EQ(textAt({1, 3}), "(none)");

    table->setContentOffset(CGPointMake(0, 1000));
    table->layoutIfNeeded();
    EXPECT_EQ(textAt({0, 0}), "(none)");
    const std::vector<pf::IndexPath> rows = table->indexPathsForVisibleRows();
    ASSERT_FALSE(rows.empty());
    // Section 1 starts at 170, so offset 1000 is 830 points into it: 830 / 44 gives row 18, partly
    // scrolled out at the top.
    EXPECT_EQ(rows.front(), (pf::IndexPath{1, (1000 - 170) / 44}));
    EXPECT_LE(source.made, 10);  // scrolled-out cells came back from the pool
    for (pf::TableViewCell* c : table->visibleCells()) EXPECT_EQ(c->superview(), table.get());

    // A drag scrolls the table (and selects nothing).
    const float before = table->contentOffset().y;
    // The finger moves up 150 points in ten steps; the wait then lets any remaining motion end
    // before the offset is read.
    drag(CGPointMake(200, 250), CGPointMake(200, 100), 10);
    wait(1.5);
    EXPECT_GT(table->contentOffset().y, before + 100);
    EXPECT_TRUE(source.log.empty());
    EXPECT_EQ(table->indexPathsForVisibleRows().front().row, int(table->contentOffset().y - 170) / 44);

    table->reloadData();
    EXPECT_LE(source.made, 11);
    // No cell may be lost or counted twice: each one made is either on screen or in the pool.
    EXPECT_EQ(table->reusableCellCount() + table->visibleCells().size(), size_t(source.made));
}

TEST_F(TableViewTest, ATapSelectsTheRowAndTellsTheDelegate) {
    tap(rowCentre({0, 2}));
    ASSERT_TRUE(table->indexPathForSelectedRow().has_value());
    EXPECT_EQ(*table->indexPathForSelectedRow(), (pf::IndexPath{0, 2}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());

    tap(rowCentre({1, 0}));
    // The old row is deselected before the new one is reported as selected.
    EXPECT_EQ(source.log, (std::vector<std::string>{"select 0/2", "deselect 0/2", "select 1/0"}));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 2})->isSelected());

    // The delegate may redirect the selection or refuse it.
    source.redirect = pf::IndexPath{0, 0};
    tap(rowCentre({0, 1}));
    EXPECT_EQ(source.log.back(), "select 0/0");
    source.refuse = true;
    tap(rowCentre({0, 1}));
    // A refused tap leaves the earlier selection in place and must not leave the touched cell
    // highlighted.
    EXPECT_EQ(*table->indexPathForSelectedRow(), (pf::IndexPath{0, 0}));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->isHighlighted());

    // Programmatic changes tell nobody; reloading drops the selection.
    const size_t calls = source.log.size();
    table->deselectRowAtIndexPath({0, 0}, false);
    table->selectRowAtIndexPath(pf::IndexPath{1, 30}, false, pf::TableView::ScrollPositionMiddle);
    EXPECT_EQ(source.log.size(), calls);
    // Row 1/30 was far below the visible rows, so it has a cell only because selecting it also
    // scrolled it into view.
    ASSERT_NE(table->cellForRowAtIndexPath({1, 30}), nullptr);
    EXPECT_TRUE(table->cellForRowAtIndexPath({1, 30})->isSelected());
    table->reloadData();
    EXPECT_FALSE(table->indexPathForSelectedRow().has_value());
}

}  // namespace

// A table view: rows in sections, asked of a data source, shown as cells on a
// scroll view. Only the visible rows have cells; a cell that scrolls out goes
// to a reuse pool by its identifier, from which the data source takes it back
// (dequeueReusableCellWithIdentifier). A tap on a row selects it and tells the
// delegate; a drag scrolls and selects nothing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/ScrollView.h"

namespace pf {

struct IndexPath {
    int section = 0, row = 0;
    static IndexPath indexPathForRow(int row, int section) { return {section, row}; }
    bool operator==(const IndexPath& o) const { return section == o.section && row == o.row; }
    bool operator<(const IndexPath& o) const { return section != o.section ? section < o.section : row < o.row; }
};

class TableViewCell : public View {
public:
    PF_CLASS(TableViewCell)
    enum CellStyle { CellStyleDefault = 0, CellStyleValue1 = 1, CellStyleValue2 = 2, CellStyleSubtitle = 3 };
    enum SelectionStyle { SelectionStyleNone = 0, SelectionStyleBlue = 1, SelectionStyleGray = 2 };
    enum AccessoryType {
        AccessoryNone = 0,
        AccessoryDisclosureIndicator = 1,
        AccessoryDetailDisclosureButton = 2,
        AccessoryCheckmark = 3
    };
    TableViewCell(CellStyle style, std::string reuseIdentifier);

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    CellStyle cellStyle() const { return style_; }
    // The view the cell's content goes in; the labels live there.
    View* contentView() const { return content_; }
    Label* textLabel() const { return textLabel_; }
    // nullptr for the default style.
    Label* detailTextLabel() const { return detailLabel_; }
    ImageView* imageView() const { return imageView_; }
    AccessoryType accessoryType() const { return accessory_; }
    void setAccessoryType(AccessoryType a);
    SelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(SelectionStyle s) { selectionStyle_ = s; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    // Called before the table hands the cell out again.
    virtual void prepareForReuse();

    void layoutSubviews() override;
    bool drawsOverlay() const override { return true; }
    void paintOverlay(Raster& raster) const override;

private:
    void updateColours();
    std::string reuseIdentifier_;
    CellStyle style_;
    Ref<View> content_;
    Ref<Label> textLabel_, detailLabel_;
    Ref<ImageView> imageView_;
    AccessoryType accessory_ = AccessoryNone;
    SelectionStyle selectionStyle_ = SelectionStyleBlue;
    bool selected_ = false, highlighted_ = false;
};

class TableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView*) { return 1; }
    virtual int tableViewNumberOfRowsInSection(TableView* tableView, int section) = 0;
    virtual TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, IndexPath indexPath) = 0;
    // Empty: no title.
    virtual std::string tableViewTitleForHeaderInSection(TableView*, int) { return {}; }
    virtual std::string tableViewTitleForFooterInSection(TableView*, int) { return {}; }
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Less than 0: the table's own value (its row height; for headers and
    // footers, room for the title when there is one).
    virtual float tableViewHeightForRowAtIndexPath(TableView*, IndexPath) { return -1; }
    virtual float tableViewHeightForHeaderInSection(TableView*, int) { return -1; }
    virtual float tableViewHeightForFooterInSection(TableView*, int) { return -1; }
    // The row to select instead, or nullopt to select none.
    virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
        return indexPath;
    }
    virtual void tableViewDidSelectRowAtIndexPath(TableView*, IndexPath) {}
    virtual void tableViewDidDeselectRowAtIndexPath(TableView*, IndexPath) {}
    virtual void tableViewWillDisplayCell(TableView*, TableViewCell*, IndexPath) {}
};

class TableView : public ScrollView {
public:
    PF_CLASS(TableView)
    enum Style { StylePlain = 0, StyleGrouped = 1 };
    enum ScrollPosition {
        ScrollPositionNone = 0,
        ScrollPositionTop = 1,
        ScrollPositionMiddle = 2,
        ScrollPositionBottom = 3
    };
    static constexpr float kDefaultRowHeight = 44;

    explicit TableView(const CGRect& frame = CGRectZero, Style style = StylePlain);
    ~TableView() override;

    Style style() const { return style_; }
    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* d) { dataSource_ = d; }  // not retained
    TableViewDelegate* tableDelegate() const { return delegate_; }
    // Also the scroll delegate. Not retained.
    void setDelegate(TableViewDelegate* d);
    float rowHeight() const { return rowHeight_; }
    void setRowHeight(float h);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }

    // Asks the data source again for everything; the selection is dropped.
    void reloadData();
    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRowsInSection(int section) const;
    // Content coordinates.
    CGRect rectForRowAtIndexPath(IndexPath ip) const;
    CGRect rectForHeaderInSection(int section) const;
    std::optional<IndexPath> indexPathForRowAtPoint(CGPoint contentPoint) const;
    // The cell of a visible row, else nullptr.
    TableViewCell* cellForRowAtIndexPath(IndexPath ip) const;
    std::vector<TableViewCell*> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    // A pooled cell with the identifier (autoreleased), or nullptr.
    TableViewCell* dequeueReusableCellWithIdentifier(const std::string& identifier);
    size_t reusableCellCount() const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Neither tells the delegate.
    void selectRowAtIndexPath(std::optional<IndexPath> ip, bool animated, ScrollPosition position);
    void deselectRowAtIndexPath(IndexPath ip, bool animated);
    void scrollToRowAtIndexPath(IndexPath ip, ScrollPosition position, bool animated);

    void layoutSubviews() override;
    bool drawsOverlay() const override { return true; }
    void paintOverlay(Raster& raster) const override;

protected:
    void passTouchesBegan(const TouchList& touches, Event* event) override;
    void passTouchesEnded(const TouchList& touches, Event* event) override;
    void passTouchesCancelled(const TouchList& touches, Event* event) override;

private:
    struct Section {
        float top = 0, headerHeight = 0, footerHeight = 0;
        std::string header, footer;
        std::vector<float> rowTops, rowHeights;
        float bottom = 0;
    };
    bool valid(IndexPath ip) const;
    CGPoint clampOffsetToContent() const;
    void tile();
    void recycle(TableViewCell* cell);
    float groupInset() const { return style_ == StyleGrouped ? 10.0f : 0.0f; }

    Style style_;
    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    float rowHeight_ = kDefaultRowHeight;
    bool allowsSelection_ = true;
    std::vector<Section> sections_;
    std::map<IndexPath, Ref<TableViewCell>> visible_;
    std::map<std::string, std::vector<Ref<TableViewCell>>> pool_;
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> pressed_;
    bool loaded_ = false;
};

}  // namespace pf

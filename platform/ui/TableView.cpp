/*
 * Shows a long list while holding cells only for the rows in sight. reloadData asks the data
 * source and delegate for counts, titles and heights and stores the resulting positions in
 * sections_, from which geometry, hit testing and painting then work. tile compares the rows under
 * the current offset with visible_, moves departed cells to pool_ and asks the data source for the
 * new ones, which it may build from pooled cells. The first layout loads the data and later ones
 * only tile. Touches that have not become a drag arrive through the passTouches methods, which
 * highlight the pressed row and select it on release.
 */
#include "platform/ui/TableView.h"

#include <algorithm>

#include "platform/ui/Overlay.h"

namespace pf {

namespace {
constexpr uint32_t kSelectedBlue = 0x2f6fd8ff;
constexpr uint32_t kSeparator = 0xd0d4dcff;
}  // namespace

// ---------------------------------------------------------------- TableViewCell

TableViewCell::TableViewCell(CellStyle style, std::string reuseIdentifier)
    : View(CGRectMake(0, 0, 320, TableView::kDefaultRowHeight)),
      reuseIdentifier_(std::move(reuseIdentifier)),
      style_(style) {
    content_ = make<View>(bounds());
    addSubview(content_);
    imageView_ = make<ImageView>();
    content_->addSubview(imageView_);
    textLabel_ = make<Label>();
    textLabel_->setFont("Helvetica-Bold", 17);
    content_->addSubview(textLabel_);
    // The default style has no detail label, so detailLabel_ stays null; code that uses it must
    // check the pointer or the style first.
    if (style != CellStyleDefault) {
        detailLabel_ = make<Label>();
        detailLabel_->setFont("Helvetica", style == CellStyleSubtitle ? 14 : 17);
        content_->addSubview(detailLabel_);
    }
    updateColours();
}

void TableViewCell::setAccessoryType(AccessoryType a) {
    accessory_ = a;
    // An accessory narrows the content area as well as being painted, so both layout and drawing
    // are due.
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setSelected(bool selected, bool) {
    if (selected == selected_) return;
    selected_ = selected;
    updateColours();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    updateColours();
}

void TableViewCell::prepareForReuse() {
    // Clears both states so that the next row to use the cell does not inherit them; tile sets the
    // selection again where it belongs.
    selected_ = highlighted_ = false;
    updateColours();
}

void TableViewCell::updateColours() {
    // Text turns white only on the blue fill. The image takes its highlighted form in any
    // selection style, including none.
    const bool lit = (selected_ || highlighted_) && selectionStyle_ == SelectionStyleBlue;
    textLabel_->setTextColor(lit ? 0xffffffff : 0x000000ff);
    imageView_->setHighlighted(selected_ || highlighted_);
    if (detailLabel_)
        detailLabel_->setTextColor(lit ? 0xffffffff : style_ == CellStyleSubtitle ? 0x808080ff : 0x385487ff);
    setNeedsDisplay();
}

void TableViewCell::layoutSubviews() {
    const CGSize size = frame().size;
    // Room kept free on the right for the mark that paintOverlay draws.
    const float accessory = accessory_ == AccessoryNone ? 0 : 30;
    content_->setFrame(CGRectMake(0, 0, size.width - accessory, size.height));
    const CGSize c = content_->frame().size;
    float x = 10;
    if (Image* img = imageView_->image()) {
        // Both sides are capped by the cell height, so an image takes at most a square: 60 x 30 in
        // a 44-point cell is laid out as 44 x 30.
        const float h = std::min(float(img->height()), c.height), w = std::min(float(img->width()), c.height);
        imageView_->setFrame(CGRectMake(x, (c.height - h) / 2, w, h));
        x += w + 10;
    } else {
        imageView_->setFrame(CGRectZero);
    }
    // What is left after the image and a 10-point margin on the right: a 320-point cell with an
    // accessory and no image has 290 - 10 - 10 = 270.
    const float w = std::max(0.0f, c.width - x - 10);
    switch (style_) {
        case CellStyleDefault: textLabel_->setFrame(CGRectMake(x, 0, w, c.height)); break;
        case CellStyleSubtitle:
            textLabel_->setFrame(CGRectMake(x, 2, w, c.height * 0.55f));
            detailLabel_->setFrame(CGRectMake(x, c.height * 0.55f, w, c.height * 0.4f));
            break;
        case CellStyleValue1:
        // Both value styles share a layout: the title gets 55% of the width and the right-aligned
        // detail the remaining 45%.
        case CellStyleValue2:
            textLabel_->setFrame(CGRectMake(x, 0, w * 0.55f, c.height));
            detailLabel_->setTextAlignment(TextAlignmentRight);
            detailLabel_->setFrame(CGRectMake(x + w * 0.55f, 0, w * 0.45f, c.height));
            break;
    }
}

void TableViewCell::paintOverlay(Raster& raster) const {
    const CGSize size = presentationFrame().size;
    const bool lit = (selected_ || highlighted_) && selectionStyle_ != SelectionStyleNone;
    // A background whose low byte, the alpha, is 0 counts as unset and is painted white. When lit,
    // the style picks blue or grey.
    const uint32_t fill = !lit ? (backgroundColor() & 0xFF ? backgroundColor() : 0xffffffff)
                          : selectionStyle_ == SelectionStyleBlue ? kSelectedBlue
                                                                  : 0xc8c8c8ff;
    raster.fillRoundRect({CGPointZero, size}, 0, fill);
    // The separator takes the last point of the cell's own height, so row heights include it.
    raster.fillRoundRect(CGRectMake(0, size.height - 1, size.width, 1), 0, kSeparator);
    if (accessory_ == AccessoryNone) return;
    TextStyle mark;
    mark.fontName = accessory_ == AccessoryCheckmark ? "Marker Felt" : "Helvetica-Bold";
    mark.pointSize = 20;
    mark.alignment = TextAlignmentCenter;
    const char* glyph = accessory_ == AccessoryCheckmark ? "\u2713" : "\u203a";
    const uint32_t colour = lit ? 0xffffffff : accessory_ == AccessoryCheckmark ? 0x385487ff : 0x8a8a8aff;
    raster.drawText(glyph, CGRectMake(size.width - 30, (size.height - 24) / 2, 26, 24), mark, colour);
}

// ---------------------------------------------------------------- TableView

TableView::TableView(const CGRect& frame, Style style) : ScrollView(frame), style_(style) {
    setClipsToBounds(true);
    setBackgroundColor(style == StyleGrouped ? 0xd6dce4ff : 0xffffffff);
    setDirectionalLockEnabled(true);
}

TableView::~TableView() = default;

void TableView::setDelegate(TableViewDelegate* d) {
    // The base class keeps its own pointer for the scroll callbacks, and this one serves the row
    // callbacks. Both must be set together, or one group would go to a stale delegate.
    delegate_ = d;
    ScrollView::setDelegate(d);
}

void TableView::setRowHeight(float h) {
    rowHeight_ = h;
    // Before the first load nothing is cached, and the first layout will read the new height
    // anyway.
    if (loaded_) reloadData();
}

int TableView::numberOfRowsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(sections_[static_cast<size_t>(section)].rowTops.size());
}

// The section needs no check of its own, as an unknown one has 0 rows.
bool TableView::valid(IndexPath ip) const { return ip.row >= 0 && ip.row < numberOfRowsInSection(ip.section); }

void TableView::reloadData() {
    // Walks a copy, which keeps every cell referenced and the loop valid whatever recycling sets
    // off.
    for (auto& [ip, cell] : std::map<IndexPath, Ref<TableViewCell>>(visible_)) recycle(cell);
    visible_.clear();
    sections_.clear();
    // Index paths from before the reload may name other rows now, so neither the selection nor a
    // press is carried over.
    selected_.reset();
    pressed_.reset();
    // Set before the calls below, so that a layout they cause tiles instead of starting another
    // load.
    loaded_ = true;
    const bool grouped = style_ == StyleGrouped;
    float y = 0;
    // Without a data source the table becomes empty, with a content height of 0.
    const int count = dataSource_ ? std::max(0, dataSource_->numberOfSectionsInTableView(this)) : 0;
    for (int s = 0; s < count; ++s) {
        Section sec;
        sec.top = y;
        sec.header = dataSource_->tableViewTitleForHeaderInSection(this, s);
        sec.footer = dataSource_->tableViewTitleForFooterInSection(this, s);
        // A negative height means the default, while 0 is a real height that hides the part. A
        // plain section at the top with a header title, no footer and three 40-point rows gets row
        // tops 22, 62 and 102 and ends at 142.
        float h = delegate_ ? delegate_->tableViewHeightForHeaderInSection(this, s) : -1;
        if (h < 0) h = grouped ? (sec.header.empty() ? 10.0f : 46.0f) : (sec.header.empty() ? 0.0f : 22.0f);
        sec.headerHeight = h;
        y += h;
        const int rows = std::max(0, dataSource_->tableViewNumberOfRowsInSection(this, s));
        for (int r = 0; r < rows; ++r) {
            float rh = delegate_ ? delegate_->tableViewHeightForRowAtIndexPath(this, {s, r}) : -1;
            if (rh < 0) rh = rowHeight_;
            sec.rowTops.push_back(y);
            sec.rowHeights.push_back(rh);
            y += rh;
        }
        float f = delegate_ ? delegate_->tableViewHeightForFooterInSection(this, s) : -1;
        if (f < 0) f = grouped ? (sec.footer.empty() ? 10.0f : 36.0f) : (sec.footer.empty() ? 0.0f : 22.0f);
        sec.footerHeight = f;
        y += f;
        // The bottom includes the footer, so each section starts exactly where the one before
        // ends.
        sec.bottom = y;
        sections_.push_back(std::move(sec));
    }
    setContentSize(CGSizeMake(frame().size.width, y));
    // Fewer or shorter rows can leave the old offset past the new end. The offset is set only when
    // needed, because setting it also stops a running scroll.
    if (!(clampOffsetToContent() == contentOffset())) setContentOffset(clampOffsetToContent());
    // Tiles at once, so that the new cells exist when the caller returns.
    tile();
    setNeedsDisplay();
}

// The same clamp as the base class's clampOffset, which is private there.
CGPoint TableView::clampOffsetToContent() const {
    const CGPoint m = maxOffset(), o = contentOffset();
    return {std::clamp(o.x, 0.0f, m.x), std::clamp(o.y, 0.0f, m.y)};
}

// In content coordinates, so the result does not depend on the scroll position.
CGRect TableView::rectForRowAtIndexPath(IndexPath ip) const {
    if (!valid(ip)) return CGRectZero;
    const Section& s = sections_[static_cast<size_t>(ip.section)];
    const float inset = groupInset();
    return CGRectMake(inset, s.rowTops[static_cast<size_t>(ip.row)], frame().size.width - 2 * inset,
                      s.rowHeights[static_cast<size_t>(ip.row)]);
}

CGRect TableView::rectForHeaderInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return CGRectZero;
    const Section& s = sections_[static_cast<size_t>(section)];
    return CGRectMake(0, s.top, frame().size.width, s.headerHeight);
}

// Only y matters. Ranges include their top and exclude their bottom, so a point on the line
// between two rows belongs to the lower one. Headers, footers and space past the last section give
// nullopt.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(CGPoint p) const {
    for (int s = 0; s < numberOfSections(); ++s) {
        const Section& sec = sections_[static_cast<size_t>(s)];
        if (p.y < sec.top || p.y >= sec.bottom) continue;
        for (size_t r = 0; r < sec.rowTops.size(); ++r)
            if (p.y >= sec.rowTops[r] && p.y < sec.rowTops[r] + sec.rowHeights[r]) return IndexPath{s, int(r)};
    }
    return std::nullopt;
}

// Finds cells for tiled rows only; nullptr for a valid row out of sight, so callers must check.
TableViewCell* TableView::cellForRowAtIndexPath(IndexPath ip) const {
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<TableViewCell*> TableView::visibleCells() const {
    std::vector<TableViewCell*> out;
    for (auto& [ip, cell] : visible_) out.push_back(cell);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (auto& [ip, cell] : visible_) out.push_back(ip);
    return out;
}

TableViewCell* TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = pool_.find(identifier);
    if (it == pool_.end() || it->second.empty()) return nullptr;
    Ref<TableViewCell> cell = it->second.back();
    it->second.pop_back();
    // The cell has left the pool, and the local reference ends on return. Retain with autorelease
    // keeps it alive long enough for the caller to take its own.
    cell->retain();
    cell->autorelease();
    return cell.get();
}

size_t TableView::reusableCellCount() const {
    size_t n = 0;
    for (auto& [id, cells] : pool_) n += cells.size();
    return n;
}

void TableView::recycle(TableViewCell* cell) {
    // Removal from the superview may drop the last reference while the cell is still needed below.
    Ref<TableViewCell> keep(cell);
    cell->removeFromSuperview();
    cell->prepareForReuse();
    // A cell without an identifier cannot be asked for again, so it is let go instead of pooled.
    if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(keep);
}

void TableView::tile() {
    if (!dataSource_) return;
    // The visible part of the content. With offset 100, height 200 and 44-point rows from 0, rows
    // 2 (88 to 132) through 6 (264 to 308) are wanted.
    const CGRect seen{contentOffset(), frame().size};
    std::vector<IndexPath> wanted;
    for (int s = 0; s < numberOfSections(); ++s) {
        const Section& sec = sections_[static_cast<size_t>(s)];
        // Skips a whole section out of sight without looking at its rows.
        if (sec.bottom <= seen.origin.y || sec.top >= seen.origin.y + seen.size.height) continue;
        for (size_t r = 0; r < sec.rowTops.size(); ++r) {
            const float top = sec.rowTops[r], bottom = top + sec.rowHeights[r];
            // A row that merely touches the edge is out of sight, and a row of height 0 never gets
            // a cell.
            if (bottom > seen.origin.y && top < seen.origin.y + seen.size.height && sec.rowHeights[r] > 0)
                wanted.push_back({s, int(r)});
        }
    }
    // Departed cells go to the pool before new ones are requested, so one pass can reuse them.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (std::find(wanted.begin(), wanted.end(), it->first) == wanted.end()) {
            // The reference keeps the cell alive once its entry is gone, and the iterator has
            // moved on before recycle runs.
            Ref<TableViewCell> cell = it->second;
            it = visible_.erase(it);
            recycle(cell);
        } else {
            ++it;
        }
    }
    for (const IndexPath& ip : wanted) {
        auto it = visible_.find(ip);
        if (it != visible_.end()) {
            // Cells that stay are placed again, since the table's width may have changed.
            it->second->setFrame(rectForRowAtIndexPath(ip));
            continue;
        }
        Ref<TableViewCell> cell(dataSource_->tableViewCellForRowAtIndexPath(this, ip));
        // Without a cell the row stays blank and, having no entry in visible_, is asked for again
        // by the next pass.
        if (!cell) continue;
        cell->setFrame(rectForRowAtIndexPath(ip));
        // The selection lives in selected_, not in the cell, so a selected row that scrolls back
        // in is shown as selected again.
        cell->setSelected(selected_ && *selected_ == ip);
        cell->layoutIfNeeded();
        addSubview(cell);
        visible_[ip] = cell;
        // Called after the cell is registered, so the delegate can already find it by its index
        // path.
        if (delegate_) delegate_->tableViewWillDisplayCell(this, cell, ip);
    }
}

void TableView::layoutSubviews() {
    if (!loaded_) {
        reloadData();
        // reloadData has tiled already.
        return;
    }
    tile();
}

void TableView::selectRowAtIndexPath(std::optional<IndexPath> ip, bool animated, ScrollPosition position) {
    // A path that does not exist is ignored and leaves the selection alone; nullopt clears it.
    if (ip && !valid(*ip)) return;
    if (selected_ && (!ip || !(*selected_ == *ip)))
        if (TableViewCell* old = cellForRowAtIndexPath(*selected_)) old->setSelected(false, animated);
    // Kept even when the row has no cell; tile applies it when the row comes into sight.
    selected_ = ip;
    if (!ip) return;
    if (TableViewCell* cell = cellForRowAtIndexPath(*ip)) cell->setSelected(true, animated);
    // ScrollPositionNone means no scrolling here, whereas scrollToRowAtIndexPath takes it as the
    // least scrolling that shows the row.
    if (position != ScrollPositionNone) scrollToRowAtIndexPath(*ip, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath ip, bool animated) {
    // The cell is cleared even when another row is the selected one.
    if (TableViewCell* cell = cellForRowAtIndexPath(ip)) cell->setSelected(false, animated);
    if (selected_ && *selected_ == ip) selected_.reset();
}

void TableView::scrollToRowAtIndexPath(IndexPath ip, ScrollPosition position, bool animated) {
    if (!valid(ip)) return;
    const CGRect r = rectForRowAtIndexPath(ip);
    const float h = frame().size.height;
    float y = contentOffset().y;
    // For a row from 400 to 440 in a table 200 points high, top gives 400, middle 400 + 20 - 100 =
    // 320 and bottom 240.
    switch (position) {
        case ScrollPositionTop: y = r.origin.y; break;
        case ScrollPositionMiddle: y = r.origin.y + r.size.height / 2 - h / 2; break;
        case ScrollPositionBottom: y = r.origin.y + r.size.height - h; break;
        case ScrollPositionNone:
            // Just far enough to show the row.
            if (r.origin.y < y)
                y = r.origin.y;
            else if (r.origin.y + r.size.height > y + h)
                y = r.origin.y + r.size.height - h;
            break;
    }
    // Rows near either end may not reach the wanted place, because the offset stays within the
    // content.
    y = std::clamp(y, 0.0f, maxOffset().y);
    setContentOffset(CGPointMake(contentOffset().x, y), animated);
    // An immediate jump tiles now, so that the row's cell exists on return.
    if (!animated) tile();
}

void TableView::passTouchesBegan(const TouchList& touches, Event*) {
    pressed_.reset();
    if (!allowsSelection_ || touches.empty()) return;
    // The table's own coordinates include the scroll offset, which matches the cached row
    // positions.
    pressed_ = indexPathForRowAtPoint(touches[0]->locationInView(this));
    if (pressed_)
        if (TableViewCell* cell = cellForRowAtIndexPath(*pressed_)) cell->setHighlighted(true);
}

void TableView::passTouchesEnded(const TouchList& touches, Event*) {
    if (!pressed_) return;
    const IndexPath pressed = *pressed_;
    // Copied and cleared before any callback, so a reload or a new touch started by the delegate
    // does not meet an old press.
    pressed_.reset();
    // The delegate may release the table from one of the callbacks below.
    Ref<TableView> keep(this);
    if (TableViewCell* cell = cellForRowAtIndexPath(pressed)) cell->setHighlighted(false);
    const auto under = touches.empty() ? std::nullopt : indexPathForRowAtPoint(touches[0]->locationInView(this));
    // Lifting the finger over another row, or over none, selects nothing.
    if (!under || !(*under == pressed)) return;
    // The delegate may redirect the selection to another row, or refuse it with nullopt.
    std::optional<IndexPath> target = delegate_ ? delegate_->tableViewWillSelectRowAtIndexPath(this, pressed) : pressed;
    // Also catches a row that vanished because the delegate reloaded the table.
    if (!target || !valid(*target)) return;
    // The old row is cleared and reported before the new one is selected. Tapping the selected row
    // again skips this part but still reports the selection below.
    if (selected_ && !(*selected_ == *target)) {
        const IndexPath old = *selected_;
        deselectRowAtIndexPath(old, false);
        if (delegate_) delegate_->tableViewDidDeselectRowAtIndexPath(this, old);
    }
    selectRowAtIndexPath(target, false, ScrollPositionNone);
    if (delegate_) delegate_->tableViewDidSelectRowAtIndexPath(this, *target);
}

// Also runs when the touch turns into a scroll, so the pressed row loses its highlight and is not
// selected later.
void TableView::passTouchesCancelled(const TouchList&, Event*) {
    if (pressed_)
        if (TableViewCell* cell = cellForRowAtIndexPath(*pressed_)) cell->setHighlighted(false);
    pressed_.reset();
}

void TableView::paintOverlay(Raster& raster) const {
    View::paintOverlay(raster);
    const CGPoint off = contentOffset();
    const float width = presentationFrame().size.width;
    const bool grouped = style_ == StyleGrouped;
    TextStyle title;
    title.fontName = "Helvetica-Bold";
    title.pointSize = grouped ? 17 : 16;
    TextStyle foot;
    foot.pointSize = 14;
    foot.alignment = TextAlignmentCenter;
    foot.lineBreakMode = LineBreakModeWordWrap;
    foot.numberOfLines = 2;
    for (const Section& s : sections_) {
        // Positions are cached in content coordinates and painted in view coordinates: a section
        // at 500 with the offset at 480 is drawn at 20.
        const float top = s.top - off.y;
        if (!s.header.empty()) {
            if (grouped) {
                // Placed from the bottom of the header, so the title stays near its rows when the
                // header is taller: with 46 points it starts 16 below the top.
                raster.drawText(s.header, CGRectMake(20, top + s.headerHeight - 30, width - 40, 24), title, 0x4c566cff);
            } else {
                raster.fillRoundRect(CGRectMake(0, top, width, s.headerHeight), 0, 0x8d9cb0f0);
                raster.drawText(s.header, CGRectMake(12, top + (s.headerHeight - 20) / 2, width - 24, 20), title,
                                0xffffffff);
            }
        }
        if (grouped && !s.rowTops.empty()) {
            // The group's rounded frame, behind its cells.
            const float y0 = s.rowTops.front() - off.y, y1 = s.rowTops.back() + s.rowHeights.back() - off.y;
            // Reaches one point beyond the rows above and below, leaving a thin edge: rows from
            // 100 to 220 give a frame from 99 to 221.
            raster.fillRoundRect(CGRectMake(9, y0 - 1, width - 18, y1 - y0 + 2), 9, 0xaab3c0ff);
        }
        if (!s.footer.empty()) {
            // The section's bottom includes the footer, so the footer's top is found by going back
            // up by its height.
            const float fy = s.bottom - s.footerHeight - off.y;
            raster.drawText(s.footer, CGRectMake(20, fy + 6, width - 40, s.footerHeight - 6), foot, 0x4c566cff);
        }
    }
}

}  // namespace pf

/*
 * Shows the promotion board's table of games, fetched as a JSON list, with an icon and a play or
 * install button in each row. When the view appears the controller posts the version it holds; a
 * newer reply replaces the items and splits them into games the device can open and the others.
 * Icons load late: some time after a reply, or when scrolling stops, the visible rows ask their
 * DUVItem for a download. An item reports its icon to the cell showing it, so cells must detach
 * from an item before they take another or are destroyed.
 */
#include "online/ui/DUVTableViewController.h"

#include "online/ui/DUVDataTrackingRequest.h"
#include "online/ui/DUVLib.h"
#include "online/V15Analytics.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/URLSchemes.h"
#include "support/json/TextJsonParser.h"

#include <cstdio>

namespace {

constexpr uint32_t kMoreGamesColour = 0xFFFED8FF;  // (255, 254, 216)

// The launch value is a bare scheme name, so "game" is tested as "game:".
bool canOpenScheme(const std::string& launch) { return pf::canOpenURL(launch + ":"); }

void openURL(const std::string& url) {
    if (pf::Application* app = pf::Application::shared())
        app->openURL(url);
    else
        pf::logf("DUV: no application to open %s", url.c_str());
}

// The table that draws each section's header as the board's strip with its title.
class DUVTableView : public pf::TableView {
public:
    DUVTableView(const CGRect& frame) : pf::TableView(frame, StylePlain) {}
    void paintOverlay(pf::Raster& raster) const override {
        // The base overlay is painted first so that the header strips lie on top of it.
        pf::View::paintOverlay(raster);
        pf::TextStyle style;
        style.fontName = "Helvetica-Bold";
        style.pointSize = 16;
        pf::Image* strip = duvResourceImage("PF_subtitle_back.png");
        const float offset = contentOffset().y;
        for (int s = 0; s < numberOfSections(); ++s) {
            CGRect r = rectForHeaderInSection(s);
            // Header rectangles are in content coordinates, so the scroll offset is taken off: a
            // header at 500 in a table scrolled by 450 is drawn at 50.
            r.origin.y -= offset;
            // Without the strip image the title is still drawn.
            if (strip) raster.drawImage(strip, CGRectMake(0, r.origin.y, 300, 22));
            const char* title =
                s == 0 ? DUVTableViewController::kMyGames : (s == 1 ? DUVTableViewController::kMoreGames : "");
            raster.drawText(title, CGRectMake(10, r.origin.y + 2, 300, 22), style, 0xffffffff);
        }
    }
};

}  // namespace

// On a screen of scale 2 or more the last four characters are cut and replaced, so
// "duv_btn_play.png" is first tried as "duv_btn_play-hd.png"; the plain file is the fallback. The
// cut relies on a four-character ending such as ".png".
pf::Image* duvResourceImage(const std::string& name) {
    const std::string dir = pf::Bundle::main().resourcePath() + "/DUVResource.bundle/";
    if (pf::Screen::main().scale() >= 2 && name.size() > 4) {
        const std::string hd = name.substr(0, name.size() - 4) + "-hd.png";
        if (pf::Image* image = pf::Image::imageWithContentsOfFile(dir + hd)) return image;
    }
    return pf::Image::imageWithContentsOfFile(dir + name);
}

// ---------------------------------------------------------------- DUVItem

DUVItem::DUVItem(std::string appId, std::string iconURL, std::string storeURL)
    : appID_(std::move(appId)), iconURL_(std::move(iconURL)), storeURL_(std::move(storeURL)) {}

// The connection and the timer both call back into this item, so both are stopped before it goes.
DUVItem::~DUVItem() {
    if (connection_) connection_->cancel();
    if (timer_) timer_->invalidate();
}

// An object that is not a dictionary changes nothing, and fields whose keys are absent keep their
// values. Text fields take "" for a value that is not a string, while STAT keeps the object
// itself. Unknown keys are only logged.
void DUVItem::setValuesWithDictionary(pf::Object* info) {
    auto* dict = pf::cast<pf::Dictionary>(info);
    if (!dict) return;
    pf::Array* keys = dict->allKeys();
    for (size_t i = 0; i < keys->count(); ++i) {
        auto* key = pf::cast<pf::String>(keys->objectAtIndex(i));
        if (!key) continue;
        pf::Object* value = dict->objectForKey(key);
        const std::string& k = key->str();
        if (k == "STAT") {
            status_ = value;
            continue;
        }
        auto* text = pf::cast<pf::String>(value);
        const std::string v = text ? text->str() : "";
        if (k == "APPID")
            appID_ = v;
        else if (k == "ICON")
            iconURL_ = v;
        else if (k == "SICON") {
            iconSmallURL_ = v;
            // Tells a missing or non-text small icon from one given as an empty string;
            // iconURLForScreen falls back to the large icon only for the former.
            hasSmall_ = text != nullptr;
        } else if (k == "STORE")
            storeURL_ = v;
        else if (k == "NAME")
            gameName_ = v;
        else if (k == "LAUNCH")
            launchURL_ = v;
        else
            pf::logf("%s\n%s=%s", "DUVItem::setValuesWithDictionary", k.c_str(),
                     value ? value->description().c_str() : "(null)");
    }
}

void DUVItem::setIconURL(const std::string& url) {
    if (url == iconURL_) return;
    iconURL_ = url;
    if (pf::Screen::main().scale() == 2) setIconData(nullptr);
}

void DUVItem::setIconSmallURL(const std::string& url) {
    // The flag is part of the test because an empty address set for the first time still counts as
    // a change.
    if (hasSmall_ && url == iconSmallURL_) return;
    iconSmallURL_ = url;
    hasSmall_ = true;
    if (pf::Screen::main().scale() != 2) setIconData(nullptr);
}

bool DUVItem::isOnDevice() const { return canOpenScheme(launchURL_); }

void DUVItem::setIconData(pf::Data* data) {
    // The bytes are copied, so the item does not depend on the caller's buffer. The observer is
    // told about null as well, which lets the row stop its indicator.
    iconData_ = data ? pf::autoreleaseNew(new pf::Data(data->bytes(), data->length())) : nullptr;
    if (observer_) observer_->iconDataChanged(this);
}

std::string DUVItem::iconURLForScreen() const {
    // Only a scale of exactly 2 takes the large icon directly.
    if (pf::Screen::main().scale() == 2) return iconURL_;
    return hasSmall_ ? iconSmallURL_ : iconURL_;
}

void DUVItem::loadIconData() {
    const std::string address = iconURLForScreen();
    // Scroll events call this again and again; a held icon, a set loading flag or an empty address
    // ends it before a second download starts.
    if (iconData_ || isLoadingIcon_ || address.empty()) return;
    isLoadingIcon_ = true;
    if (cell_) cell_->activityView()->startAnimating();
    pf::Ref<DUVItem> keep(this);
    // Armed before the connection is made. If no connection is left when it fires,
    // connectionTimeout does nothing beyond forgetting the timer.
    timer_ = pf::RunLoop::main().performAfterDelay(
        kIconTimeout, [this] { connectionTimeout(); }, this);
    pf::URL* url = pf::URL::URLWithString(address);
    pf::URLRequest* request = url ? pf::URLRequest::requestWithURL(url) : nullptr;
    if (request) request->setMaximumBodyLength(kIconMaxBytes);
    connection_ = request ? pf::URLConnection::connectionWithRequest(request, this) : nullptr;
    // With no connection no callback will follow, so the failure handler is called directly to
    // stop the row's indicator.
    if (!connection_) connectionDidFailWithError(nullptr, nullptr);
}

void DUVItem::stopRowIndicator() {
    if (cell_) cell_->activityView()->stopAnimating();
}

void DUVItem::dropDownload() {
    if (connection_) connection_->cancel();
    connection_ = nullptr;
    receivedData_.clear();
    // Makes any data or finish callback that still arrives have no effect.
    receiving_ = false;
}

void DUVItem::connectionTimeout() {
    timer_ = nullptr;
    if (!connection_) return;
    dropDownload();
    // Clearing the flag lets a later scroll try again. The null icon set next reaches the
    // observing cell, which stops its indicator.
    isLoadingIcon_ = false;
    setIconData(nullptr);
}

void DUVItem::connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse* response) {
    if (iconData_ || !isLoadingIcon_) return;
    // The type is tested before any of the body is kept, so a "text/html" reply is refused here.
    if (!response->MIMEType().starts_with("image")) {
        pf::logf("DUV: icon %s is %s, not an image", iconURLForScreen().c_str(), response->MIMEType().c_str());
        dropDownload();
        stopRowIndicator();
        return;
    }
    receivedData_.clear();
    receiving_ = true;
}

void DUVItem::connectionDidReceiveData(pf::URLConnection*, pf::Data* data) {
    if (receiving_) receivedData_.insert(receivedData_.end(), data->bytes(), data->bytes() + data->length());
}

void DUVItem::connectionDidFinishLoading(pf::URLConnection*) {
    pf::Ref<DUVItem> keep(this);
    connection_ = nullptr;
    // False when the reply was refused, so there is nothing to decode.
    if (!receiving_) return;
    receiving_ = false;
    std::vector<uint8_t> bytes;
    // The swap hands over the buffer without copying and leaves the member empty.
    bytes.swap(receivedData_);
    // Bytes that do not decode as an image are dropped like a reply of another type.
    if (bytes.empty() || !pf::Image::imageWithData(bytes.data(), bytes.size())) {
        pf::logf("DUV: icon %s is not an image", iconURLForScreen().c_str());
        stopRowIndicator();
        return;
    }
    pf::AutoreleasePool pool;
    setIconData(pf::autoreleaseNew(new pf::Data(std::move(bytes))));
}

// loadIconData calls this with two null arguments, so neither may be read here.
void DUVItem::connectionDidFailWithError(pf::URLConnection*, pf::Error*) {
    pf::logf("Failed to load icon %s", iconURLForScreen().c_str());
    stopRowIndicator();
    connection_ = nullptr;
    receivedData_.clear();
    receiving_ = false;
}

// ---------------------------------------------------------------- DUVTableViewCell

DUVTableViewCell::DUVTableViewCell() : pf::TableViewCell(CellStyleDefault, kIdentifier) {
    setFrame(CGRectMake(0, 0, 300, DUVTableViewController::kRowHeight));
    setSelectionStyle(SelectionStyleNone);
    background_ = pf::make<pf::View>(bounds());
    // Index 0 puts the row colour beneath the icon, label and button.
    insertSubviewAtIndex(background_, 0);
    icon_ = pf::make<pf::ImageView>();
    icon_->setFrame(CGRectMake(8, 6, 56, 56));
    contentView()->addSubview(icon_);
    activity_ = pf::make<pf::ActivityIndicatorView>(pf::ActivityIndicatorView::StyleGray);
    activity_->setFrame(CGRectMake(26, 24, 20, 20));
    contentView()->addSubview(activity_);
    label_ = pf::make<pf::Label>(CGRectMake(72, 0, 138, DUVTableViewController::kRowHeight));
    label_->setFont("Helvetica-Bold", 15);
    label_->setTextColor(0x3a2a1aff);
    label_->setNumberOfLines(2);
    contentView()->addSubview(label_);
    btn_ = pf::make<pf::Button>(pf::Button::ButtonTypeCustom, CGRectMake(214, 17, 78, 34));
    contentView()->addSubview(btn_);
}

DUVTableViewCell::~DUVTableViewCell() {
    // The controller's lists can keep the item alive after its cell. Its links back are cleared
    // only where they still name this cell, since another cell may have taken the item over.
    if (duvInfo_ && duvInfo_->observer() == this) duvInfo_->setObserver(nullptr);
    if (duvInfo_ && duvInfo_->cell() == this) duvInfo_->setCell(nullptr);
}

void DUVTableViewCell::refreshButton() {
    const bool mine = duvInfo_ && canOpenScheme(duvInfo_->launchURL());
    btn_->setImage(duvResourceImage(mine ? "duv_btn_play.png" : "duv_btn_install.png"));
}

void DUVTableViewCell::setDuvInfo(DUVItem* item) {
    // For the same item only the button is looked at again, because the game may have been
    // installed or removed since.
    if (item == duvInfo_) {
        refreshButton();
        return;
    }
    // The former item is detached first; otherwise its icon, arriving late, would land in a row
    // that now shows another game.
    if (duvInfo_) {
        if (duvInfo_->observer() == this) duvInfo_->setObserver(nullptr);
        if (duvInfo_->cell() == this) duvInfo_->setCell(nullptr);
    }
    duvInfo_ = item;
    if (!item) return;
    item->setCell(this);
    // A reused cell still shows the previous row's picture, which must go even when the new item
    // has no icon yet.
    icon_->setImage(nullptr);
    if (pf::Data* data = item->iconData()) icon_->setImage(pf::Image::imageWithData(data->bytes(), data->length()));
    if (item->isLoadingIcon() && !item->iconData())
        activity_->startAnimating();
    else
        activity_->stopAnimating();
    label_->setText(item->gameName());
    refreshButton();
    item->setObserver(this);
}

void DUVTableViewCell::iconDataChanged(DUVItem* item) {
    if (pf::Data* data = item->iconData()) {
        pf::logf("%s setted", item->iconURLForScreen().c_str());
        icon_->setImage(pf::Image::imageWithData(data->bytes(), data->length()));
    }
    // Runs without data too, which is how a timed-out download ends the spinner.
    activity_->stopAnimating();
    // Climbs to the nearest enclosing table and has it redrawn; a cell outside a table marks only
    // itself.
    for (pf::View* v = superview(); v; v = v->superview())
        if (auto* table = dynamic_cast<pf::TableView*>(v)) {
            table->setNeedsDisplay();
            break;
        }
    setNeedsDisplay();
}

void DUVTableViewCell::touchedCellButton() {
    if (!duvInfo_) return;
    // Held locally in case the row is given another item while the calls below run.
    pf::Ref<DUVItem> item(duvInfo_);
    // The report goes out before anything is opened, since opening another application can send
    // this one to the background.
    DUVDataTrackingRequest::sendRowButtonReport(item->gameName(), item->launchURL());
    const std::string launch = item->launchURL() + ":";
    if (pf::canOpenURL(launch)) {
        openURL(launch);
    } else {
        pf::logf("open store %s", item->storeURL().c_str());
        openURL(item->storeURL());
    }
}

// ---------------------------------------------------------------- DUVTableViewController

DUVTableViewController::~DUVTableViewController() {
    // The connection, the notification centre, the run loop and the table each have a way back to
    // this controller, so each link is cut here. The view is touched only if it was loaded, so
    // that teardown does not create one.
    if (theConnection_) theConnection_->cancel();
    if (observing_) pf::NotificationCenter::defaultCenter().removeObserver(activeObserver_);
    pf::RunLoop::main().cancelPerforms(this);
    if (isViewLoaded()) {
        tableView()->setDataSource(nullptr);
        tableView()->setDelegate(nullptr);
    }
}

// The cast relies on loadView, which installs a DUVTableView as the controller's view.
pf::TableView* DUVTableViewController::tableView() const { return static_cast<pf::TableView*>(view()); }

void DUVTableViewController::loadView() {
    setView(pf::autoreleaseNew(new DUVTableView(CGRectMake(10, 50, 300, initialHeight_))));
    tableView()->setDataSource(this);
    tableView()->setDelegate(this);
}

void DUVTableViewController::viewDidLoad() {
    tableView()->setRowHeight(kRowHeight);
    tableView()->setAllowsSelection(false);
    tableView()->setBackgroundColor(0xFFFFFFFF);
    // The block captures this controller, so the observer has to be removed before the controller
    // goes. observing_ records that the removal is still owed and prevents a second one.
    activeObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        pf::ApplicationDidBecomeActiveNotification, nullptr,
        [this](pf::Notification*) { applicationDidBecomeActive(); });
    observing_ = true;
}

void DUVTableViewController::viewDidUnload() {
    if (observing_) pf::NotificationCenter::defaultCenter().removeObserver(activeObserver_);
    observing_ = false;
}

void DUVTableViewController::viewWillAppear(bool) { reloadDataFromServer(); }

void DUVTableViewController::reloadDataFromServer() {
    // A list belongs to the server type it came from. After a change the items are dropped and the
    // version returns to 0, so that any positive version is accepted from the new server.
    if (DUVLib::getServerType() != lastServerType_) {
        srcList_.clear();
        mine_.clear();
        more_.clear();
        hasSections_ = false;
        version_ = 0;
    }
    lastServerType_ = DUVLib::getServerType();
    const std::string country = V15Analytics::currentCountryCode();
    pf::logf("country code : %s", country.c_str());

    char body[512];
    // With version 2, country "US" and id "X" the body reads "PID=2&VERSION=2.0&CC=US&APPID=X".
    std::snprintf(body, sizeof body, "PID=2&VERSION=%0.1f&CC=%s&APPID=%s", version_, country.c_str(),
                  DUVLib::getAppID().c_str());
    const std::string text = body;
    pf::AutoreleasePool pool;
    const std::string address = DUVLib::getServerUrlWithPid(DUVLib::kPidBoardList);
    pf::URL* url = address.empty() ? nullptr : pf::URL::URLWithString(address);
    pf::URLRequest* request = url ? pf::URLRequest::requestWithURL(url) : nullptr;
    if (request) {
        request->setHTTPMethod("POST");
        request->setHTTPBody(pf::autoreleaseNew(new pf::Data(text.data(), text.size())));
        request->setMaximumBodyLength(kListMaxBytes);
    }
    pf::RunLoop::main().performAfterDelay(
        kListTimeout, [this] { connectionTimeout(); }, this);
    // A request still running is replaced: its late answer must not land in the new buffer.
    if (theConnection_) theConnection_->cancel();
    theConnection_ = request ? pf::URLConnection::connectionWithRequest(request, this) : nullptr;
    if (theConnection_) {
        receivedData_.clear();
        receiving_ = true;
        if (activityView_) activityView_->startAnimating();
    } else if (version_ <= 0) {
        // Reached only when no list is held; otherwise the old rows stay on screen without an
        // alert.
        showHostConnectionError();
    }
}

void DUVTableViewController::connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse* response) {
    pf::logf("%s\n%i", "DUVTableViewController::didReceiveResponse", response->statusCode());
    receivedData_.clear();
    receiving_ = true;
}

void DUVTableViewController::connectionDidReceiveData(pf::URLConnection*, pf::Data* data) {
    receivedData_.append(reinterpret_cast<const char*>(data->bytes()), data->length());
}

// This only forgets the connection and does not cancel it, so connectionTimeout cancels before
// calling here.
void DUVTableViewController::dropConnection() {
    theConnection_ = nullptr;
    receivedData_.clear();
    receiving_ = false;
}

void DUVTableViewController::stopIndicator() {
    if (activityView_) activityView_->stopAnimating();
}

void DUVTableViewController::connectionDidFinishLoading(pf::URLConnection*) {
    pf::Ref<DUVTableViewController> keep(this);
    // Text and flag are copied first because dropConnection clears both.
    const std::string text = receivedData_;
    const bool had = receiving_;
    dropConnection();
    if (had) acceptReply(text);
    stopIndicator();
}

void DUVTableViewController::acceptReply(const std::string& text) {
    pf::AutoreleasePool pool;
    pf::Ref<TextJsonParser> parser = pf::make<TextJsonParser>();
    auto* reply = pf::cast<pf::Dictionary>(parser->objectWithString(text));
    if (!reply) {
        pf::logf("DUV: the list reply is not a JSON object");
        return;
    }
    // A reply without a readable version or list leaves the held list alone.
    auto* versionValue = pf::cast<pf::Number>(reply->objectForKey("VERSION"));
    auto* list = pf::cast<pf::Array>(reply->objectForKey("LIST"));
    if (versionValue && !list) pf::logf("DUV: the list reply has no \"LIST\"");
    // Only a higher version replaces the list: with 3 held, a reply of 3 changes nothing and a
    // reply of 4 rebuilds the items and both sections.
    if (versionValue && list && versionValue->floatValue() > version_) {
        version_ = versionValue->floatValue();
        srcList_.clear();
        for (size_t i = 0; i < list->count(); ++i) srcList_.push_back(pf::make<DUVItem>(list->objectAtIndex(i)));
        sortSections();
    }
    // The table is reloaded even when the list is unchanged, which also refreshes the play and
    // install buttons.
    if (isViewLoaded()) tableView()->reloadData();
    // The delay gives the table time to lay out its rows before it is asked which ones are
    // visible.
    pf::RunLoop::main().performAfterDelay(
        kIconDelay, [this] { loadImagesForOnscreenRows(); }, this);
}

void DUVTableViewController::sortSections() {
    mine_.clear();
    more_.clear();
    // Each item lands in exactly one section, and the server's order is kept within each.
    for (const pf::Ref<DUVItem>& item : srcList_) (item->isOnDevice() ? mine_ : more_).push_back(item);
    hasSections_ = true;
}

void DUVTableViewController::connectionDidFailWithError(pf::URLConnection*, pf::Error* error) {
    pf::Ref<DUVTableViewController> keep(this);
    stopIndicator();
    dropConnection();
    // While a list is held, a failed refresh leaves it on screen and raises no alert.
    if (version_ > 0) return;
    const long code = error ? error->code() : 0;
    // A null error gives code 0 and so an empty title, as does any code other than the two named
    // here.
    const char* title = code == pf::URLErrorNotConnectedToInternet ? "No Internet Connection"
                        : code == pf::URLErrorCannotFindHost       ? "Sorry, Connection Error Occured!"
                                                                   : "";
    pf::AlertView::show(title, error ? error->localizedDescription() : "", "Cancel", {"Try Again"}, this);
}

// Does nothing once a reply or failure has cleared the connection. Unlike
// connectionDidFailWithError, it raises the alert even when a list is held.
void DUVTableViewController::connectionTimeout() {
    if (!theConnection_) return;
    theConnection_->cancel();
    dropConnection();
    stopIndicator();
    showHostConnectionError();
}

void DUVTableViewController::showHostConnectionError() {
    pf::AlertView::show("Sorry, Connection Error Occured!", "", "Cancel", {"Try Again"}, this);
}

void DUVTableViewController::alertViewClickedButtonAtIndex(pf::AlertView*, int buttonIndex) {
    // Index 0 is the cancel button, so 1 is "Try Again".
    if (buttonIndex == 1) reloadDataFromServer();
}

void DUVTableViewController::applicationDidBecomeActive() {
    // Games may have been installed or removed while the application was in the background, so the
    // held items are split again without asking the server. Before the first list there is nothing
    // to split.
    if (!hasSections_) return;
    sortSections();
    if (isViewLoaded()) tableView()->reloadData();
}

DUVItem* DUVTableViewController::itemAt(pf::IndexPath ip) const {
    const auto& list = ip.section == 0 ? mine_ : more_;
    // The row is tested for being negative before the cast, which would turn -1 into a huge index.
    // Callers have to expect null.
    if (ip.row < 0 || static_cast<size_t>(ip.row) >= list.size()) return nullptr;
    return list[static_cast<size_t>(ip.row)];
}

void DUVTableViewController::loadImagesForOnscreenRows() {
    if (!hasSections_ || !isViewLoaded()) return;
    for (pf::IndexPath ip : tableView()->indexPathsForVisibleRows())
        if (DUVItem* item = itemAt(ip); item && !item->iconData()) item->loadIconData();
}

// No sections exist until the first list is sorted, so no header strips are drawn over an empty
// table.
int DUVTableViewController::numberOfSectionsInTableView(pf::TableView*) { return hasSections_ ? 2 : 0; }

int DUVTableViewController::tableViewNumberOfRowsInSection(pf::TableView*, int section) {
    return static_cast<int>((section == 0 ? mine_ : more_).size());
}

std::string DUVTableViewController::tableViewTitleForHeaderInSection(pf::TableView*, int section) {
    return section == 0 ? kMyGames : (section == 1 ? kMoreGames : "");
}

pf::TableViewCell* DUVTableViewController::tableViewCellForRowAtIndexPath(pf::TableView* tableView, pf::IndexPath ip) {
    auto* cell =
        static_cast<DUVTableViewCell*>(tableView->dequeueReusableCellWithIdentifier(DUVTableViewCell::kIdentifier));
    if (!cell) {
        cell = pf::autoreleaseNew(new DUVTableViewCell());
        // Added only when a cell is created. A reused cell already has its target, and adding
        // another would handle one touch twice.
        cell->btn()->addTarget(
            cell, [cell](pf::Object*) { cell->touchedCellButton(); }, pf::ControlEventTouchUpInside);
    }
    // Set on each use because a reused cell may come from the other section; 0 is fully
    // transparent.
    cell->backgroundView()->setBackgroundColor(ip.section == 1 ? kMoreGamesColour : 0);
    cell->setDuvInfo(itemAt(ip));
    return cell;
}

void DUVTableViewController::scrollViewDidEndDragging(pf::ScrollView*, bool willDecelerate) {
    // If the table is still gliding, loading is left to scrollViewDidEndDecelerating, so rows that
    // merely pass by start no downloads.
    if (!willDecelerate) loadImagesForOnscreenRows();
}

void DUVTableViewController::scrollViewDidEndDecelerating(pf::ScrollView*) { loadImagesForOnscreenRows(); }

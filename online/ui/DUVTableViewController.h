// The promotion board's list: the games of the board server's reply in two
// sections, "My Games" (on the device) and "More Games", one row per game with
// its icon, its name and a play or install button. Icons load lazily, only for
// the rows on screen once scrolling has stopped.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

class DUVTableViewCell;

// An image of the board's resource bundle ("DUVResource.bundle/<name>"), its
// high-resolution version on a screen of scale 2; nullptr when missing.
pf::Image* duvResourceImage(const std::string& name);

// One game of the list.
class DUVItem : public pf::Object, public pf::URLConnectionDelegate {
public:
    PF_CLASS(DUVItem)
    static constexpr double kIconTimeout = 60;
    static constexpr uint64_t kIconMaxBytes = 1u << 20;

    DUVItem() = default;
    // From one object of the reply's "LIST" (anything else: an empty item).
    explicit DUVItem(pf::Object* info) { setValuesWithDictionary(info); }
    DUVItem(std::string appId, std::string iconURL = {}, std::string storeURL = {});
    ~DUVItem() override;
    // Keeps the known string members of a dictionary; others are logged.
    void setValuesWithDictionary(pf::Object* info);

    const std::string& appID() const { return appID_; }
    const std::string& iconURL() const { return iconURL_; }
    // Dropping the icon when the URL used on this screen changes.
    void setIconURL(const std::string& url);
    const std::string& iconSmallURL() const { return iconSmallURL_; }
    bool hasIconSmallURL() const { return hasSmall_; }
    void setIconSmallURL(const std::string& url);
    const std::string& storeURL() const { return storeURL_; }
    const std::string& gameName() const { return gameName_; }
    const std::string& launchURL() const { return launchURL_; }
    pf::Object* status() const { return status_; }
    // The game is on the device: "<launchURL>:" can be opened.
    bool isOnDevice() const;

    pf::Data* iconData() const { return iconData_; }
    // Tells the row that watches the item.
    void setIconData(pf::Data* data);
    bool isLoadingIcon() const { return isLoadingIcon_; }
    // The URL of this screen's icon ("" when none).
    std::string iconURLForScreen() const;
    void loadIconData();
    void connectionTimeout();

    DUVTableViewCell* cell() const { return cell_; }
    void setCell(DUVTableViewCell* cell) { cell_ = cell; }
    // The row that watches iconData (one at a time; not retained).
    void setObserver(DUVTableViewCell* row) { observer_ = row; }
    DUVTableViewCell* observer() const { return observer_; }

    void connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse* response) override;
    void connectionDidReceiveData(pf::URLConnection*, pf::Data* data) override;
    void connectionDidFailWithError(pf::URLConnection*, pf::Error* error) override;
    void connectionDidFinishLoading(pf::URLConnection*) override;

private:
    void stopRowIndicator();
    void dropDownload();
    std::string appID_, iconURL_, iconSmallURL_, storeURL_, gameName_, launchURL_;
    bool hasSmall_ = false;
    pf::Ref<pf::Object> status_;
    pf::Ref<pf::Data> iconData_;
    bool isLoadingIcon_ = false;
    bool receiving_ = false;
    std::vector<uint8_t> receivedData_;
    pf::Ref<pf::URLConnection> connection_;
    pf::Ref<pf::Timer> timer_;
    DUVTableViewCell* cell_ = nullptr;      // not retained
    DUVTableViewCell* observer_ = nullptr;  // not retained
};

// One row: icon, name, play or install button, and a spinner while the icon loads.
class DUVTableViewCell : public pf::TableViewCell {
public:
    PF_CLASS(DUVTableViewCell)
    static constexpr const char* kIdentifier = "DUVTableViewCell";
    DUVTableViewCell();
    ~DUVTableViewCell() override;

    pf::Label* nameLabel() const { return label_; }
    pf::ImageView* iconView() const { return icon_; }
    pf::Button* btn() const { return btn_; }
    pf::ActivityIndicatorView* activityView() const { return activity_; }
    pf::View* backgroundView() const { return background_; }
    DUVItem* duvInfo() const { return duvInfo_; }
    void setDuvInfo(DUVItem* item);
    void touchedCellButton();
    // The watched item's icon changed.
    void iconDataChanged(DUVItem* item);

private:
    void refreshButton();
    pf::Ref<pf::View> background_;
    pf::Ref<pf::ImageView> icon_;
    pf::Ref<pf::Label> label_;
    pf::Ref<pf::Button> btn_;
    pf::Ref<pf::ActivityIndicatorView> activity_;
    pf::Ref<DUVItem> duvInfo_;
};

class DUVTableViewController : public pf::ViewController,
                               public pf::TableViewDataSource,
                               public pf::TableViewDelegate,
                               public pf::AlertViewDelegate,
                               public pf::URLConnectionDelegate {
public:
    PF_CLASS(DUVTableViewController)
    static constexpr float kRowHeight = 68;
    static constexpr double kListTimeout = 60;
    // The list is a short JSON text.
    static constexpr uint64_t kListMaxBytes = 1u << 20;
    static constexpr double kIconDelay = 0.2;
    static constexpr const char* kMyGames = "My Games";
    static constexpr const char* kMoreGames = "More Games";

    explicit DUVTableViewController(float height = 0) : initialHeight_(height) {}
    ~DUVTableViewController() override;

    pf::TableView* tableView() const;
    float version() const { return version_; }
    bool hasSections() const { return hasSections_; }
    const std::vector<pf::Ref<DUVItem>>& myGames() const { return mine_; }
    const std::vector<pf::Ref<DUVItem>>& moreGames() const { return more_; }
    const std::vector<pf::Ref<DUVItem>>& srcList() const { return srcList_; }
    bool isLoading() const { return theConnection_ != nullptr; }
    pf::ActivityIndicatorView* activityView() const { return activityView_; }
    void setActivityView(pf::ActivityIndicatorView* v) { activityView_ = v; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;

    void reloadDataFromServer();
    void connectionTimeout();
    void showHostConnectionError();
    void loadImagesForOnscreenRows();
    void applicationDidBecomeActive();
    // The item shown at a row ("My Games" for section 0, else "More Games").
    DUVItem* itemAt(pf::IndexPath ip) const;

    int numberOfSectionsInTableView(pf::TableView*) override;
    int tableViewNumberOfRowsInSection(pf::TableView*, int section) override;
    pf::TableViewCell* tableViewCellForRowAtIndexPath(pf::TableView* tableView, pf::IndexPath ip) override;
    std::string tableViewTitleForHeaderInSection(pf::TableView*, int section) override;
    float tableViewHeightForHeaderInSection(pf::TableView*, int) override { return 22; }
    std::optional<pf::IndexPath> tableViewWillSelectRowAtIndexPath(pf::TableView*, pf::IndexPath) override {
        return std::nullopt;
    }
    void scrollViewDidEndDragging(pf::ScrollView*, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(pf::ScrollView*) override;
    void alertViewClickedButtonAtIndex(pf::AlertView*, int buttonIndex) override;

    void connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse* response) override;
    void connectionDidReceiveData(pf::URLConnection*, pf::Data* data) override;
    void connectionDidFailWithError(pf::URLConnection*, pf::Error* error) override;
    void connectionDidFinishLoading(pf::URLConnection*) override;

private:
    void dropConnection();
    void stopIndicator();
    void sortSections();
    void acceptReply(const std::string& text);

    float version_ = 0;
    bool hasSections_ = false;
    std::vector<pf::Ref<DUVItem>> srcList_, mine_, more_;
    float initialHeight_;
    std::string receivedData_;
    bool receiving_ = false;
    pf::Ref<pf::URLConnection> theConnection_;
    int lastServerType_ = 0;
    pf::ActivityIndicatorView* activityView_ = nullptr;  // not retained
    pf::ObserverToken activeObserver_ = 0;
    bool observing_ = false;
};

// The credentials sheet as a native view: a navigation bar (Cancel, "Login")
// over a grouped table of text fields for user name, password and, for NTLM,
// the domain, presented modally over the key window.
#pragma once

#include "platform/ui/NavigationBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"
#include "rewards/http/KP_NetAuthenticationDialog.h"

namespace kp {

// Answers YES for every orientation.
class KP_NetAutorotatingViewController : public pf::ViewController {
public:
    PF_CLASS(KP_NetAutorotatingViewController)
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }
};

class KP_NetAuthenticationDialogView : public KP_NetAutorotatingViewController,
                                       public pf::TableViewDataSource,
                                       public pf::TableViewDelegate {
public:
    PF_CLASS(KP_NetAuthenticationDialogView)
    // Makes the dialog present its sheets with this view.
    static void install();
    // The sheet on screen, nullptr when none.
    static KP_NetAuthenticationDialogView* current();

    explicit KP_NetAuthenticationDialogView(KP_NetAuthenticationDialog* dialog);
    void loadView() override;
    void viewDidDisappear(bool animated) override;

    pf::TextField* usernameField() const { return fields_[0].get(); }
    pf::TextField* passwordField() const { return fields_[1].get(); }
    pf::TextField* domainField() const { return fields_[2].get(); }
    pf::NavigationItem* navigationItem() const { return item_.get(); }
    pf::TableView* tableView() const { return table_.get(); }
    void loginWithCredentialsFromDialog();
    void cancelAuthenticationFromDialog();

    int numberOfSectionsInTableView(pf::TableView*) override;
    int tableViewNumberOfRowsInSection(pf::TableView*, int section) override { return section == 0 ? 2 : 1; }
    pf::TableViewCell* tableViewCellForRowAtIndexPath(pf::TableView*, pf::IndexPath indexPath) override;
    std::string tableViewTitleForHeaderInSection(pf::TableView*, int section) override;
    std::string tableViewTitleForFooterInSection(pf::TableView*, int section) override;
    float tableViewHeightForHeaderInSection(pf::TableView*, int section) override { return section == 0 ? 30 : 0; }
    float tableViewHeightForFooterInSection(pf::TableView* t, int section) override {
        return section == numberOfSectionsInTableView(t) - 1 ? 30 : 0;
    }

private:
    pf::Ref<KP_NetAuthenticationDialog> dialog_;
    pf::Ref<pf::NavigationBar> bar_;
    pf::Ref<pf::NavigationItem> item_;
    pf::Ref<pf::TableView> table_;
    pf::Ref<pf::TextField> fields_[3];
};

}  // namespace kp

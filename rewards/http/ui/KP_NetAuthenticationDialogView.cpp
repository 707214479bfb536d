/*
 * Shows the credentials dialog as a modal sheet and feeds the user's answer back to it. The
 * install method gives the dialog two callbacks: one builds a sheet, notes it in gCurrent and
 * presents it from a shared hidden controller, the other dismisses what that controller presents.
 * A sheet builds its bar and table in loadView, the table's cells create the text fields, and the
 * bar's buttons pass the typed text or a cancel to dialog_. Once the sheet has disappeared, it
 * clears gCurrent and tells the dialog.
 */
#include "rewards/http/ui/KP_NetAuthenticationDialogView.h"

#include "platform/ui/NavigationBar.h"

namespace kp {

namespace {
// The invisible controller the sheets come from (kept to the end of the process).
pf::Ref<pf::ViewController>& presenting() {
    // On the heap and never deleted, so no static destructor releases the controller while the
    // process exits.
    static auto* r = new pf::Ref<pf::ViewController>();
    return *r;
}
// A plain pointer that keeps nothing alive; viewDidDisappear resets it before the sheet can go
// away.
KP_NetAuthenticationDialogView* gCurrent = nullptr;

// Makes the controller on first use. Its view gets an empty frame and no touches, so sitting in
// the key window it neither covers nor blocks the app.
pf::ViewController* presentingController() {
    if (!presenting()) {
        presenting() = pf::make<KP_NetAutorotatingViewController>();
        if (pf::Window* window = pf::Window::keyWindow()) {
            presenting()->view()->setFrame(CGRectZero);
            presenting()->view()->setUserInteractionEnabled(false);
            window->addSubview(presenting()->view());
        }
    }
    return presenting().get();
}
}  // namespace

void KP_NetAuthenticationDialogView::install() {
    KP_NetAuthenticationDialog::setPresenter({[](KP_NetAuthenticationDialog* dialog) {
                                                  auto sheet = pf::make<KP_NetAuthenticationDialogView>(dialog);
                                                  // Set before presenting, so current() already
                                                  // answers this sheet while it is being shown.
                                                  gCurrent = sheet.get();
                                                  presentingController()->presentViewController(sheet.get(), true);
                                              },
                                              [](KP_NetAuthenticationDialog*) {
                                                  // Asks presenting() rather than
                                                  // presentingController(), so that a dismissal never
                                                  // creates the controller.
                                                  if (presenting() && presenting()->presentedViewController())
                                                      presenting()->dismissViewControllerAnimated(true);
                                              }});
}

KP_NetAuthenticationDialogView* KP_NetAuthenticationDialogView::current() { return gCurrent; }

KP_NetAuthenticationDialogView::KP_NetAuthenticationDialogView(KP_NetAuthenticationDialog* dialog) : dialog_(dialog) {}

void KP_NetAuthenticationDialogView::loadView() {
    KP_NetAutorotatingViewController::loadView();
    pf::View* v = view();
    v->setBackgroundColor(0xDDE1E8FF);
    KP_NetAuthenticationDialog::Form form = dialog_->form();
    bar_ = pf::make<pf::NavigationBar>(CGRectMake(0, 0, v->bounds().size.width, 44));
    item_ = pf::make<pf::NavigationItem>(form.title);
    // The prompt shows while the device is held upright.
    if (v->bounds().size.height > v->bounds().size.width) item_->setPrompt(form.prompt);
    pf::Ref<KP_NetAuthenticationDialogView> self(this);
    item_->setLeftBarButtonItem(
        pf::make<pf::BarButtonItem>(pf::BarButtonItem::SystemItemCancel, this, [this](pf::Object*) {
            cancelAuthenticationFromDialog();
        }).get());
    item_->setRightBarButtonItem(
        pf::make<pf::BarButtonItem>("Login", pf::BarButtonItem::StyleDone, this, [this](pf::Object*) {
            loginWithCredentialsFromDialog();
        }).get());
    bar_->setItems({item_.get()});
    bar_->sizeToFit();
    v->addSubview(bar_.get());
    // Read after sizeToFit, which may have changed the height of 44 the bar was made with; the
    // table fills what is left below.
    float top = bar_->frame().size.height;
    table_ = pf::make<pf::TableView>(CGRectMake(0, top, v->bounds().size.width, v->bounds().size.height - top),
                                     pf::TableView::StyleGrouped);
    table_->setDataSource(this);
    table_->setDelegate(this);
    v->addSubview(table_.get());
    table_->reloadData();
    // The field exists only if reloadData has already asked for its cell, hence the check.
    if (fields_[0]) fields_[0]->becomeFirstResponder();
}

int KP_NetAuthenticationDialogView::numberOfSectionsInTableView(pf::TableView*) { return dialog_->form().sections; }

pf::TableViewCell* KP_NetAuthenticationDialogView::tableViewCellForRowAtIndexPath(pf::TableView*, pf::IndexPath path) {
    auto* cell = pf::autoreleased<pf::TableViewCell>(pf::TableViewCell::CellStyleDefault, "");
    cell->setSelectionStyle(pf::TableViewCell::SelectionStyleNone);
    // Section 0 has the rows user (0) and password (1); the single row of section 1 is the domain,
    // index 2.
    int index = path.section == 1 ? 2 : path.row;
    // The cell is new on each call but the field is made once and moved into it, so typed text
    // survives a reload.
    if (!fields_[index]) {
        CGRect b = cell->bounds();
        fields_[index] = pf::make<pf::TextField>(CGRectMake(10, 10, b.size.width - 20, b.size.height - 20));
        fields_[index]->setPlaceholder(index == 0 ? "User" : index == 1 ? "Password" : "Domain");
        if (index == 1) fields_[index]->setSecureTextEntry(true);
    }
    cell->contentView()->addSubview(fields_[index].get());
    return cell;
}

std::string KP_NetAuthenticationDialogView::tableViewTitleForHeaderInSection(pf::TableView*, int section) {
    return section == 0 ? dialog_->form().realm : std::string();
}

std::string KP_NetAuthenticationDialogView::tableViewTitleForFooterInSection(pf::TableView* t, int section) {
    return section == numberOfSectionsInTableView(t) - 1 ? dialog_->form().footer : std::string();
}

void KP_NetAuthenticationDialogView::loginWithCredentialsFromDialog() {
    // A field whose cell was never asked for counts as empty text, as the domain does when the
    // form has one section.
    auto text = [&](int i) { return fields_[i] ? fields_[i]->text() : std::string(); };
    dialog_->loginWithCredentials(text(0), text(1), text(2));
}

void KP_NetAuthenticationDialogView::cancelAuthenticationFromDialog() { dialog_->cancelAuthentication(); }

void KP_NetAuthenticationDialogView::viewDidDisappear(bool) {
    // Keeps the sheet alive to the end of the method, whatever the dialog releases when it is
    // told.
    pf::Ref<KP_NetAuthenticationDialogView> keep(this);
    // A newer sheet may have taken the place already; its entry must stay.
    if (gCurrent == this) gCurrent = nullptr;
    dialog_->viewDidDisappear();
}

}  // namespace kp

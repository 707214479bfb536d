// The generic yes/no popup of the menus. It loads "ks_popup.ccb" (faces tagged
// 0-6, each with a CCMenu tagged 999 whose items call touchedYES / touchedNO),
// shows one face over a screen, routes that screen's touches to the face's menu
// by hand and tells its delegate when it appears and disappears.
//
// Types: 0 rating prompt, 1 gift prompt, 2-6 message popups (general, coming
// soon, inner message, hearts); other types show no face.
#pragma once

#include "framework/V15EventTarget.h"
#include "platform/foundation/Geometry.h"

class CCMenu;
class CCNode;

// Callbacks to the screen that shows popups.
class kspopupProtocol {
public:
    virtual ~kspopupProtocol() = default;
    virtual void popupWillShown() = 0;
    // yes: the YES button closed the popup.
    virtual void popupWillDisappear(bool yes) = 0;
    // Sent by other popups.
    virtual void popupInnerLandingPage() {}
};

// The services the YES and NO buttons of types 0 and 1 reach; the layers above
// the framework provide them.
class PopupServices {
public:
    virtual ~PopupServices() = default;
    virtual void rateIt() = 0;
    virtual void laterRate() = 0;
    virtual void giftApp() = 0;
    // Game-log record that the gift prompt was accepted.
    virtual void sendLogSendPresent() = 0;
};

class popupET : public V15EventTarget {
public:
    PF_CLASS(popupET)

    static constexpr int kFaceCount = 7;
    static constexpr int kMenuTag = 999;
    static constexpr int kPopupZOrder = 100;

    popupET();
    // The interval is ignored.
    explicit popupET(float interval);
    ~popupET() override;

    // A new popupET, autoreleased (the interval is ignored).
    static popupET* makeET(float interval);

    // --- Class-wide flags (false / 0 at start). ---

    // A popup is shown; other screens ignore their own touches meanwhile.
    static bool isActive();
    static void setActive(bool active);
    // A button of the gift popup was pressed.
    static int isTouchedState();
    static void setIsTouchedState(int state);

    // Not retained; nullptr: the buttons of types 0 and 1 reach no service.
    static void setServices(PopupServices* services);
    static PopupServices* services();

    // Shows face `type` over `screen` (added to it at z order 100). A null
    // screen is refused with a log line.
    void show(int type, V15EventTarget* screen);

    // Whether the touch's GL location lies in the node's rectangle, taken from
    // its position, anchor point and content size (halved off retina).
    bool isTouchInside(CCNode* node, pf::Touch* touch) const;

    // Any one touch, in GL coordinates less offsetX, to the menu.
    void ccTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

    // The buttons: the type's action, then the popup leaves its screen, the
    // active flag drops and the delegate hears popupWillDisappear. The popup
    // stays alive until the current autorelease pool drains.
    void touchedYES(pf::Object* sender = nullptr);
    void touchedNO(pf::Object* sender = nullptr);

    // Moves the shown face by (dx, dy).
    void movePosition(CGPoint offset);
    void setOffsetX(float x) { offsetX = x; }

    kspopupProtocol* delegate() const { return _delegate; }
    void setDelegate(kspopupProtocol* delegate) { _delegate = delegate; }

    void start() override {}
    void close() override {}
    void initState() override {}
    void startState() override {}
    void closeState() override {}
    virtual void menuTouchBegin(CGPoint) {}
    virtual void menuTouchEnd(CGPoint) {}

    CCNode* builderMenu() const { return m_Builder_Menu; }
    V15EventTarget* target() const { return targetET; }
    int getSelectTag() const { return selectTag; }
    CCMenu* getMenu() const { return menu; }
    float getOffsetX() const { return offsetX; }

protected:
    void closeWith(bool yes);
    CGPoint menuPoint(const pf::TouchList& touches) const;

    CCNode* m_Builder_Menu = nullptr;    // a child of the popup
    V15EventTarget* targetET = nullptr;  // not retained
    int selectTag = -1;
    CCMenu* menu = nullptr;  // not retained: inside m_Builder_Menu
    float offsetX = 0;
    kspopupProtocol* _delegate = nullptr;  // not retained

private:
    bool atlasLoaded_ = false;
};

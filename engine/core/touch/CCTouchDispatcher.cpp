/*
 * Delivers each touch phase to the registered receivers and keeps two handler lists in priority
 * order. The four view entry points lead to touches(), which serves targeted handlers touch by
 * touch and then gives standard handlers the touches nobody swallowed. While lockDepth_ is above
 * zero, additions and removals go to queued_, and the outermost dispatch applies them through the
 * force methods at its end. Claims recorded in the began phase decide which targeted handlers get
 * the later phases of a touch, so its phases must arrive in order.
 */
#include "engine/core/touch/CCTouchDispatcher.h"

#include <algorithm>
#include <mutex>

#include "engine/core/base/ccMacros.h"
#include "platform/foundation/Shared.h"

namespace {

// The index is a count of lower priorities, which is the right position only while the list is
// sorted. Into priorities 0, 0, 5 a new 3 goes to index 2 and a new 0 to index 0, so the latest of
// equals is served first.
template <class H>
void insertByPriority(std::vector<pf::Ref<H>>& list, H* handler) {
    // After every handler of a lower priority value, before equal ones.
    size_t index = 0;
    for (const auto& h : list)
        if (h->priority() < handler->priority()) ++index;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), pf::Ref<H>(handler));
}

template <class H>
void removeFirst(std::vector<pf::Ref<H>>& list, pf::Object* delegate) {
    auto it = std::find_if(list.begin(), list.end(), [&](const pf::Ref<H>& h) { return h->delegate() == delegate; });
    if (it == list.end()) return;
    // Released after the erase: the receiver's destruction may call back in.
    pf::Ref<H> keep = *it;
    list.erase(it);
}

// Unlike insertion, a re-sort does not favour the newcomer: with A at 0 and B at 5, changing B to
// 0 leaves A ahead.
template <class H>
void sortByPriority(std::vector<pf::Ref<H>>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const pf::Ref<H>& a, const pf::Ref<H>& b) { return a->priority() < b->priority(); });
}

}  // namespace

CCTouchDispatcher* CCTouchDispatcher::sharedDispatcher() {
    static pf::SharedInstance<CCTouchDispatcher> instance;  // kept for the process
    return instance.get([] { return new CCTouchDispatcher(); });
}

// ------------------------------------------------------------ registration

void CCTouchDispatcher::addHandler(CCTouchHandler* handler) {
    // delegate() is null when the receiver is not a pf::Object; such a handler could neither
    // retain its receiver nor be matched by removeDelegate().
    if (!handler->delegate()) {
        ccLog("CCTouchDispatcher: a touch delegate must be an object");
        return;
    }
    // The handler arrives autoreleased; the reference in the queued entry holds it until the
    // dispatch ends.
    if (isLocked())
        queued_.push_back({Change::Add, handler, nullptr});
    else
        forceAddHandler(handler);
}

void CCTouchDispatcher::addStandardDelegate(CCStandardTouchDelegate* delegate, int32_t priority) {
    if (!delegate) return;
    addHandler(CCStandardTouchHandler::handlerWithDelegate(delegate, priority));
}

void CCTouchDispatcher::addTargetedDelegate(CCTargetedTouchDelegate* delegate, int32_t priority, bool swallowsTouches) {
    if (!delegate) return;
    addHandler(CCTargetedTouchHandler::handlerWithDelegate(delegate, priority, swallowsTouches));
}

void CCTouchDispatcher::forceAddHandler(CCTouchHandler* handler) {
    if (auto* t = dynamic_cast<CCTargetedTouchHandler*>(handler))
        insertByPriority(targetedHandlers_, t);
    else if (auto* s = dynamic_cast<CCStandardTouchHandler*>(handler))
        insertByPriority(standardHandlers_, s);
}

void CCTouchDispatcher::removeDelegate(pf::Object* delegate) {
    if (!delegate) return;
    // A receiver removed during a phase stays listed, and may still be called, until that phase
    // ends; the queued reference keeps it alive meanwhile.
    if (isLocked())
        queued_.push_back({Change::Remove, nullptr, delegate});
    else
        forceRemoveDelegate(delegate);
}

void CCTouchDispatcher::forceRemoveDelegate(pf::Object* delegate) {
    removeFirst(targetedHandlers_, delegate);
    removeFirst(standardHandlers_, delegate);
}

void CCTouchDispatcher::removeAllDelegates() {
    if (isLocked())
        queued_.push_back({Change::Quit, nullptr, nullptr});
    else
        forceRemoveAllDelegates();
}

void CCTouchDispatcher::forceRemoveAllDelegates() {
    // Moved out first: releasing a handler may release its receiver, which may
    // call back into the dispatcher.
    auto targeted = std::move(targetedHandlers_);
    auto standard = std::move(standardHandlers_);
    targetedHandlers_.clear();
    standardHandlers_.clear();
}

// Searches only the live lists, so a receiver whose addition is still queued is not found. Null
// matches nothing, because addHandler() refuses handlers without a receiver object.
CCTouchHandler* CCTouchDispatcher::findHandler(pf::Object* delegate) const {
    for (const auto& h : targetedHandlers_)
        if (h->delegate() == delegate) return h;
    for (const auto& h : standardHandlers_)
        if (h->delegate() == delegate) return h;
    return nullptr;
}

// Takes effect at once, even during a dispatch, because touches() walks copies of the lists. A
// change made by a targeted receiver can therefore already affect the order of the standard
// handlers in the same phase.
void CCTouchDispatcher::setPriority(int32_t priority, pf::Object* delegate) {
    if (CCTouchHandler* handler = findHandler(delegate)) handler->setPriority(priority);
    sortByPriority(targetedHandlers_);
    sortByPriority(standardHandlers_);
}

void CCTouchDispatcher::applyQueuedChanges() {
    // Additions and removals in the order the receivers asked for them (a
    // receiver added and then removed during one dispatch ends up removed); a
    // removal of everything comes last and also takes what was added.
    while (!queued_.empty()) {
        // The batch is moved to a local because applying a change can release a receiver whose
        // destruction calls back in; growing queued_ while iterating it would invalidate the loop.
        std::vector<Change> changes = std::move(queued_);
        queued_.clear();
        bool quit = false;
        for (Change& c : changes) {
            switch (c.kind) {
                case Change::Add: forceAddHandler(c.handler); break;
                case Change::Remove: forceRemoveDelegate(c.delegate); break;
                case Change::Quit: quit = true; break;
            }
        }
        if (quit) forceRemoveAllDelegates();
    }
}

// ---------------------------------------------------------------- dispatch

void CCTouchDispatcher::touches(const pf::TouchList& touches, pf::Event* event, int touchType) {
    if (touchType < kCCTouchBegan || touchType >= kCCTouchMax) return;
    // Relies on the phase indices and phase bits being in the same order: kCCTouchEnded is 2, and
    // 1 << 2 is 4, kCCTouchEndedBit.
    const int32_t bit = 1 << touchType;
    // A counter and not a flag, since a receiver may start another dispatch from its callback; the
    // inner one must not unlock the outer.
    ++lockDepth_;

    // What the standard receivers get: the touches no swallowing receiver kept.
    pf::TouchList remaining = touches;

    if (!targetedHandlers_.empty()) {
        // A copy: receivers stay served for the whole phase whatever happens to
        // the list meanwhile.
        const std::vector<pf::Ref<CCTargetedTouchHandler>> handlers = targetedHandlers_;
        for (pf::Touch* touch : touches) {
            for (const auto& handler : handlers) {
                bool claimed = false;
                if (touchType == kCCTouchBegan) {
                    claimed = handler->targetedDelegate()->ccTouchBegan(touch, event);
                    if (claimed) handler->claimedTouches()->addObject(touch);
                } else if (handler->claimedTouches()->containsObject(touch)) {
                    // Set even when the receiver leaves this operation out, so a swallowing
                    // handler goes on withholding its touch from the others.
                    claimed = true;
                    if (handler->enabledSelectors() & bit) {
                        CCTargetedTouchDelegate* d = handler->targetedDelegate();
                        switch (touchType) {
                            case kCCTouchMoved: d->ccTouchMoved(touch, event); break;
                            case kCCTouchEnded: d->ccTouchEnded(touch, event); break;
                            default: d->ccTouchCancelled(touch, event); break;
                        }
                    }
                    // Runs after the callback and regardless of the phase bit; otherwise the set
                    // would go on retaining a finished touch and treat it as claimed.
                    if (bit & (kCCTouchEndedBit | kCCTouchCancelledBit)) handler->claimedTouches()->removeObject(touch);
                }
                // Claiming alone does not stop the walk. If A claims without swallowing and B
                // after it claims and swallows, both get the touch, but later handlers and the
                // standard receivers do not.
                if (claimed && handler->swallowsTouches()) {
                    remaining.erase(std::remove(remaining.begin(), remaining.end(), touch), remaining.end());
                    break;
                }
            }
        }
    }

    if (!standardHandlers_.empty() && !remaining.empty()) {
        const std::vector<pf::Ref<CCStandardTouchHandler>> handlers = standardHandlers_;
        for (const auto& handler : handlers) {
            if (!(handler->enabledSelectors() & bit)) continue;
            CCStandardTouchDelegate* d = handler->standardDelegate();
            switch (touchType) {
                case kCCTouchBegan: d->ccTouchesBegan(remaining, event); break;
                case kCCTouchMoved: d->ccTouchesMoved(remaining, event); break;
                case kCCTouchEnded: d->ccTouchesEnded(remaining, event); break;
                default: d->ccTouchesCancelled(remaining, event); break;
            }
        }
    }

    --lockDepth_;
    if (lockDepth_ == 0) applyQueuedChanges();
}

// Stands in for the cleanup touches() would do at the end of a touch. The receivers are not told.
void CCTouchDispatcher::forgetClaims(const pf::TouchList& touches) {
    for (const auto& handler : targetedHandlers_)
        for (pf::Touch* touch : touches) handler->claimedTouches()->removeObject(touch);
}

// A touch that begins while dispatch is off is never offered for claiming, so if dispatch resumes
// midway only standard receivers see its later phases.
void CCTouchDispatcher::touchesBegan(const pf::TouchList& t, pf::Event* e) {
    if (dispatchEvents_) touches(t, e, kCCTouchBegan);
}

void CCTouchDispatcher::touchesMoved(const pf::TouchList& t, pf::Event* e) {
    if (dispatchEvents_) touches(t, e, kCCTouchMoved);
}

void CCTouchDispatcher::touchesEnded(const pf::TouchList& t, pf::Event* e) {
    if (dispatchEvents_)
        touches(t, e, kCCTouchEnded);
    else
        forgetClaims(t);
}

void CCTouchDispatcher::touchesCancelled(const pf::TouchList& t, pf::Event* e) {
    if (dispatchEvents_)
        touches(t, e, kCCTouchCancelled);
    else
        forgetClaims(t);
}

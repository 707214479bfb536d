/*
 * Gives actions their default behaviour: starting records the target in two plain pointers,
 * stopping clears one of them, and step and update only log. An action counts as done as soon as
 * it is asked, so one that lasts must override isDone().
 */
#include "engine/core/actions/CCAction.h"

#include <cinttypes>
#include <cstdio>

#include "engine/core/base/ccMacros.h"

CCAction* CCAction::action() { return pf::autoreleased<CCAction>(); }

pf::Object* CCAction::copy() const { return new CCAction(*this); }

std::string CCAction::description() const {
    char buf[128];
    // A long class name is cut short by snprintf rather than overrunning the buffer.
    std::snprintf(buf, sizeof buf, "<%s = %08" PRIXPTR " | Tag = %i>", className(), reinterpret_cast<uintptr_t>(this),
                  tag_);
    return buf;
}

void CCAction::startWithTarget(CCNode* target) {
    originalTarget_ = target;
    target_ = target;
}

void CCAction::stop() { target_ = nullptr; }

bool CCAction::isDone() const { return true; }

void CCAction::step(float) { ccLog("[Action step]. override me"); }

void CCAction::update(float) { ccLog("[Action update]. override me"); }

pf::Object* CCFiniteTimeAction::copy() const { return new CCFiniteTimeAction(*this); }

CCFiniteTimeAction* CCFiniteTimeAction::reverse() const { return nullptr; }

// A stand-in screen that shows its own name: a title card from the
// "placeholder" atlas ("ph_<role>.png") on a coloured background. Each of the
// game's screens starts as one of these until it is built.
#pragma once

#include <string>

#include "framework/V15EventTarget.h"

class PlaceholderET : public V15EventTarget {
public:
    PF_CLASS(PlaceholderET)
    PlaceholderET(float interval, std::string role);

    const std::string& role() const { return role_; }
    void start() override;
    void close() override;

private:
    std::string role_;
    pf::Ref<CCNode> card_;
};

// Declares a placeholder screen class with the given name and role.
#define KL_PLACEHOLDER_SCREEN(Name, Role)                                    \
    class Name : public PlaceholderET {                                      \
    public:                                                                  \
        PF_CLASS(Name)                                                       \
        explicit Name(float interval = 0) : PlaceholderET(interval, Role) {} \
    };

// The shared instance of a state class: one per class for the whole process.
// Inside a state class, V15_SHARED_STATE(Class) declares
//   static Class* getState();   // made with the default constructor on first use
//   static void removeState();  // released; the next getState() makes a new one
#pragma once

#define V15_SHARED_STATE(Class)              \
public:                                      \
    static Class* getState() {               \
        if (!shared_) shared_ = new Class(); \
        return shared_;                      \
    }                                        \
    static void removeState() {              \
        Class* old = shared_;                \
        shared_ = nullptr;                   \
        if (old) old->release();             \
    }                                        \
                                             \
private:                                     \
    inline static Class* shared_ = nullptr;  \
                                             \
public:

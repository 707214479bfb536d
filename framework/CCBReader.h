// Scene files: ".ccb" XML property lists laid out in the scene editor, turned
// into engine node trees. Menu items are wired to handlers of the owner (or of
// the document root) and named nodes are stored in fields of the owner, both
// by name through small registries filled by the classes that own scenes:
//
//   CCB_SELECTOR(popupET, touchedYES);     // void popupET::touchedYES(pf::Object*)
//   CCB_MEMBER(popupET, m_Menu);           // CCMenu* popupET::m_Menu
//   CCB_CUSTOM_CLASS(CollectionObject);    // "customClass": "CollectionObject"
//
// A registered entry applies to the class and its subclasses. Problems are
// logged ("WARNING! ...") and the load goes on with the documented fallback;
// only a missing file, a newer file version or an unknown root class give no
// tree. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/base/CCProtocols.h"
#include "engine/core/base/ccTypes.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Selector.h"
#include "platform/foundation/Value.h"

class CCNode;
class CCScene;
class CCLayer;
class CCLayerColor;
class CCLayerGradient;
class CCSprite;
class CCMenu;
class CCMenuItem;
class CCMenuItemImage;
class CCLabelBMFont;
class CCParticleSystem;

// A node built from a scene file that wants to hear when its subtree is complete.
class CCBDidLoad {
public:
    virtual ~CCBDidLoad() = default;
    virtual void didLoadFromCCB() = 0;
};

class CCBReader : public pf::Object {
public:
    PF_CLASS(CCBReader)

    // --- Loading. Nodes come back autoreleased; nullptr when there is no tree. ---

    // The file is found with V15Util::getFullPath.
    static CCNode* nodeGraphFromFile(const std::string& file, pf::Object* owner = nullptr);
    // A new scene with the file's root node as its child.
    static CCScene* sceneWithNodeGraphFromFile(const std::string& file, pf::Object* owner = nullptr);
    static CCNode* nodeGraphFromDictionary(pf::Dictionary* dict, pf::Object* owner = nullptr);
    // File checks ("fileType", "fileVersion"), then the builder on "nodeGraph".
    static CCNode* nodeGraphFromDictionary(pf::Dictionary* dict, pf::Dictionary* extraProps,
                                           const std::string& assetsDir, pf::Object* owner);
    // The builder for one node dictionary. `root` is the document root (none
    // for the file's root node, which then becomes the root of its subtree).
    static CCNode* ccObjectFromDictionary(pf::Dictionary* dict, pf::Dictionary* extraProps,
                                          const std::string& assetsDir, pf::Object* owner, CCNode* root = nullptr);

    // --- Reader-wide switches (initially off / 0). ---

    static void setHalfPosition(bool on);
    static bool isUseHalfPosition();
    static void setDoubleSize(bool on);
    static bool isUseDoubleSize();
    static void setUseAutoLoad(bool on);
    static bool isUseAutoLoad();
    static void setLoadScale(int scale);
    static int getLoadScale();

    // --- Value readers. A missing value reads as 0 / NO / (0, 0); a value of
    // the wrong type or too few entries is logged and reads the same way.
    // Numbers and booleans also read from strings. ---

    static int intValFromDict(pf::Dictionary* dict, const std::string& key);
    static float floatValFromDict(pf::Dictionary* dict, const std::string& key);
    static bool boolValFromDict(pf::Dictionary* dict, const std::string& key);
    static CGPoint pointValFromDict(pf::Dictionary* dict, const std::string& key);
    static CGSize sizeValFromDict(pf::Dictionary* dict, const std::string& key);
    static ccColor3B color3ValFromDict(pf::Dictionary* dict, const std::string& key);
    static ccColor4F color4fValFromDict(pf::Dictionary* dict, const std::string& key);
    static ccBlendFunc blendFuncValFromDict(pf::Dictionary* dict, const std::string& key);

    // --- Property setters (node, properties, extra properties or nullptr). ---

    static void setPropsForNode(CCNode* node, pf::Dictionary* props, pf::Dictionary* extraProps);
    static void setPropsForLayer(CCLayer* node, pf::Dictionary* props, pf::Dictionary* extraProps);
    static void setPropsForLayerColor(CCLayerColor* node, pf::Dictionary* props, pf::Dictionary* extraProps);
    static void setPropsForLayerGradient(CCLayerGradient* node, pf::Dictionary* props, pf::Dictionary* extraProps);
    static void setPropsForSprite(CCSprite* node, pf::Dictionary* props, pf::Dictionary* extraProps);
    static void setPropsForMenu(CCMenu* node, pf::Dictionary* props, pf::Dictionary* extraProps);
    static void setPropsForMenuItem(CCMenuItem* node, pf::Dictionary* props, pf::Dictionary* extraProps);
    static void setPropsForMenuItemImage(CCMenuItemImage* node, pf::Dictionary* props, pf::Dictionary* extraProps);
    static void setPropsForLabelBMFont(CCLabelBMFont* node, pf::Dictionary* props, pf::Dictionary* extraProps);
    static void setPropsForParticleSystem(CCParticleSystem* node, pf::Dictionary* props, pf::Dictionary* extraProps);

    // A new object (retain count 1, the caller's) of the registered class of
    // that name; nullptr for an empty name or an unregistered one (logged).
    static pf::Object* createCustomClassWithName(const std::string& name);
    // dict[tag][key] = value, the sub-dictionary (under the tag as a number)
    // made on first use.
    static void setExtraProp(pf::Object* value, const std::string& key, int tag, pf::Dictionary* dict);

    // --- Registries. ---

    // `factory` answers a new object (count 1) or nullptr when it cannot make one.
    static void registerCustomClass(const std::string& name, std::function<pf::Object*()> factory);
    template <class T>
    static void registerCustomClass(const std::string& name) {
        registerCustomClass(name, [] { return static_cast<pf::Object*>(new T()); });
    }

    // Handler `name` for targets of class T (and subclasses): fn(sender).
    template <class T>
    static void registerSelector(const std::string& name, void (T::*fn)(pf::Object*)) {
        addSelector(name, &isA<T>, static_cast<void (pf::Object::*)(pf::Object*)>(fn));
    }
    // The handler of that name for this target, or an empty selector.
    static pf::SEL_CallFuncO selectorForTarget(pf::Object* target, const std::string& name);

    // Field `name` of class T (and subclasses), a plain (not retaining) pointer
    // to a node class F.
    template <class T, class F>
    static void registerMember(const std::string& name, F* T::*field) {
        addMember(name, &isA<T>, [field](pf::Object* receiver, CCNode* node) {
            F* value = dynamic_cast<F*>(node);
            if (!value) return false;
            static_cast<T*>(receiver)->*field = value;
            return true;
        });
    }
    enum class Assignment { Done, NoField, WrongType };
    static Assignment assignMember(pf::Object* receiver, const std::string& name, CCNode* node);

private:
    template <class T>
    static bool isA(pf::Object* o) {
        return dynamic_cast<T*>(o) != nullptr;
    }
    static void addSelector(const std::string& name, bool (*matches)(pf::Object*), void (pf::Object::*fn)(pf::Object*));
    static void addMember(const std::string& name, bool (*matches)(pf::Object*),
                          std::function<bool(pf::Object*, CCNode*)> assign);
};

// Registration at namespace scope of the class's source file.
#define CCB_SELECTOR(Class, Method)                                     \
    [[maybe_unused]] static const bool ccbSel_##Class##_##Method = [] { \
        CCBReader::registerSelector<Class>(#Method, &Class::Method);    \
        return true;                                                    \
    }()
#define CCB_MEMBER(Class, Field)                                       \
    [[maybe_unused]] static const bool ccbVar_##Class##_##Field = [] { \
        CCBReader::registerMember(#Field, &Class::Field);              \
        return true;                                                   \
    }()
#define CCB_CUSTOM_CLASS(Class)                                \
    [[maybe_unused]] static const bool ccbClass_##Class = [] { \
        CCBReader::registerCustomClass<Class>(#Class);         \
        return true;                                           \
    }()

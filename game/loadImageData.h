// The picture shown while a stage loads: the stage's soft picture at once, the
// sharp one faded in over it when loading is done.
#pragma once

#include <string>

#include "engine/core/nodes/CCNode.h"

class CCSprite;

class loadImageData : public CCNode {
public:
    PF_CLASS(loadImageData)

    static constexpr int kSharpTag = 1;
    static constexpr int kBlurTag = 10;

    loadImageData() = default;
    ~loadImageData() override;
    // An autoreleased picture of the stage; loads the atlas "ld<stage>".
    static loadImageData* makeWithStageNum(int stage);
    // The image file of the stage's picture.
    static std::string imageFile(int stage);
    void initWithStageNum(int stage);

    // The sharp picture fades in over 1 s.
    void fadeOutBlurImage();
    // Scales nodes tagged 300 of the picture holder; the picture has none.
    void runEffect();
    void setEffectSprite() {}
    void setStageNum(int stage);
    void clearData() { effectCnt_ = 0; }

    int stageNum() const { return stageNum_; }
    CCNode* ccbNode() const { return ccbNode_; }

private:
    int stageNum_ = 0;
    CCNode* ccbNode_ = nullptr;  // a child: the node tree owns it
    int effectCnt_ = 0;
    bool atlasLoaded_ = false;
};

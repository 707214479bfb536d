// The effect classes the factory makes, one per type id, and the few shared
// bases they build on. fillEffectCatalogue() hands the factory its table.
#pragma once

#include <map>
#include <string>

#include "game/effects/Effect.h"

// Declares the visual effects of a run as a shallow class tree over Effect. Shared bases override
// the hooks for placement, animation, action and sound, and many leaves add only a class name or
// one value, such as an animation key, an offset or an x position. A change to a base therefore
// reaches every leaf that does not override the same hook. Effects that track something keep a
// plain pointer to it and place themselves again in updateEffectPosition().
class CCParticleSystem;

// Fills the factory's id table (the effector calls it once, before any other
// registration).
void fillEffectCatalogue(std::map<int, Effector::Maker>& table);

// Follows its object on the interface layer at an offset, re-placed every tick.
class TargetFollowingEffect : public Effect {
public:
    PF_CLASS(TargetFollowingEffect)
    void runEffect(pf::Object* playerObject, int option, float duration) override;
    void positionSetting(pf::Object* playerObject, int option) override;
    void updateEffectPosition() override;
    void makeAction() override;
    // Supplies the offset through a virtual, so a subclass can move its sign by overriding this
    // alone: GaspEffect uses 15, 90 in place of 40, 85.
    virtual void setRevisionPosition() { revisionX_ = 40, revisionY_ = 85; }

protected:
    // Because no reference is held, this does not keep the object alive; it must not be read after
    // the object is gone.
    pf::Object* followed_ = nullptr;  // not retained
    // Both offsets stay 0 until setRevisionPosition() has run, so it has to come before any
    // placement that relies on them.
    float revisionX_ = 0;
    float revisionY_ = 0;
};

// A jelly burst drawn by the game screen's jelly-effect manager.
class BaseJellyEffect : public Effect {
public:
    PF_CLASS(BaseJellyEffect)
    void positionSetting(pf::Object* playerObject, int option) override;
    void makeAnimation() override;
    void makeAction() override;
    void playEffectSound() override;
    // The colour classes differ from one another in this key and their class name, and take the
    // rest from their base. Null means that no animation is named; SkittlesBaseJellyEffect
    // inherits that null, so a new colour has to override this.
    virtual const char* animationName() const { return nullptr; }
};

class SuperJellyEffect : public Effect {
public:
    PF_CLASS(SuperJellyEffect)
    void positionSetting(pf::Object* playerObject, int option) override;
    void makeAction() override;
    void playEffectSound() override;
};

class ReadyEffect : public Effect {
public:
    PF_CLASS(ReadyEffect)
    void positionSetting(pf::Object* playerObject, int option) override;
    // Effect has two virtual makeAction() overloads, and a class picks the one it needs.
    // Overriding this one hides the version without arguments when the call is made through a
    // ReadyEffect, though it can still be reached through an Effect pointer.
    void makeAction(float duration) override;
    void playEffectSound() override;
};

// Only the action and the sound are replaced. Placement comes from ReadyEffect, so moving that
// sign moves this one too.
class GoEffect : public ReadyEffect {
public:
    PF_CLASS(GoEffect)
    void makeAction(float duration) override;
    void playEffectSound() override;
};

class FreedomEffect : public Effect {
public:
    PF_CLASS(FreedomEffect)
    void positionSetting(pf::Object* playerObject, int option) override { freedomPositionSetting(option); }
    // Placement depends on the option alone: positionSetting() drops the player object before it
    // forwards here.
    void freedomPositionSetting(int option);
    void makeAnimation() override;
};

class SignEffect : public Effect {  // speed up and slow down signs
public:
    PF_CLASS(SignEffect)
    void positionSetting(pf::Object* playerObject, int option) override;
    void makeAction() override;
};

class FreedomBonusScoreEffect : public Effect {
public:
    PF_CLASS(FreedomBonusScoreEffect)
    void positionSetting(pf::Object* playerObject, int option) override;
    void makeAction(float duration) override;
};

class LifeupEffect : public Effect {
public:
    PF_CLASS(LifeupEffect)
    void positionSetting(pf::Object* playerObject, int option) override;
    void makeAction() override;
};

class GoalEffect : public Effect {
public:
    PF_CLASS(GoalEffect)
    void positionSetting(pf::Object* playerObject, int option) override;
    void makeAction(float duration) override;
};

class GoalParticle : public Effect {
public:
    PF_CLASS(GoalParticle)
    void makeAction(float duration) override { makeGoalParticle(duration); }
    // Receives the duration straight from makeAction(). The class overrides no positionSetting(),
    // so placement is whatever Effect does.
    void makeGoalParticle(float duration);
    void makeGoalParticle_(CGPoint source);
};

class ResumeEffect : public Effect {
public:
    PF_CLASS(ResumeEffect)
    void positionSetting(pf::Object* playerObject, int option) override;
    void makeAction(float duration) override;
    void playEffectSound() override;
};

class InfinityEffect : public Effect {
public:
    PF_CLASS(InfinityEffect)
    void positionSetting(pf::Object* playerObject, int option) override;
    void updateEffectPosition() override;
    void makeAction(float duration) override;

private:
    // Kept separately from the field of the same name in TargetFollowingEffect, which is not a
    // base here. The revision offsets do not exist in this class, and changes to following there
    // do not carry over.
    pf::Object* followed_ = nullptr;  // not retained
};

class TutBlinkEffect : public Effect {
public:
    PF_CLASS(TutBlinkEffect)
    void positionSetting(pf::Object* playerObject, int option) override;
    void makeAnimation() override;
};

// The five leaves add nothing but a class name, so the placement and action of all the cards are
// settled here.
class TutHintEffect : public Effect {  // the hint cards, 27 to 31
public:
    PF_CLASS(TutHintEffect)
    void positionSetting(pf::Object* playerObject, int option) override;
    void makeAction() override;
};

class CloudEffect : public Effect {
public:
    PF_CLASS(CloudEffect)
    void positionSetting(pf::Object* playerObject, int option) override;
    void makeAction() override;
};

// Serves both as an effect and as a set of helpers for LongHotdogEffect and JuiceParticleEffect,
// which derive from it to reuse the particle, bubble and sound methods. A change to a helper can
// alter those effects as well.
class HambergerEffect : public Effect {
public:
    // Neither subclass declares its own init(), so whatever is set up there must suit all three
    // effects.
    PF_CLASS(HambergerEffect)
    bool init() override;
    void positionSetting(pf::Object* playerObject, int option) override;
    void makeAction() override;
    void playEffectSound() override;
    void playJuiceSound(const char* key);
    void replaceParantNode();
    void addParticle();
    void addParticleLargeBubble();
    void addAnimationLargeBubble();
    void addParticleManyBubble();

protected:
    // The juice gauge's level; 0 while no gauge is registered.
    float juiceLevel() const;
    CCNode* floatingObjLayer_ = nullptr;  // not retained
};

class LongHotdogEffect : public HambergerEffect {
public:
    PF_CLASS(LongHotdogEffect)
    void positionSetting(pf::Object* playerObject, int option) override;
    void makeAction() override;
    // Without this empty override the inherited HambergerEffect sound would play.
    void playEffectSound() override {}
};

class JuiceParticleEffect : public HambergerEffect {
public:
    PF_CLASS(JuiceParticleEffect)
    void positionSetting(pf::Object* playerObject, int option) override { (void)playerObject, (void)option; }
    // The bubbles are the whole action. positionSetting() here does nothing and does not call the
    // base version, so addParticleManyBubble() must not count on anything
    // HambergerEffect::positionSetting() prepares.
    void makeAction() override { addParticleManyBubble(); }
    void playEffectSound() override;
};

class WarningEffect : public Effect {
public:
    PF_CLASS(WarningEffect)
    void positionSetting(pf::Object* playerObject, int option) override;
    void makeAction() override;

private:
    float duration_ = 0;
    int opa_ = 0;
};

class GaspEffect : public TargetFollowingEffect {
public:
    PF_CLASS(GaspEffect)
    void setRevisionPosition() override { revisionX_ = 15, revisionY_ = 90; }
    // Cancels the inherited action but not the following, which lives in updateEffectPosition().
    // OopsEffect inherits both this and the 15, 90 offset.
    void makeAction() override {}
};

// Pops on the hero's node that remove themselves after d (43, 45-49, 51-55).
class HeroPopEffect : public Effect {
public:
    PF_CLASS(HeroPopEffect)
    void positionSetting(pf::Object* playerObject, int option) override;
    // Eleven leaves inherit this unchanged, as many as the ids listed above (1 + 5 + 5), so a
    // change of timing reaches all of them.
    void makeAction(float duration) override;
};

// Fade in, hold, remove itself (44 at x 120, 50 at x 130).
class PopTutorialEffect : public Effect {
public:
    PF_CLASS(PopTutorialEffect)
    explicit PopTutorialEffect(float x = 120) : x_(x) {}
    void positionSetting(pf::Object* playerObject, int option) override;
    void makeAction(float duration) override;

private:
    // Private and set only by the constructor, so a subclass chooses its place by passing a value
    // up: 120 for StomachTutorialEffect, 130 for AxeTutorialEffect.
    float x_;
};

// Sits between BaseJellyEffect and the five Skittles colours to change the sound alone; placement,
// animation and action still come from BaseJellyEffect.
class SkittlesBaseJellyEffect : public BaseJellyEffect {
public:
    void playEffectSound() override;
};

// The digit in the key is not the type id: yellow is id 1 but uses animation3, green is 2 with
// animation1, and blue is 3 with animation2.
class YellowJellyEffect : public BaseJellyEffect {
public:
    PF_CLASS(YellowJellyEffect)
    const char* animationName() const override { return "ks_game_eff_animation3"; }
};

class GreenJellyEffect : public BaseJellyEffect {
public:
    PF_CLASS(GreenJellyEffect)
    const char* animationName() const override { return "ks_game_eff_animation1"; }
};

class BlueJellyEffect : public BaseJellyEffect {
public:
    PF_CLASS(BlueJellyEffect)
    const char* animationName() const override { return "ks_game_eff_animation2"; }
};

// The Skittles keys run from 4 to 8 but not in the order of these classes: yellow 6, red 4, orange
// 5, purple 8, green 7. A wrong digit still compiles, so check the key when adding or moving a
// colour.
class SkittlesYellowJellyEffect : public SkittlesBaseJellyEffect {
public:
    PF_CLASS(SkittlesYellowJellyEffect)
    const char* animationName() const override { return "ks_game_eff_animation6"; }
};

class SkittlesRedJellyEffect : public SkittlesBaseJellyEffect {
public:
    PF_CLASS(SkittlesRedJellyEffect)
    const char* animationName() const override { return "ks_game_eff_animation4"; }
};

class SkittlesOrangeJellyEffect : public SkittlesBaseJellyEffect {
public:
    PF_CLASS(SkittlesOrangeJellyEffect)
    const char* animationName() const override { return "ks_game_eff_animation5"; }
};

class SkittlesPurpleJellyEffect : public SkittlesBaseJellyEffect {
public:
    PF_CLASS(SkittlesPurpleJellyEffect)
    const char* animationName() const override { return "ks_game_eff_animation8"; }
};

class SkittlesGreenJellyEffect : public SkittlesBaseJellyEffect {
public:
    PF_CLASS(SkittlesGreenJellyEffect)
    const char* animationName() const override { return "ks_game_eff_animation7"; }
};

// Derives from SuperJellyEffect, not from SkittlesBaseJellyEffect, so it needs its own sound
// override and keeps the super jelly's action.
class SkittlesJelly : public SuperJellyEffect {
public:
    PF_CLASS(SkittlesJelly)
    void positionSetting(pf::Object* playerObject, int option) override;
    void playEffectSound() override;
};

class HelpReadyEffect : public ReadyEffect {
public:
    PF_CLASS(HelpReadyEffect)
};

// Takes its action and sound from GoEffect and its placement from ReadyEffect, two levels up.
class HelpGoEffect : public GoEffect {
public:
    PF_CLASS(HelpGoEffect)
};

class SpeedupEffect : public SignEffect {
public:
    PF_CLASS(SpeedupEffect)
};

// Stands for slowing down, whatever the name suggests: gameDelegate::nextModule() asks for
// kEffGravityFlux when the speed rate drops and for kEffSpeedup when it rises.
class GravityFluxEffect : public SignEffect {
public:
    PF_CLASS(GravityFluxEffect)
};

class TutJumpEffect : public TutHintEffect {
public:
    PF_CLASS(TutJumpEffect)
};

class TutSlideEffect : public TutHintEffect {
public:
    PF_CLASS(TutSlideEffect)
};

class TutJumpSlideEffect : public TutHintEffect {
public:
    PF_CLASS(TutJumpSlideEffect)
};

class TutPressEffect : public TutHintEffect {
public:
    PF_CLASS(TutPressEffect)
};

class TutTapEffect : public TutHintEffect {
public:
    PF_CLASS(TutTapEffect)
};

// The only leaf of TargetFollowingEffect that keeps the inherited makeAction(); the others replace
// it with an empty one or inherit an empty one.
class GoodJopEffect : public TargetFollowingEffect {
public:
    PF_CLASS(GoodJopEffect)
};

class WellDoneEffect : public TargetFollowingEffect {
public:
    PF_CLASS(WellDoneEffect)
    void makeAction() override {}
};

class GreatJopEffect : public TargetFollowingEffect {
public:
    PF_CLASS(GreatJopEffect)
    void makeAction() override {}
};

class OopsEffect : public GaspEffect {
public:
    PF_CLASS(OopsEffect)
};

class SweetEffect : public HeroPopEffect {
public:
    PF_CLASS(SweetEffect)
};

class Stomach20Effect : public HeroPopEffect {
public:
    PF_CLASS(Stomach20Effect)
};

class Stomach40Effect : public HeroPopEffect {
public:
    PF_CLASS(Stomach40Effect)
};

class Stomach60Effect : public HeroPopEffect {
public:
    PF_CLASS(Stomach60Effect)
};

class Stomach80Effect : public HeroPopEffect {
public:
    PF_CLASS(Stomach80Effect)
};

class StomachDangerEffect : public HeroPopEffect {
public:
    PF_CLASS(StomachDangerEffect)
};

class AxeCount1 : public HeroPopEffect {
public:
    PF_CLASS(AxeCount1)
};

class AxeCount2 : public HeroPopEffect {
public:
    PF_CLASS(AxeCount2)
};

class AxeCount3 : public HeroPopEffect {
public:
    PF_CLASS(AxeCount3)
};

class AxeCount4 : public HeroPopEffect {
public:
    PF_CLASS(AxeCount4)
};

class AxeCount5 : public HeroPopEffect {
public:
    PF_CLASS(AxeCount5)
};

class StomachTutorialEffect : public PopTutorialEffect {
public:
    PF_CLASS(StomachTutorialEffect)
    StomachTutorialEffect() : PopTutorialEffect(120) {}
};

class AxeTutorialEffect : public PopTutorialEffect {
public:
    PF_CLASS(AxeTutorialEffect)
    AxeTutorialEffect() : PopTutorialEffect(130) {}
};

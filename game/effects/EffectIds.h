// Effect type ids the run asks for (the factory's table keys).
#pragma once

enum EffectTypeId {
    kEffYellowJelly = 1,
    kEffGreenJelly = 2,
    kEffBlueJelly = 3,
    kEffSuperJelly = 9,
    kEffFreedom = 10,
    kEffSpeedup = 11,
    kEffGravityFlux = 13,
    kEffFreedomBonusScore = 14,
    kEffLifeup = 15,
    kEffReady = 16,
    kEffGo = 17,
    kEffGoal = 21,
    kEffGoalParticle = 23,
    kEffResume = 24,
    kEffInfinity = 25,
    kEffTutBlink = 26,
    kEffTutJump = 27,
    kEffTutSlide = 28,
    kEffTutJumpSlide = 29,
    kEffWarning = 37,
    kEffSweet = 43,
};
